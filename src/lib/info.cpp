/*
 * Reports the build's version, platform and architecture as JSON, and passes addresses from the
 * page to the app's opener. An address is trimmed once, and both the checks and the opener use
 * that trimmed copy.
 */
#include "lib/info.hpp"

#include "lib/fehler.hpp"
#include "lib/text.hpp"

#ifndef VESK_VERSION
#define VESK_VERSION "0.14.2"
#endif
#ifndef VESK_ARCHITEKTUR
#define VESK_ARCHITEKTUR "x86_64"
#endif

namespace vesk {

void to_json(nlohmann::ordered_json& j, const AppInfo& info) {
  j = nlohmann::ordered_json{{"version", info.version},
                             {"plattform", info.plattform},
                             {"architektur", info.architektur}};
}

AppInfo app_info() { return {VESK_VERSION, "linux", VESK_ARCHITEKTUR}; }

void im_browser_oeffnen(const App& app, const std::string& url) {
  const std::string adresse = text::trimmen(url);
  if (adresse.size() > 2048) throw Fehler("Die Adresse ist zu lang");
  for (char32_t c : text::dekodieren(adresse)) {
    if (text::ist_steuerzeichen(c) || text::ist_leerraum(c))
      throw Fehler("Die Adresse enthält Leerraum oder Steuerzeichen");
  }
  const std::string praefix = "https://";
  if (adresse.compare(0, praefix.size(), praefix) != 0)
    throw Fehler("Nur https://-Adressen dürfen im Browser geöffnet werden: " + adresse);
  const std::string rest = adresse.substr(praefix.size());
  // A rest of a.b/c?d gives the host a.b; with none of these characters the whole rest is the
  // host.
  const std::string host = rest.substr(0, rest.find_first_of("/?#"));
  if (host.empty() || host.front() == '.' || host.find("..") != std::string::npos)
    throw Fehler("Keine gültige Adresse: " + adresse);
  if (app.oeffner == nullptr) throw Fehler("Kein Programm zum Öffnen von Adressen");
  app.oeffner->oeffnen(adresse);
}

}  // namespace vesk
