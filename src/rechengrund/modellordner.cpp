#include "rechengrund/modellordner.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <mutex>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "lib/fd.hpp"
#include "lib/fehler.hpp"
#include "lib/laufzeit.hpp"
#include "lib/text.hpp"
#include "ablage/ablage.hpp"
#include "rechengrund/im_ordner.hpp"
#include "rechengrund/modelldatei.hpp"

namespace vesk::rechengrund {

namespace fs = std::filesystem;

namespace {

// The folders this process handed out: only these may be thrown away when their model fails.
std::mutex AUSGEGEBEN_SPERRE;
std::set<fs::path> AUSGEGEBEN;

std::shared_ptr<std::mutex> ordner_sperre(const fs::path& ordner) {
  return ablage::sperre_fuer("modell-ordner:" + text::pfad_text(ordner.lexically_normal()));
}

// The lock of one model folder across processes: flock on "<folder>.sperre". Its holder removes
// the file before letting go; a waiter whose file was removed or replaced meanwhile tries again,
// so all holders always lock the same file.
class DateiSperre {
 public:
  explicit DateiSperre(fs::path pfad) : pfad_(std::move(pfad)) {
    const auto fehlschlag = [&](int fehler) {
      return Fehler(fmt::format("Sperre „{}“: {}", text::pfad_text(pfad_), im_ordner::system_text(fehler)));
    };
    for (;;) {
      Fd datei(::open(pfad_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
      if (!datei.offen()) throw fehlschlag(errno);
      while (::flock(datei.get(), LOCK_EX) != 0) {
        if (errno != EINTR) throw fehlschlag(errno);
      }
      struct stat offen {}, dort {};
      if (::fstat(datei.get(), &offen) != 0) throw fehlschlag(errno);
      if (::lstat(pfad_.c_str(), &dort) == 0 && dort.st_ino == offen.st_ino && dort.st_dev == offen.st_dev) {
        datei_ = std::move(datei);
        return;
      }
    }
  }
  DateiSperre(const DateiSperre&) = delete;
  DateiSperre& operator=(const DateiSperre&) = delete;
  ~DateiSperre() { ::unlink(pfad_.c_str()); }

 private:
  fs::path pfad_;
  Fd datei_;  // closed after the removal: that lets go of the lock
};

fs::path sperr_datei(const fs::path& ordner) {
  fs::path pfad = ordner;
  return pfad += ".sperre";
}

fs::path ausgeben(const fs::path& ordner) {
  std::lock_guard halten(AUSGEGEBEN_SPERRE);
  AUSGEGEBEN.insert(ordner.lexically_normal());
  return ordner;
}

// The unpacked folder that is to stay: a real folder (not a link) whose links all stay inside it,
// with the marker a regular file.
void fertig_pruefen(const fs::path& fertig, std::string_view ordner_name, std::string_view marke) {
  std::error_code e;
  if (!fs::is_directory(fs::symlink_status(fertig, e)))
    throw ArchivFehler(fmt::format("{}/{} fehlt im Archiv", ordner_name, marke));
  verweise_pruefen(fertig);
  const auto art = fs::status(fertig / marke, e).type();
  if (art == fs::file_type::not_found || e) throw ArchivFehler(fmt::format("{}/{} fehlt im Archiv", ordner_name, marke));
  if (art != fs::file_type::regular) throw ArchivFehler(fmt::format("{}/{} ist keine Datei", ordner_name, marke));
}

void ordner_auspacken(const fs::path& zip, const fs::path& ordner, std::string_view ordner_name,
                      std::string_view marke, const ZipGrenzen& grenzen) {
  fs::path teil = ordner;
  teil += ".auspacken.teil";
  // What a killed run left behind, at whatever depth, goes first.
  im_ordner::entfernen(ordner);
  im_ordner::entfernen(teil);
  try {
    zip_auspacken(zip, teil, grenzen);
    const fs::path fertig = teil / ordner_name;
    fertig_pruefen(fertig, ordner_name, marke);
    std::error_code e;
    fs::rename(fertig, ordner, e);
    if (e) throw Fehler(fmt::format("„{}“ umbenennen: {}", text::pfad_text(fertig), im_ordner::system_text(e.value())));
  } catch (...) {
    try {
      im_ordner::entfernen(teil);
    } catch (const Fehler&) {
      // the next unpack removes it before it starts
    }
    throw;
  }
  im_ordner::entfernen(teil);
  std::error_code egal;
  fs::remove(zip, egal);
}

}  // namespace

fs::path ordner_sicherstellen(const App& app, std::string_view ordner_name, std::string_view zip_name,
                              std::string_view marke, std::uint64_t groesse, std::string_view schritt,
                              const ZipGrenzen& grenzen) {
  const fs::path modelle = ablage::ablage_ordner(app, "modelle");
  const fs::path ordner = modelle / ordner_name;
  std::error_code egal;
  if (fs::exists(ordner / marke, egal)) return ausgeben(ordner);
  // One call per folder, in this process and across processes: a second caller waits and then
  // finds the marker.
  auto sperre = ordner_sperre(ordner);
  std::lock_guard<std::mutex> halten(*sperre);
  const fs::path zip = modelle / zip_name;
  const std::string vorsatz = fmt::format("{} auspacken: ", schritt.empty() ? text::pfad_text(zip) : schritt);
  std::optional<DateiSperre> datei_sperre;
  try {
    datei_sperre.emplace(sperr_datei(ordner));
  } catch (const std::exception& x) {
    throw Fehler(vorsatz + x.what());
  }
  if (fs::exists(ordner / marke, egal)) return ausgeben(ordner);

  rechengrund::datei_sicherstellen(app, zip, {rechengrund::modell_adresse(zip_name)}, "modell-fortschritt", groesse);

  laufzeit::blockierend([&] {
    try {
      ordner_auspacken(zip, ordner, ordner_name, marke, grenzen);
    } catch (const ArchivFehler& x) {
      // Refused or damaged: the next use fetches it again instead of failing the same way.
      fs::remove(zip, egal);
      throw ArchivFehler(vorsatz + x.what() + std::string(NEU_LADEN));
    } catch (const std::exception& x) {
      throw Fehler(vorsatz + x.what() + std::string(ARCHIV_BLEIBT));
    }
  });
  return ausgeben(ordner);
}

bool ordner_verwerfen(const fs::path& ordner) {
  {
    std::lock_guard halten(AUSGEGEBEN_SPERRE);
    if (AUSGEGEBEN.erase(ordner.lexically_normal()) == 0) return false;
  }
  auto sperre = ordner_sperre(ordner);
  std::lock_guard<std::mutex> halten(*sperre);
  try {
    const DateiSperre datei_sperre(sperr_datei(ordner));
    im_ordner::entfernen(ordner);
  } catch (const Fehler&) {
    return false;
  }
  return true;
}

}  // namespace vesk::rechengrund
