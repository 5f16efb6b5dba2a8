// The unpacker of zipped model folders. Two passes over the archive's directory: the first checks
// every name and the limits against the declared sizes before anything is made; the second makes
// each folder, file and link through the descriptor of the folder above it, opened without
// following a link and kept open for the next entry in the same folder. Nothing is kept per entry:
// the memory is one name's and the copy buffer.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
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

constexpr std::size_t NAME_MAX_BYTES = 255;

// A name for a message: at most 160 bytes of it.
std::string anzeige(std::string_view name) {
  if (name.size() <= 160) return text::gueltig(name);
  return text::gueltig(name.substr(0, 160)) + "…";
}

// libzip's failure as a German sentence with libzip's text after it. Failures of the system below
// libzip (opening the archive file, memory) are not the archive's fault; a read or seek that fails
// inside the file counts as the archive's (its directory may point past its end).
[[noreturn]] void zip_fehler(zip_error_t* fehler, std::string_view wo = {}) {
  const char* satz = "Archiv nicht lesbar";
  bool archiv_schuld = true;
  switch (zip_error_code_zip(fehler)) {
    case ZIP_ER_NOZIP: satz = "die Datei ist kein Zip-Archiv"; break;
    case ZIP_ER_CRC: satz = "Prüfsumme falsch, die Daten sind beschädigt"; break;
    case ZIP_ER_INCONS: satz = "das Archiv widerspricht sich selbst"; break;
    case ZIP_ER_EOF: satz = "das Archiv endet vorzeitig"; break;
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA: satz = "die gepackten Daten sind beschädigt"; break;
    case ZIP_ER_COMPNOTSUPP: satz = "Packverfahren nicht unterstützt"; break;
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD: satz = "Eintrag verschlüsselt"; break;
    case ZIP_ER_MULTIDISK: satz = "mehrteiliges Archiv nicht unterstützt"; break;
    case ZIP_ER_READ:
    case ZIP_ER_SEEK: satz = "Archiv nicht lesbar"; break;
    case ZIP_ER_OPEN:
    case ZIP_ER_MEMORY:
    case ZIP_ER_TMPOPEN:
    case ZIP_ER_INTERNAL:
      satz = "Archiv nicht zu öffnen";
      archiv_schuld = false;
      break;
    default: break;
  }
  const std::string ort = wo.empty() ? std::string() : "„" + anzeige(wo) + "“: ";
  const std::string text = fmt::format("{}{} ({})", ort, satz, zip_error_strerror(fehler));
  if (archiv_schuld) throw ArchivFehler(text);
  throw Fehler(text);
}

[[noreturn]] void verweis_ablehnen(std::string_view verweis, std::string_view ziel) {
  throw ArchivFehler(fmt::format("Verweis aus dem Ordner abgelehnt: „{}“ → „{}“", anzeige(verweis), anzeige(ziel)));
}

// One entry as the archive states it; the name lives in libzip's directory.
struct Eintrag {
  zip_uint64_t index = 0;
  std::string_view name;
  std::vector<std::string_view> teile;  // its steps, at most MAX_TIEFE
  bool ordner = false;
  std::optional<unsigned> modus;
  std::uint64_t groesse = 0;  // declared
};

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

// Entry `i` read and its name checked: relative, without "..", at most MAX_TIEFE steps of at most
// 255 bytes each.
Eintrag eintrag_lesen(zip_t* archiv, zip_uint64_t i) {
  const char* roh = zip_get_name(archiv, i, ZIP_FL_ENC_GUESS);
  if (roh == nullptr) zip_fehler(zip_get_error(archiv));
  Eintrag e{i, roh, {}, false, unix_modus(archiv, i), 0};
  const auto abgelehnt = [&] { return ArchivFehler(fmt::format("unsicherer Eintrag „{}“", anzeige(e.name))); };
  if (e.name.empty() || e.name.front() == '/' || e.name.find('\\') != std::string_view::npos) throw abgelehnt();
  auto teile = im_ordner::schritte(e.name, im_ordner::MAX_TIEFE);
  if (!teile)
    throw ArchivFehler(fmt::format("Eintrag „{}“ liegt tiefer als {} Stufen", anzeige(e.name), im_ordner::MAX_TIEFE));
  if (teile->empty()) throw abgelehnt();
  for (const auto teil : *teile) {
    if (teil == "..") throw abgelehnt();
    if (teil.size() > NAME_MAX_BYTES)
      throw ArchivFehler(fmt::format("Eintrag „{}“: Name länger als {} Bytes", anzeige(e.name), NAME_MAX_BYTES));
  }
  e.teile = std::move(*teile);
  e.ordner = e.name.back() == '/';
  zip_stat_t info;
  zip_stat_init(&info);
  if (zip_stat_index(archiv, i, 0, &info) != 0) zip_fehler(zip_get_error(archiv), e.name);
  if (info.valid & ZIP_STAT_SIZE) e.groesse = info.size;
  return e;
}

