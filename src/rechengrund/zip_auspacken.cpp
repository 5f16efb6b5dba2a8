// The unpacker of zipped model folders. Every folder, file and link is made through the descriptor
// of the folder above it, opened step by step without following a link, so nothing an archive
// holds can make it create or open anything outside the unpack folder; a link is judged by what
// the links made before it really point at.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>
#include <zip.h>

#include "lib/fd.hpp"
#include "lib/fehler.hpp"
#include "lib/text.hpp"
#include "rechengrund/im_ordner.hpp"
#include "rechengrund/modellordner.hpp"

namespace vesk::rechengrund {

namespace fs = std::filesystem;

namespace {

struct ZipZu {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct EintragZu {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string zip_text(zip_t* z) { return zip_strerror(z); }

struct Eintrag {
  std::string name;                // as written in the archive
  std::vector<std::string> teile;  // its steps, without "." and empty ones
  bool ordner = false;
  std::optional<unsigned> modus;
  std::optional<std::string> verweis;  // the target, for a symbolic link
};

// The steps of a relative name without ".."; else the refusal text.
std::vector<std::string> sichere_teile(const std::string& name) {
  const auto abgelehnt = [&] { return Fehler(fmt::format("unsicherer Eintrag „{}“", text::gueltig(name))); };
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos ||
      name.find('\\') != std::string::npos) {
    throw abgelehnt();
  }
  std::vector<std::string> teile;
  std::size_t start = 0;
  while (start <= name.size()) {
    const auto ende = std::min(name.find('/', start), name.size());
    std::string teil = name.substr(start, ende - start);
    if (teil == "..") throw abgelehnt();
    if (!teil.empty() && teil != ".") teile.push_back(std::move(teil));
    start = ende + 1;
  }
  if (teile.empty()) throw abgelehnt();
  return teile;
}

// The entry's Unix mode (type and permission bits), when the archive records one.
std::optional<unsigned> unix_modus(zip_t* z, zip_uint64_t i) {
  zip_uint8_t system = 0;
  zip_uint32_t attribute = 0;
  if (zip_file_get_external_attributes(z, i, 0, &system, &attribute) != 0) return std::nullopt;
  if (system != ZIP_OPSYS_UNIX) return std::nullopt;
  const unsigned modus = (attribute >> 16) & 0177777u;
  if (modus == 0) return std::nullopt;
  return modus;
}

bool ist_verweis(const std::optional<unsigned>& modus) { return modus && (*modus & 0170000u) == 0120000u; }

[[noreturn]] void verweis_ablehnen(std::string_view verweis, std::string_view ziel) {
  throw Fehler(fmt::format("Verweis aus dem Ordner abgelehnt: „{}“ → „{}“", text::gueltig(verweis), text::gueltig(ziel)));
}

// The stored target of a link entry (at most one path's length, relative, without NUL).
std::string verweis_ziel(zip_t* archiv, zip_uint64_t i, const std::string& name) {
  std::unique_ptr<zip_file_t, EintragZu> ein(zip_fopen_index(archiv, i, 0));
  if (!ein) throw Fehler(zip_text(archiv));
  std::string ziel(PATH_MAX + 1, '\0');
  std::size_t da = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(ein.get(), ziel.data() + da, ziel.size() - da);
    if (n < 0) throw Fehler(zip_file_strerror(ein.get()));
    if (n == 0) break;
    da += std::size_t(n);
    if (da == ziel.size()) verweis_ablehnen(name, ziel.substr(0, 64) + "…");
  }
  ziel.resize(da);
  if (ziel.empty() || ziel.front() == '/' || ziel.find('\0') != std::string::npos) verweis_ablehnen(name, ziel);
  return ziel;
}

// Every entry read and its name checked before anything is written.
std::vector<Eintrag> eintraege_lesen(zip_t* archiv, const ZipGrenzen& grenzen) {
  const zip_int64_t anzahl = zip_get_num_entries(archiv, 0);
  if (anzahl < 0 || zip_uint64_t(anzahl) > grenzen.eintraege)
    throw Fehler(fmt::format("mehr als {} Einträge im Archiv", grenzen.eintraege));
  std::vector<Eintrag> eintraege;
  for (zip_uint64_t i = 0; i < zip_uint64_t(anzahl); ++i) {
    const char* roh = zip_get_name(archiv, i, ZIP_FL_ENC_GUESS);
    if (roh == nullptr) throw Fehler(zip_text(archiv));
    Eintrag e{roh, sichere_teile(roh), std::string_view(roh).back() == '/', unix_modus(archiv, i), std::nullopt};
    if (ist_verweis(e.modus)) e.verweis = verweis_ziel(archiv, i, e.name);
    eintraege.push_back(std::move(e));
  }
  return eintraege;
}

struct Schreiben {
  zip_t* archiv;
  const ZipGrenzen& grenzen;
  std::vector<char> puffer = std::vector<char>(1 << 20);
  std::uint64_t gesamt = 0;  // the bytes actually unpacked, not the sizes the archive claims
};

// One regular file, new in `ordner`: its bytes (counted against the limit), then its permission
// bits from the archive (never set-uid, set-gid or sticky).
void datei_schreiben(Schreiben& s, zip_uint64_t i, const Eintrag& e, int ordner) {
  std::unique_ptr<zip_file_t, EintragZu> ein(zip_fopen_index(s.archiv, i, 0));
  if (!ein) throw Fehler(zip_text(s.archiv));
  const std::string& name = e.teile.back();
  Fd aus(::openat(ordner, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!aus.offen() && errno == EEXIST) throw Fehler(fmt::format("Eintrag „{}“ kommt doppelt vor", text::gueltig(e.name)));
  if (!aus.offen()) throw Fehler(fmt::format("{}: {}", text::gueltig(e.name), std::strerror(errno)));
  for (;;) {
    const zip_int64_t n = zip_fread(ein.get(), s.puffer.data(), s.puffer.size());
    if (n < 0) throw Fehler(zip_file_strerror(ein.get()));
    if (n == 0) break;
    s.gesamt += zip_uint64_t(n);
    if (s.gesamt > s.grenzen.bytes)
      throw Fehler(fmt::format("Archiv entpackt größer als {} MiB", s.grenzen.bytes / (1024 * 1024)));
    for (zip_int64_t da = 0; da < n;) {
      const ssize_t k = ::write(aus.get(), s.puffer.data() + da, std::size_t(n - da));
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) throw Fehler(fmt::format("{}: {}", text::gueltig(e.name), std::strerror(errno)));
      da += k;
    }
  }
  if (e.modus && ::fchmod(aus.get(), mode_t(*e.modus & 0777u)) != 0)
    throw Fehler(fmt::format("{}: {}", text::gueltig(e.name), std::strerror(errno)));
  aus.schliessen_pruefen();
}

// A link, new in `ordner`, once its target is known to stay inside `wurzel` as things are now.
void verweis_anlegen(const Eintrag& e, int wurzel, int ordner) {
  std::vector<std::string> ort(e.teile.begin(), e.teile.end() - 1);
  if (!im_ordner::bleibt_innen(wurzel, std::move(ort), *e.verweis)) verweis_ablehnen(e.name, *e.verweis);
  if (::symlinkat(e.verweis->c_str(), ordner, e.teile.back().c_str()) == 0) return;
  if (errno == EEXIST) throw Fehler(fmt::format("Eintrag „{}“ kommt doppelt vor", text::gueltig(e.name)));
  throw Fehler(fmt::format("{}: {}", text::gueltig(e.name), std::strerror(errno)));
}

void auspacken(zip_t* archiv, int wurzel, const ZipGrenzen& grenzen) {
  const std::vector<Eintrag> eintraege = eintraege_lesen(archiv, grenzen);
  Schreiben s{archiv, grenzen};
  for (std::size_t i = 0; i < eintraege.size(); ++i) {
    const Eintrag& e = eintraege[i];
    const std::span<const std::string> teile(e.teile);
    if (e.ordner && !e.verweis) {
      im_ordner::ordner_oeffnen(wurzel, teile, e.name);
      continue;
    }
    const Fd ordner = im_ordner::ordner_oeffnen(wurzel, teile.first(teile.size() - 1), e.name);
    if (e.verweis) verweis_anlegen(e, wurzel, ordner.get());
    else datei_schreiben(s, zip_uint64_t(i), e, ordner.get());
  }
  // A link made later may have changed where an earlier one leads.
  if (const auto a = im_ordner::erster_ausweg(wurzel)) verweis_ablehnen(a->verweis, a->ziel);
}

}  // namespace

void zip_auspacken(const fs::path& zip, const fs::path& ziel, const ZipGrenzen& grenzen) {
  int code = 0;
  std::unique_ptr<zip_t, ZipZu> archiv(zip_open(zip.c_str(), ZIP_RDONLY, &code));
  if (!archiv) {
    zip_error_t fehler;
    zip_error_init_with_code(&fehler, code);
    std::string text = zip_error_strerror(&fehler);
    zip_error_fini(&fehler);
    throw Fehler(text);
  }
  if (ziel.has_parent_path()) fs::create_directories(ziel.parent_path());
  if (::mkdir(ziel.c_str(), 0777) != 0) throw Fehler(fmt::format("{}: {}", text::pfad_text(ziel), std::strerror(errno)));
  try {
    const Fd wurzel(::open(ziel.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!wurzel.offen()) throw Fehler(fmt::format("{}: {}", text::pfad_text(ziel), std::strerror(errno)));
    auspacken(archiv.get(), wurzel.get(), grenzen);
  } catch (...) {
    // Everything the archive made lies below `ziel`; removing does not follow links.
    std::error_code egal;
    fs::remove_all(ziel, egal);
    throw;
  }
}

void verweise_pruefen(const fs::path& ordner) {
  const Fd wurzel(::open(ordner.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!wurzel.offen()) throw Fehler(fmt::format("{}: {}", text::pfad_text(ordner), std::strerror(errno)));
  if (const auto a = im_ordner::erster_ausweg(wurzel.get())) verweis_ablehnen(a->verweis, a->ziel);
}

}  // namespace vesk::rechengrund
