/*
 * Resolves the path, accepts it only as a regular file that lies in the data folder or was chosen
 * by the user, and then hands it to the opener.
 */
#include "clips/zeigen.hpp"

#include <filesystem>
#include <system_error>

#include "lib/fehler.hpp"
#include "lib/text.hpp"
#include "lokal/oeffnen.hpp"
#include "ablage/pfade.hpp"

namespace vesk::clips {

namespace fs = std::filesystem;

void im_finder_zeigen(const App& app, const std::string& pfad) {
  const std::string schritt = "Im Dateimanager zeigen: ";
  if (pfad.empty()) throw Fehler(schritt + "kein Pfad");
  std::error_code fehler;
  // Resolves links and "..", so a link inside the data folder is judged by its target.
  const fs::path echt = fs::canonical(pfad, fehler);
  if (fehler) throw Fehler(schritt + "„" + text::gueltig(pfad) + "“ gibt es nicht");
  // Only what the program made or the person chose; never a device, a pipe or a system file.
  const fs::path daten = fs::canonical(app.daten_ordner, fehler);
  // If the data folder cannot be resolved, only chosen files pass.
  const bool eigen = !fehler && !daten.empty() && ablage::liegt_in(echt, daten);
  if (!fs::is_regular_file(echt, fehler) || !(eigen || lokal::gewaehlt(echt)))
    throw Fehler(schritt + "nur Dateien im Datenordner und selbst geöffnete oder gesicherte Dateien");
  if (app.oeffner == nullptr) throw Fehler(schritt + "kein Dateimanager verfügbar");
  app.oeffner->zeigen(echt);
}

}  // namespace vesk::clips
