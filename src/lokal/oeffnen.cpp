#include "lokal/oeffnen.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "lib/fd.hpp"
#include "lib/fehler.hpp"
#include "lib/laufzeit.hpp"
#include "lib/teildatei.hpp"
#include "lib/text.hpp"
#include "quellen/ablage.hpp"
#include "quellen/pfade.hpp"

namespace vesk::lokal {

namespace {

namespace fs = std::filesystem;

// The places clips were saved to in this run (canonical paths).
std::mutex GESICHERT_SPERRE;
std::set<fs::path> GESICHERT;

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
  LokaleDatei eintrag;
  {
    std::lock_guard lock(SPERRE());
    const fs::path verzeichnis = verzeichnis_pfad(app);
    auto liste = lesen_aus(verzeichnis);
    eintrag = aufnehmen(liste, pfad, art, jetzt_ms());
    schreiben_nach(verzeichnis, liste);
  }
  freigeben(app, pfad);
  return eintrag;
}

std::optional<std::string> datei_sichern(const App& app, const std::string& pfad, const std::string& vorschlag) {
  const fs::path ordner = quellen::ablage_ordner(app, "clips");
  std::error_code fehler;
  const fs::path clips = fs::canonical(ordner, fehler);
  if (fehler) throw Fehler(fehler.message());
  const fs::path clip = fs::canonical(fs::path(pfad), fehler);
  if (fehler) throw Fehler("Der Clip liegt nicht mehr da — bitte neu erzeugen");
  if (!quellen::liegt_in(clip, clips) || !fs::is_regular_file(clip, fehler))
    throw Fehler("Nur fertige Clips lassen sich sichern");

  const DateiDialog dialog{"Clip sichern", {{"Video", {"mp4"}}}, dateiname(vorschlag)};
  auto gewaehlt = laufzeit::blockierend([&] { return dialoge(app).sichern(dialog); });
  if (!gewaehlt) return std::nullopt;

  // Saving the clip onto itself would leave nothing to copy; it is already there.
  std::error_code egal;
  if (!fs::equivalent(clip, *gewaehlt, egal)) laufzeit::blockierend([&] { kopieren(clip, *gewaehlt); });
  if (const fs::path echt = fs::canonical(*gewaehlt, egal); !egal) {
    std::lock_guard sperre(GESICHERT_SPERRE);
    GESICHERT.insert(echt);
  }
  return text::pfad_text(*gewaehlt);
}

bool gewaehlt(const App& app, const fs::path& datei) {
  {
    std::lock_guard sperre(GESICHERT_SPERRE);
    if (GESICHERT.count(datei) != 0) return true;
  }
  for (const auto& eintrag : lesen_aus(verzeichnis_pfad(app))) {
    std::error_code egal;
    if (fs::canonical(eintrag.pfad, egal) == datei && !egal) return true;
  }
  return false;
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