// Tenths of a MB, or of a GB from 1 GB on; the need rounded up and the space down, so the two
// figures never read as enough.
std::string groesse_text(std::uint64_t bytes, bool aufrunden) {
  const bool gb = bytes >= 1'000'000'000;
  const double zehntel = static_cast<double>(bytes) / (gb ? 1e8 : 1e5);
  return fmt::format("{:.1f} {}", (aufrunden ? std::ceil(zehntel) : std::floor(zehntel)) / 10, gb ? "GB" : "MB");
}

std::uint64_t frei_in(const fs::path& ordner) {
  struct statvfs platz {};
  if (::statvfs(ordner.c_str(), &platz) != 0)
    throw Fehler(fmt::format("„{}“: {}", text::pfad_text(ordner), im_ordner::system_text(errno)));
  return std::uint64_t(platz.f_bavail) * platz.f_frsize;
}

// The first pass: every name and the limits, against the declared sizes. Returns the declared
// bytes in all.
std::uint64_t pruefen(zip_t* archiv, const ZipGrenzen& grenzen) {
  const zip_int64_t anzahl = zip_get_num_entries(archiv, 0);
  if (anzahl < 0 || zip_uint64_t(anzahl) > grenzen.eintraege)
    throw ArchivFehler(fmt::format("mehr als {} Einträge im Archiv", grenzen.eintraege));
  std::uint64_t summe = 0;
  for (zip_uint64_t i = 0; i < zip_uint64_t(anzahl); ++i) {
    const Eintrag e = eintrag_lesen(archiv, i);
    summe += std::min(e.groesse, grenzen.bytes + 1);  // no overflow: at most 10,000 × (4 GiB + 1)
    if (summe > grenzen.bytes)
      throw ArchivFehler(fmt::format("Archiv entpackt größer als {} MiB", grenzen.bytes / (1024 * 1024)));
  }
  return summe;
}

struct Schreiben {
  zip_t* archiv;
  const ZipGrenzen& grenzen;
  std::vector<char> puffer = std::vector<char>(1 << 20);
  std::uint64_t gesamt = 0;  // the bytes actually unpacked, not the sizes the archive claims
};

std::unique_ptr<zip_file_t, EintragZu> eintrag_oeffnen(zip_t* archiv, const Eintrag& e) {
  std::unique_ptr<zip_file_t, EintragZu> ein(zip_fopen_index(archiv, e.index, 0));
  if (!ein) zip_fehler(zip_get_error(archiv), e.name);
  return ein;
}

// The stored target of a link entry (at most one path's length, relative, without NUL).
std::string verweis_ziel(zip_t* archiv, const Eintrag& e) {
  const auto ein = eintrag_oeffnen(archiv, e);
  std::string ziel(PATH_MAX + 1, '\0');
  std::size_t da = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(ein.get(), ziel.data() + da, ziel.size() - da);
    if (n < 0) zip_fehler(zip_file_get_error(ein.get()), e.name);
    if (n == 0) break;
    da += std::size_t(n);
    if (da == ziel.size()) verweis_ablehnen(e.name, ziel.substr(0, 64) + "…");
  }
  ziel.resize(da);
  return ziel;
}

[[noreturn]] void schreibfehler(const Eintrag& e, int fehler) {
  throw Fehler(fmt::format("„{}“ schreiben: {}", anzeige(e.name), im_ordner::system_text(fehler)));
}

// One regular file, new in `ordner`, made with the archive's permission bits (less the umask,
// never set-uid, set-gid or sticky); its bytes counted against its declared size and the limit.
void datei_schreiben(Schreiben& s, const Eintrag& e, int ordner) {
  const auto ein = eintrag_oeffnen(s.archiv, e);
  const std::string name(e.teile.back());
  const mode_t modus = e.modus ? mode_t(*e.modus & 0777u) : 0666;
  Fd aus(::openat(ordner, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modus));
  if (!aus.offen() && errno == EEXIST)
    throw ArchivFehler(fmt::format("Eintrag „{}“ kommt doppelt vor", anzeige(e.name)));
  if (!aus.offen()) schreibfehler(e, errno);
  std::uint64_t eigen = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(ein.get(), s.puffer.data(), s.puffer.size());
    if (n < 0) zip_fehler(zip_file_get_error(ein.get()), e.name);
    if (n == 0) break;
    eigen += zip_uint64_t(n);
    s.gesamt += zip_uint64_t(n);
    if (eigen > e.groesse)
      throw ArchivFehler(fmt::format("„{}“ ist größer als im Archiv angegeben", anzeige(e.name)));
    if (s.gesamt > s.grenzen.bytes)
      throw ArchivFehler(fmt::format("Archiv entpackt größer als {} MiB", s.grenzen.bytes / (1024 * 1024)));
    for (zip_int64_t da = 0; da < n;) {
      const ssize_t k = ::write(aus.get(), s.puffer.data() + da, std::size_t(n - da));
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) schreibfehler(e, k < 0 ? errno : ENOSPC);
      da += k;
    }
  }
  if (::close(aus.freigeben()) != 0) schreibfehler(e, errno);
}

