/*
 * Resolves and creates folders below the app's data directory, checks ids, hands out mutexes by
 * key and derives a file extension from an address. The functions do not call one another.
 * Unusable folders and ids end in a Fehler, whereas a missing or odd extension falls back to the
 * caller's default.
 */
#include "ablage/ablage.hpp"

#include <map>
#include <system_error>

#include "lib/fehler.hpp"

namespace vesk::ablage {

std::filesystem::path ablage_ordner(const App& app, std::string_view name) {
  if (app.daten_ordner.empty()) throw Fehler("Kein Ordner für Programmdaten (HOME ist nicht gesetzt)");
  std::filesystem::path ordner = app.daten_ordner / name;
  std::error_code fehler;
  std::filesystem::create_directories(ordner, fehler);
  if (fehler) throw Fehler(fehler.message());
  if (!std::filesystem::is_directory(ordner, fehler))
    throw Fehler(std::make_error_code(std::errc::not_a_directory).message());
  return ordner;
}

void nur_uuid(std::string_view id, std::string_view feld) {
  bool gut = id.size() == 36;
  for (char c : id) {
    if (!gut) break;
    gut = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
  }
  if (!gut) throw Fehler("Ungültige " + std::string(feld));
}

std::shared_ptr<std::mutex> sperre_fuer(const std::string& schluessel) {
  static std::mutex tabelle_sperre;
  // Allocated and not freed, so that a thread still running at process exit does not meet a
  // destroyed map.
  static auto* sperren = new std::map<std::string, std::shared_ptr<std::mutex>>();
  std::lock_guard lock(tabelle_sperre);
  auto& eintrag = (*sperren)[schluessel];
  if (!eintrag) eintrag = std::make_shared<std::mutex>();
  return eintrag;
}

std::string endung_aus_url(std::string_view adresse, std::string_view standard) {
  // Query and fragment go first, so their dots and slashes cannot be mistaken for part of the
  // name: "/clips/Film.MP4?v=1.2" becomes "Film.MP4" and finally "mp4".
  std::string_view rest = adresse.substr(0, adresse.find_first_of("?#"));
  if (auto schraeg = rest.rfind('/'); schraeg != std::string_view::npos) rest = rest.substr(schraeg + 1);
  auto punkt = rest.rfind('.');
  if (punkt == std::string_view::npos) return std::string(standard);
  std::string_view endung = rest.substr(punkt + 1);
  if (endung.size() > 5) return std::string(standard);
  std::string klein;
  for (char c : endung) {
    const bool buchstabe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!buchstabe && !(c >= '0' && c <= '9')) return std::string(standard);
    klein += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return klein;
}

}  // namespace vesk::ablage
