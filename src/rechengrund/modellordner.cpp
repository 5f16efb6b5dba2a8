#include "rechengrund/modellordner.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <climits>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <zip.h>

#include "lib/fd.hpp"
#include "lib/fehler.hpp"
#include "lib/laufzeit.hpp"
#include "lib/text.hpp"
#include "ablage/ablage.hpp"
#include "rechengrund/modelldatei.hpp"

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

// A relative path without "..", "." or empty components; else the refusal text.
fs::path sicherer_name(const std::string& name) {
  const auto abgelehnt = [&] { return Fehler(fmt::format("unsicherer Eintrag „{}“", text::gueltig(name))); };
  if (name.empty() || name.front() == '/' || name.front() == '\\' || name.find('\0') != std::string::npos ||
      name.find('\\') != std::string::npos) {
    throw abgelehnt();
  }
  fs::path pfad;
  std::size_t start = 0;
  while (start <= name.size()) {
    const auto ende = name.find('/', start);
    const std::string teil = name.substr(start, ende == std::string::npos ? std::string::npos : ende - start);
    if (teil == "..") throw abgelehnt();
    if (!teil.empty() && teil != ".") pfad /= teil;
    if (ende == std::string::npos) break;
    start = ende + 1;
  }
  if (pfad.empty()) throw abgelehnt();
  return pfad;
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

struct Eintrag {
  fs::path relativ;
  bool ordner = false;
  std::optional<unsigned> modus;
};

[[noreturn]] void verweis_ablehnen(const fs::path& relativ, const std::string& ziel) {
  throw Fehler(fmt::format("Verweis aus dem Ordner abgelehnt: „{}“ → „{}“", text::pfad_text(relativ),
                           text::gueltig(ziel)));
}

// The stored target of a link entry (at most one path's length).
std::string verweis_ziel(zip_t* archiv, zip_uint64_t i, const fs::path& relativ) {
  std::unique_ptr<zip_file_t, EintragZu> ein(zip_fopen_index(archiv, i, 0));
  if (!ein) throw Fehler(zip_text(archiv));
  std::string ziel(PATH_MAX + 1, '\0');
  std::size_t da = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(ein.get(), ziel.data() + da, ziel.size() - da);
    if (n < 0) throw Fehler(zip_file_strerror(ein.get()));
    if (n == 0) break;
    da += std::size_t(n);
    if (da == ziel.size()) verweis_ablehnen(relativ, ziel.substr(0, 64) + "…");
  }
  ziel.resize(da);
  if (ziel.empty() || ziel.front() == '/' || ziel.find('\0') != std::string::npos) verweis_ablehnen(relativ, ziel);
  // The target, read from the link's own folder, must not climb out of the unpacked folder.
  const fs::path aufgeloest = (relativ.parent_path() / ziel).lexically_normal();
  if (aufgeloest.empty() || *aufgeloest.begin() == "..") verweis_ablehnen(relativ, ziel);
  return ziel;
}

