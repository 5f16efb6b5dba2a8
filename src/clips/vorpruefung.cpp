#include "clips/vorpruefung.hpp"

#include <cmath>
#include <filesystem>

#include "clips/folgeketten.hpp"
#include "clips/pruefen.hpp"
#include "lib/app.hpp"
#include "lib/fehler.hpp"
#include "lib/kindprozess.hpp"
#include "lib/zahlen.hpp"
#include "lokal/lokal.hpp"
#include "ablage/ablage.hpp"
#include "ablage/pfade.hpp"
#include "sidecar/verfahren.hpp"

namespace vesk::clips {

namespace {

void musik_lage_pruefen(const auftrag::MusikLage& l) {
  const bool gut = std::isfinite(l.ab) && std::isfinite(l.bis) && std::isfinite(l.lied_ab) && l.ab >= 0 &&
                   l.bis > l.ab && l.lied_ab >= 0;
  if (!gut) throw Fehler("Lage der Musik: Einsatz muss vor dem Ende liegen, beides ab 0");
  if (l.bis > HOECHSTE_ZEIT || l.lied_ab > HOECHSTE_ZEIT)
    throw Fehler("Lage der Musik: Zeiten müssen innerhalb von 24 Stunden liegen");
}

bool zeit_gut(double t) { return std::isfinite(t) && t >= 0 && t <= HOECHSTE_ZEIT; }

// Volume factors: 0 (silent) up to 10 (+20 dB).
bool pegel_gut(double p) { return std::isfinite(p) && p >= 0 && p <= 10; }

void o_ton_pruefen(const std::vector<auftrag::OtonTeil>& teile) {
  for (std::size_t i = 0; i < teile.size(); ++i) {
    const auto& t = teile[i];
    const std::string vorn = "Originalton " + std::to_string(i + 1) + ": ";
    if (!zeit_gut(t.von) || !zeit_gut(t.bis) || !(t.bis > t.von) || !zeit_gut(t.ab))
      throw Fehler(vorn + "Ende muss hinter dem Anfang liegen, Zeiten zwischen 0 und 24 Stunden");
    if (!zeit_gut(t.ein) || !zeit_gut(t.aus)) throw Fehler(vorn + "Ein- und Ausblenden müssen ≥ 0 sein");
    if (!pegel_gut(t.pegel)) throw Fehler(vorn + "Pegel muss zwischen 0 und 10 liegen");
  }
}

void takt_pruefen(const auftrag::ClipAuftrag& a) {
  const auftrag::TaktAuftrag& t = *a.takt;
  if (!a.musik_pfad) throw Fehler("Taktgenau braucht einen Musiktitel");
  if (t.method != "rubberband" && t.method != "asetrate" && t.method != "none")
    throw Fehler("Unbekanntes Zieh-Verfahren „" + t.method + "“");
  if (!std::isfinite(t.speed) || std::fabs(t.speed - 1.0) > 0.12)
    throw Fehler("Zieh-Rate " + kurz(t.speed) + " liegt außerhalb von ±12 %");
  if (!std::isfinite(t.start_sec) || t.start_sec < 0) throw Fehler("Anschnitt des Titels muss ≥ 0 sein");
  if (t.method == "rubberband" && !sidecar::takt_verfahren().rubberband)
    throw Fehler("Dieser ffmpeg kann kein rubberband — die Oberfläche hätte asetrate wählen müssen");
}

void datei_pruefen(const std::string& pfad, const char* was) {
  std::error_code fehler;
  if (!std::filesystem::is_regular_file(pfad, fehler))
    throw Fehler(std::string(was) + " prüfen: „" + pfad + "“ ist keine vorhandene Datei");
}

// A music title is a download of the data folder's "musik" or a file the user opened.
void musik_herkunft_pruefen(const App& app, const std::string& pfad) {
  namespace fs = std::filesystem;
  std::error_code fehler;
  const fs::path datei = fs::canonical(pfad, fehler);
  if (!fehler) {
    const fs::path musik = fs::canonical(ablage::ablage_ordner(app, "musik"), fehler);
    if (!fehler && ablage::liegt_in(datei, musik)) return;
    for (const auto& eintrag : lokal::lesen_aus(lokal::verzeichnis_pfad(app))) {
      if (eintrag.vergessen) continue;
      std::error_code egal;
      if (fs::canonical(eintrag.pfad, egal) == datei && !egal) return;
    }
  }
  throw Fehler("Musik prüfen: „" + pfad + "“ ist weder ein geladener Titel noch eine geöffnete Datei");
}

// A focus track is one the data folder's clip tracks hold (`clips/`): any other file would be read
// as raw planes.
void spur_herkunft_pruefen(const App& app, const std::string& pfad) {
  namespace fs = std::filesystem;
  std::error_code fehler;
  const fs::path datei = fs::canonical(pfad, fehler);
  if (!fehler) {
    const fs::path clips = fs::canonical(ablage::ablage_ordner(app, "clips"), fehler);
    if (!fehler && ablage::liegt_in(datei, clips)) return;
  }
  throw Fehler("Schärfe-Spur prüfen: „" + pfad + "“ ist keine Spur aus dem Datenordner");
}

// The track must hold every frame the blurred runs of a part sequence cut from it.
void spur_laenge_pruefen(const auftrag::ClipAuftrag& a) {
  std::error_code fehler;
  const std::uint64_t bytes = std::filesystem::file_size(a.blende->spur_pfad, fehler);
  if (fehler) throw Fehler("Schärfe-Spur prüfen: " + fehler.message());
  const std::uint64_t ebene = std::uint64_t(a.blende->breite) * a.blende->hoehe;
  const std::uint64_t bilder = ebene > 0 ? bytes / ebene : 0;
  const SpurBedarf bedarf = spur_bedarf(a, bilder);
  if (bedarf.erstes_fehlendes)
    throw Fehler("Schärfe-Spur prüfen: " + std::to_string(bilder) + " Bilder, die Stücke brauchen " +
                 std::to_string(bedarf.bilder) + " (ab Stück " + std::to_string(*bedarf.erstes_fehlendes) + ")");
}

// Track sizes and rates the track maker writes, with room to spare; anything beyond would only
// reach ffmpeg as a filter it refuses.
constexpr std::uint32_t SPUR_SEITE_MAX = 4096;
constexpr std::uint32_t SPUR_FPS_MAX = 240;

// The packaged ffmpeg's gblur corrupts its heap on a picture one pixel wide (tried: widths 1 of any
// height abort, width 2 with height 1 and larger render); the track is blurred at its own size.
constexpr std::uint32_t SPUR_BREITE_MIN = 2;

void blende_pruefen(const auftrag::BlendeAuftrag& b) {
  if (!staerke_gut(b.staerke_px)) throw Fehler("Unschärfe: " + staerke_text());
  if (b.breite < SPUR_BREITE_MIN || b.breite > SPUR_SEITE_MAX)
    throw Fehler("Schärfe-Spur prüfen: Breite muss zwischen " + std::to_string(SPUR_BREITE_MIN) + " und " +
                 std::to_string(SPUR_SEITE_MAX) + " Pixeln liegen");
  if (b.hoehe < 1 || b.hoehe > SPUR_SEITE_MAX)
    throw Fehler("Schärfe-Spur prüfen: Höhe muss zwischen 1 und " + std::to_string(SPUR_SEITE_MAX) + " Pixeln liegen");
  if (b.fps < 1 || b.fps > SPUR_FPS_MAX)
    throw Fehler("Schärfe-Spur prüfen: Bildrate muss zwischen 1 und " + std::to_string(SPUR_FPS_MAX) + " liegen");
}

}  // namespace

void auftrag_pruefen(const auftrag::ClipAuftrag& a, bool mit_zoom) {
  ablage::nur_uuid(a.mark_id, "mark_id");
  if (auto f = plenvik_pruefen(a)) throw Fehler(*f);
  // The plain range: from 0 on and within a day (a negative or huge time reaches ffmpeg otherwise).
  if (!a.folge && !a.stuecke) {
    if (a.start < 0) throw Fehler("Anfang darf nicht negativ sein");
    if (a.end > HOECHSTE_ZEIT) throw Fehler("Zeiten müssen innerhalb von 24 Stunden liegen");
  }
  if (mit_zoom && a.zoom) {
    if (auto f = zoom_pruefen_bis(*a.zoom, 3.0)) throw Fehler(*f);
  }
  if (a.blende) blende_pruefen(*a.blende);
  if (a.musik_lage) musik_lage_pruefen(*a.musik_lage);
  if (!pegel_gut(a.musik_lautstaerke)) throw Fehler("Lautstärke der Musik muss zwischen 0 und 10 liegen");
  o_ton_pruefen(a.o_ton);
  if (a.takt) takt_pruefen(a);
}

void dateien_pruefen(const App& app, const auftrag::ClipAuftrag& a) {
  datei_pruefen(a.quelle_pfad, "Quelle");
  if (a.musik_pfad) {
    datei_pruefen(*a.musik_pfad, "Musik");
    musik_herkunft_pruefen(app, *a.musik_pfad);
  }
  if (a.blende) {
    datei_pruefen(a.blende->spur_pfad, "Schärfe-Spur");
    spur_herkunft_pruefen(app, a.blende->spur_pfad);
    spur_laenge_pruefen(a);
  }
}

auftrag::ClipAuftrag fuer_ffmpeg(auftrag::ClipAuftrag a) {
  a.quelle_pfad = kindprozess::datei_adresse(a.quelle_pfad);
  if (a.musik_pfad) a.musik_pfad = kindprozess::datei_adresse(*a.musik_pfad);
  if (a.blende) a.blende->spur_pfad = kindprozess::datei_adresse(a.blende->spur_pfad);
  return a;
}

}  // namespace vesk::clips