// A link, new in `ordner`, once its target is known to stay inside the unpack folder.
void verweis_anlegen(zip_t* archiv, const Eintrag& e, int ordner) {
  const std::string ziel = verweis_ziel(archiv, e);
  if (!im_ordner::bleibt_innen(e.teile.size() - 1, ziel)) verweis_ablehnen(e.name, ziel);
  const std::string name(e.teile.back());
  if (::symlinkat(ziel.c_str(), ordner, name.c_str()) == 0) return;
  if (errno == EEXIST) throw ArchivFehler(fmt::format("Eintrag „{}“ kommt doppelt vor", anzeige(e.name)));
  schreibfehler(e, errno);
}

// The second pass: every entry made in the archive's order.
void auspacken(zip_t* archiv, int wurzel, const ZipGrenzen& grenzen) {
  Schreiben s{archiv, grenzen};
  im_ordner::Ordnerkette kette(wurzel);
  const zip_uint64_t anzahl = zip_uint64_t(zip_get_num_entries(archiv, 0));
  for (zip_uint64_t i = 0; i < anzahl; ++i) {
    const Eintrag e = eintrag_lesen(archiv, i);
    const std::span<const std::string_view> teile(e.teile);
    const bool verweis = ist_verweis(e.modus);
    if (e.ordner && !verweis) {
      kette.oeffnen(teile, e.name);
      continue;
    }
    const int ordner = kette.oeffnen(teile.first(teile.size() - 1), e.name);
    if (verweis) verweis_anlegen(archiv, e, ordner);
    else datei_schreiben(s, e, ordner);
  }
}

std::unique_ptr<zip_t, ZipZu> archiv_oeffnen(const fs::path& zip) {
  int code = 0;
  std::unique_ptr<zip_t, ZipZu> archiv(zip_open(zip.c_str(), ZIP_RDONLY, &code));
  if (!archiv) {
    zip_error_t fehler;
    zip_error_init_with_code(&fehler, code);
    try {
      zip_fehler(&fehler);
    } catch (...) {
      zip_error_fini(&fehler);
      throw;
    }
  }
  return archiv;
}

}  // namespace

void zip_auspacken(const fs::path& zip, const fs::path& ziel, const ZipGrenzen& grenzen) {
  const auto archiv = archiv_oeffnen(zip);
  const std::uint64_t noetig = pruefen(archiv.get(), grenzen);
  if (ziel.has_parent_path()) fs::create_directories(ziel.parent_path());
  const std::uint64_t frei = grenzen.frei ? *grenzen.frei : frei_in(ziel.has_parent_path() ? ziel.parent_path() : ".");
  if (noetig > frei)
    throw Fehler(fmt::format("{} nötig, aber nur {} frei", groesse_text(noetig, true), groesse_text(frei, false)));
  if (::mkdir(ziel.c_str(), 0777) != 0)
    throw Fehler(fmt::format("„{}“ anlegen: {}", text::pfad_text(ziel), im_ordner::system_text(errno)));
  try {
    const Fd wurzel(::open(ziel.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!wurzel.offen())
      throw Fehler(fmt::format("„{}“ öffnen: {}", text::pfad_text(ziel), im_ordner::system_text(errno)));
    auspacken(archiv.get(), wurzel.get(), grenzen);
  } catch (...) {
    // Everything the archive made lies below `ziel`; removing it follows no link.
    try {
      im_ordner::entfernen(ziel);
    } catch (const Fehler&) {
      // the next unpack removes it before it starts
    }
    throw;
  }
}

void verweise_pruefen(const fs::path& ordner) {
  const Fd wurzel(::open(ordner.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!wurzel.offen())
    throw Fehler(fmt::format("„{}“ öffnen: {}", text::pfad_text(ordner), im_ordner::system_text(errno)));
  if (const auto a = im_ordner::erster_ausweg(wurzel.get())) verweis_ablehnen(a->verweis, a->ziel);
}

}  // namespace vesk::rechengrund