bool liegt_in(const fs::path& pfad, const fs::path& ordner) {
  const auto rel = pfad.lexically_relative(ordner);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

void verweise_pruefen(const fs::path& ordner) {
  const fs::path wurzel = fs::canonical(ordner);
  std::error_code fehler;
  for (fs::recursive_directory_iterator it(ordner, fehler), ende; !fehler && it != ende; it.increment(fehler)) {
    if (!it->is_symlink(fehler)) continue;
    // Followed to its end (links through links): a loop or a way out refuses the folder.
    std::error_code e;
    const fs::path echt = fs::weakly_canonical(it->path(), e);
    if (e || !liegt_in(echt, wurzel)) {
      const fs::path ziel = fs::read_symlink(it->path(), e);
      verweis_ablehnen(it->path().lexically_relative(ordner), text::pfad_text(ziel));
    }
  }
  if (fehler) throw Fehler(fmt::format("{}: {}", text::pfad_text(ordner), fehler.message()));
}

namespace {

// One regular file: its bytes (counted against the limit), then its permission bits from the
// archive (never set-uid, set-gid or sticky). Never written through a link.
void datei_schreiben(zip_t* archiv, zip_uint64_t i, const fs::path& pfad, const std::optional<unsigned>& modus,
                     const ZipGrenzen& grenzen, std::vector<char>& puffer, std::uint64_t& gesamt) {
  std::unique_ptr<zip_file_t, EintragZu> ein(zip_fopen_index(archiv, i, 0));
  if (!ein) throw Fehler(zip_text(archiv));
  Fd aus(::open(pfad.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!aus.offen()) throw Fehler(fmt::format("{}: {}", text::pfad_text(pfad), std::strerror(errno)));
  for (;;) {
    const zip_int64_t n = zip_fread(ein.get(), puffer.data(), puffer.size());
    if (n < 0) throw Fehler(zip_file_strerror(ein.get()));
    if (n == 0) break;
    gesamt += zip_uint64_t(n);
    if (gesamt > grenzen.bytes)
      throw Fehler(fmt::format("Archiv entpackt größer als {} MiB", grenzen.bytes / (1024 * 1024)));
    for (zip_int64_t da = 0; da < n;) {
      const ssize_t k = ::write(aus.get(), puffer.data() + da, std::size_t(n - da));
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) throw Fehler(fmt::format("{}: {}", text::pfad_text(pfad), std::strerror(errno)));
      da += k;
    }
  }
  if (modus && ::fchmod(aus.get(), mode_t(*modus & 0777u)) != 0)
    throw Fehler(fmt::format("{}: {}", text::pfad_text(pfad), std::strerror(errno)));
  aus.schliessen_pruefen();
}

}  // namespace

namespace {

void auspacken(zip_t* archiv, const fs::path& ziel, const ZipGrenzen& grenzen) {
  const zip_int64_t anzahl = zip_get_num_entries(archiv, 0);
  if (anzahl < 0 || zip_uint64_t(anzahl) > grenzen.eintraege)
    throw Fehler(fmt::format("mehr als {} Einträge im Archiv", grenzen.eintraege));
  // Check every entry before anything is written.
  std::vector<Eintrag> eintraege;
  std::vector<std::pair<std::size_t, std::string>> verweise;  // (entry, target)
  for (zip_int64_t i = 0; i < anzahl; ++i) {
    const char* roh = zip_get_name(archiv, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
    if (roh == nullptr) throw Fehler(zip_text(archiv));
    const std::string name(roh);
    Eintrag e{sicherer_name(name), name.back() == '/', unix_modus(archiv, zip_uint64_t(i))};
    if (ist_verweis(e.modus)) verweise.emplace_back(std::size_t(i), verweis_ziel(archiv, zip_uint64_t(i), e.relativ));
    eintraege.push_back(std::move(e));
  }
  fs::create_directories(ziel);
  std::vector<char> puffer(1 << 20);
  // The bytes actually unpacked count, not the sizes the archive claims.
  std::uint64_t gesamt = 0;
  for (zip_int64_t i = 0; i < anzahl; ++i) {
    const Eintrag& e = eintraege[std::size_t(i)];
    if (ist_verweis(e.modus)) continue;  // after every file: nothing is written through a link
    const fs::path pfad = ziel / e.relativ;
    if (e.ordner) {
      fs::create_directories(pfad);
      continue;
    }
    fs::create_directories(pfad.parent_path());
    datei_schreiben(archiv, zip_uint64_t(i), pfad, e.modus, grenzen, puffer, gesamt);
  }
  for (const auto& [i, verweis] : verweise) {
    const fs::path pfad = ziel / eintraege[i].relativ;
    fs::create_directories(pfad.parent_path());
    std::error_code fehler;
    fs::create_symlink(verweis, pfad, fehler);
    if (fehler) throw Fehler(fmt::format("{}: {}", text::pfad_text(pfad), fehler.message()));
  }
  verweise_pruefen(ziel);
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
  std::error_code egal;
  const bool neu = !fs::exists(fs::symlink_status(ziel, egal));
  try {
    auspacken(archiv.get(), ziel, grenzen);
  } catch (...) {
    // Nothing half-unpacked stays behind in a folder this call made.
    if (neu) fs::remove_all(ziel, egal);
    throw;
  }
}

fs::path ordner_sicherstellen(const App& app, std::string_view ordner_name, std::string_view zip_name,
                              std::string_view marke, std::uint64_t groesse, std::string_view schritt) {
  const fs::path modelle = ablage::ablage_ordner(app, "modelle");
  const fs::path ordner = modelle / ordner_name;
  std::error_code egal;
  if (fs::exists(ordner / marke, egal)) return ordner;
  // One call per folder: a second caller waits and then finds the marker.
  auto sperre = ablage::sperre_fuer("modell-ordner:" + text::pfad_text(ordner));
  std::lock_guard<std::mutex> halten(*sperre);
  if (fs::exists(ordner / marke, egal)) return ordner;

  const fs::path zip = modelle / zip_name;
  rechengrund::datei_sicherstellen(app, zip, {rechengrund::modell_adresse(zip_name)}, "modell-fortschritt", groesse);

  const std::string vorsatz = fmt::format("{} auspacken: ", schritt.empty() ? text::pfad_text(zip) : schritt);
  laufzeit::blockierend([&] {
    std::error_code e;
    fs::remove_all(ordner, e);
    fs::path teil = ordner;
    teil += ".auspacken.teil";
    fs::remove_all(teil, e);
    try {
      zip_auspacken(zip, teil);
      const fs::path fertig = teil / ordner_name;
      if (!fs::exists(fertig / marke, e)) throw Fehler(fmt::format("{}/{} fehlt im Archiv", ordner_name, marke));
      verweise_pruefen(fertig);  // the folder that stays holds no link to its siblings
      fs::rename(fertig, ordner, e);
      if (e) throw Fehler(e.message());
    } catch (const std::exception& x) {
      fs::remove_all(teil, e);
      throw Fehler(vorsatz + x.what());
    }
    fs::remove_all(teil, e);
    fs::remove(zip, e);
  });
  return ordner;
}

}  // namespace vesk::rechengrund
