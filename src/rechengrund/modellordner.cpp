#include "rechengrund/modellordner.hpp"

#include <mutex>
#include <set>

#include <fmt/format.h>

#include "lib/fehler.hpp"
#include "lib/laufzeit.hpp"
#include "lib/text.hpp"
#include "ablage/ablage.hpp"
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
    throw Fehler(fmt::format("{}/{} fehlt im Archiv", ordner_name, marke));
  verweise_pruefen(fertig);
  const auto art = fs::status(fertig / marke, e).type();
  if (art == fs::file_type::not_found || e) throw Fehler(fmt::format("{}/{} fehlt im Archiv", ordner_name, marke));
  if (art != fs::file_type::regular) throw Fehler(fmt::format("{}/{} ist keine Datei", ordner_name, marke));
}

void ordner_auspacken(const fs::path& zip, const fs::path& ordner, std::string_view ordner_name,
                      std::string_view marke) {
  std::error_code e;
  fs::remove_all(ordner, e);
  fs::path teil = ordner;
  teil += ".auspacken.teil";
  fs::remove_all(teil, e);
  try {
    zip_auspacken(zip, teil);
    const fs::path fertig = teil / ordner_name;
    fertig_pruefen(fertig, ordner_name, marke);
    fs::rename(fertig, ordner, e);
    if (e) throw Fehler(e.message());
  } catch (...) {
    fs::remove_all(teil, e);
    throw;
  }
  fs::remove_all(teil, e);
  fs::remove(zip, e);
}

}  // namespace

fs::path ordner_sicherstellen(const App& app, std::string_view ordner_name, std::string_view zip_name,
                              std::string_view marke, std::uint64_t groesse, std::string_view schritt) {
  const fs::path modelle = ablage::ablage_ordner(app, "modelle");
  const fs::path ordner = modelle / ordner_name;
  std::error_code egal;
  if (fs::exists(ordner / marke, egal)) return ausgeben(ordner);
  // One call per folder: a second caller waits and then finds the marker.
  auto sperre = ordner_sperre(ordner);
  std::lock_guard<std::mutex> halten(*sperre);
  if (fs::exists(ordner / marke, egal)) return ausgeben(ordner);

  const fs::path zip = modelle / zip_name;
  rechengrund::datei_sicherstellen(app, zip, {rechengrund::modell_adresse(zip_name)}, "modell-fortschritt", groesse);

  const std::string vorsatz = fmt::format("{} auspacken: ", schritt.empty() ? text::pfad_text(zip) : schritt);
  laufzeit::blockierend([&] {
    try {
      ordner_auspacken(zip, ordner, ordner_name, marke);
    } catch (const std::exception& x) {
      throw Fehler(vorsatz + x.what());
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
  std::error_code egal;
  fs::remove_all(ordner, egal);
  return true;
}

}  // namespace vesk::rechengrund
