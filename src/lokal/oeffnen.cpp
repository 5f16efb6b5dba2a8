#include "lokal/oeffnen.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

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


// Copies `von` to a temporary sibling of `nach` and renames it over `nach`: a failed copy leaves an
// existing target as it was.
void kopieren(const fs::path& von, const fs::path& nach) {
  fs::path teil = nach;
  teil += ".teil";
  std::error_code fehler;
  fs::copy_file(von, teil, fs::copy_options::overwrite_existing, fehler);
  if (!fehler) {
    // flush the copy before it takes the target's name
    Fd fd(::open(teil.c_str(), O_WRONLY | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0) fehler = std::error_code(errno, std::generic_category());
  }
  TeilDatei datei(teil, Uebernehmen{});
  if (fehler) throw Fehler("Nicht gesichert: " + fehler.message());
  datei.ablegen(nach, "Nicht gesichert");
}

}  // namespace

std::optional<LokaleDatei> oeffnen(const App& app, const std::string& art) {
  const DateiDialog dialog = oeffnen_dialog(art);
  auto gewaehlt = laufzeit::blockierend([&] { return dialoge(app).oeffnen(dialog); });
  if (!gewaehlt) return std::nullopt;
  const std::string pfad = text::pfad_text(*gewaehlt);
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

  // Saving the clip onto itself would leave nothing to copy; it is already there.
  std::error_code egal;
  if (!fs::equivalent(clip, *gewaehlt, egal)) laufzeit::blockierend([&] { kopieren(clip, *gewaehlt); });
  if (const fs::path echt = fs::canonical(*gewaehlt, egal); !egal) {
    std::lock_guard sperre(GEWAEHLT_SPERRE);
    GESICHERT.insert(echt);
  }
  return text::pfad_text(*gewaehlt);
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
