#include "lokal/oeffnen.hpp"

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include "lib/datei.hpp"
#include "lib/fd.hpp"
#include "lib/fehler.hpp"
#include "lib/laufzeit.hpp"
#include "lib/teildatei.hpp"
#include "lib/text.hpp"
#include "ablage/ablage.hpp"
#include "ablage/pfade.hpp"

namespace vesk::lokal {

namespace {

namespace fs = std::filesystem;

// What the person chose in this run (canonical paths): files picked in the open dialog by their
// entry's id, and the places clips were saved to.
std::mutex GEWAEHLT_SPERRE;
std::map<std::string, fs::path> GEOEFFNET;
std::set<fs::path> GESICHERT;

void merken(const std::string& id, const std::string& pfad) {
  std::error_code fehler;
  const fs::path echt = fs::canonical(pfad, fehler);
  if (fehler) return;
  std::lock_guard sperre(GEWAEHLT_SPERRE);
  GEOEFFNET[id] = echt;
}

Dialoge& dialoge(const App& app) {
  if (app.dialoge == nullptr) throw Fehler("Dateidialog: nicht verfügbar");
  return *app.dialoge;
}

DateiDialog oeffnen_dialog(const std::string& art) {
  if (art == "video")
    return {"Video öffnen", {{"Video", {"mp4", "mov", "m4v", "mkv", "avi", "webm", "mts", "m2ts", "3gp"}}}, ""};
  if (art == "musik")
    return {"Musik öffnen", {{"Musik", {"mp3", "m4a", "aac", "wav", "aif", "aiff", "flac", "ogg", "opus"}}}, ""};
  throw Fehler("Unbekannte Art");
}


// Copies `von` into a fresh temporary sibling of `nach` (see teildatei.hpp: nothing planted
// beside the target is followed) and renames it over `nach`: a failed copy leaves an existing
// target as it was.
void kopieren(const fs::path& von, const fs::path& nach) {
  const Fd quelle = datei::oeffnen(von, "Nicht gesichert");
  try {
    TeilDatei teil(nach, ".mp4");
    std::string puffer(1 << 20, '\0');
    for (;;) {
      const ssize_t n = ::read(quelle.get(), puffer.data(), puffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw Fehler(std::strerror(errno));
      if (n == 0) break;
      teil.anhaengen(std::string_view(puffer.data(), static_cast<std::size_t>(n)));
    }
    teil.sichern();
    teil.ablegen(nach);
  } catch (const Fehler& e) {
    throw Fehler(std::string("Nicht gesichert: ") + e.what());
  }
}

// The path as the page gets it. A name that is not UTF-8 would come back from the page as another
// name (one with U+FFFD in it, which may be another file): such a file is refused by name.
std::string fuer_die_seite(const fs::path& pfad, const std::string& schritt, std::string_view rat) {
  std::string text = text::pfad_text(pfad);
  if (text != pfad.native())
    throw Fehler(schritt + ": Der Name von „" + text + "“ enthält Zeichen in einer anderen Kodierung als UTF-8 — " + std::string(rat));
  return text;
}

}  // namespace

std::optional<LokaleDatei> oeffnen(const App& app, const std::string& art) {
  const DateiDialog dialog = oeffnen_dialog(art);
  auto gewaehlt = laufzeit::blockierend([&] { return dialoge(app).oeffnen(dialog); });
  if (!gewaehlt) return std::nullopt;
  const std::string pfad = fuer_die_seite(*gewaehlt, "Datei öffnen", "bitte die Datei umbenennen");
  const bool da = regulaere_datei(pfad);
  LokaleDatei eintrag;
  {
    std::lock_guard lock(SPERRE());
    const fs::path verzeichnis = verzeichnis_pfad(app);
    auto liste = lesen_aus(verzeichnis);
    eintrag = aufnehmen(liste, pfad, art, jetzt_ms());
    for (auto& d : liste)
      if (d.id == eintrag.id) d.vorhanden = da;
    schreiben_nach(verzeichnis, liste);
  }
  eintrag.vorhanden = da;
  if (!da) return eintrag;
  freigeben(app, pfad);
  merken(eintrag.id, pfad);
  return eintrag;
}

std::optional<std::string> datei_sichern(const App& app, const std::string& pfad, const std::string& vorschlag) {
  const fs::path ordner = ablage::ablage_ordner(app, "clips");
  std::error_code fehler;
  const fs::path clips = fs::canonical(ordner, fehler);
  if (fehler) throw Fehler(fehler.message());
  const fs::path clip = fs::canonical(fs::path(pfad), fehler);
  if (fehler) throw Fehler("Der Clip liegt nicht mehr da — bitte neu erzeugen");
  if (!ablage::liegt_in(clip, clips) || !fs::is_regular_file(clip, fehler))
    throw Fehler("Nur fertige Clips lassen sich sichern");

  const DateiDialog dialog{"Clip sichern", {{"Video", {"mp4"}}}, dateiname(vorschlag)};
  auto gewaehlt = laufzeit::blockierend([&] { return dialoge(app).sichern(dialog); });
  if (!gewaehlt) return std::nullopt;
  const std::string ziel = fuer_die_seite(*gewaehlt, "Nicht gesichert", "bitte einen anderen Namen wählen");

  // Saving the clip onto itself would leave nothing to copy; it is already there.
  std::error_code egal;
  if (!fs::equivalent(clip, *gewaehlt, egal)) laufzeit::blockierend([&] { kopieren(clip, *gewaehlt); });
  if (const fs::path echt = fs::canonical(*gewaehlt, egal); !egal) {
    std::lock_guard sperre(GEWAEHLT_SPERRE);
    GESICHERT.insert(echt);
  }
  return ziel;
}

bool gewaehlt(const fs::path& datei) {
  std::lock_guard sperre(GEWAEHLT_SPERRE);
  if (GESICHERT.count(datei) != 0) return true;
  return std::any_of(GEOEFFNET.begin(), GEOEFFNET.end(), [&](const auto& e) { return e.second == datei; });
}

void nicht_mehr_gewaehlt(const std::string& id) {
  std::lock_guard sperre(GEWAEHLT_SPERRE);
  GEOEFFNET.erase(id);
}

std::string dateiname(std::string_view vorschlag) {
  std::vector<char32_t> zeichen = text::dekodieren(vorschlag);
  for (auto& c : zeichen)
    if (c == U'/' || c == U':' || c == U'\\' || text::ist_steuerzeichen(c)) c = U'-';
  std::string name = text::trimmen(text::kodieren(zeichen));
  std::string_view ohne_punkte = name;
  while (!ohne_punkte.empty() && ohne_punkte.front() == '.') ohne_punkte.remove_prefix(1);
  while (!ohne_punkte.empty() && ohne_punkte.back() == '.') ohne_punkte.remove_suffix(1);
  name = text::trimmen(ohne_punkte);
  if (name.empty()) name = "Clip";
  auto klein = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  bool hat_endung = name.size() >= 4;
  for (std::size_t i = 0; hat_endung && i < 4; ++i) hat_endung = klein(name[name.size() - 4 + i]) == ".mp4"[i];
  return hat_endung ? name : name + ".mp4";
}

}  // namespace vesk::lokal
