#include "clips/vorpruefung.hpp"

#include <cmath>
#include <filesystem>

#include "clips/pruefen.hpp"
#include "lib/fehler.hpp"
#include "lib/kindprozess.hpp"
#include "lib/zahlen.hpp"
#include "quellen/ablage.hpp"
#include "takt/verfahren.hpp"

namespace vesk::clips {

namespace {

void musik_lage_pruefen(const MusikLage& l) {
  const bool gut = std::isfinite(l.ab) && std::isfinite(l.bis) && std::isfinite(l.lied_ab) && l.ab >= 0 &&
                   l.bis > l.ab && l.lied_ab >= 0;
  if (!gut) throw Fehler("Lage der Musik: Einsatz muss vor dem Ende liegen, beides ab 0");
}

void takt_pruefen(const ClipAuftrag& a) {
  const TaktAuftrag& t = *a.takt;
  if (!a.musik_pfad) throw Fehler("Taktgenau braucht einen Musiktitel");
  if (t.method != "rubberband" && t.method != "asetrate" && t.method != "none")
    throw Fehler("Unbekanntes Zieh-Verfahren „" + t.method + "“");
  if (!std::isfinite(t.speed) || std::fabs(t.speed - 1.0) > 0.12)
    throw Fehler("Zieh-Rate " + kurz(t.speed) + " liegt außerhalb von ±12 %");
  if (!std::isfinite(t.start_sec) || t.start_sec < 0) throw Fehler("Anschnitt des Titels muss ≥ 0 sein");
  if (t.method == "rubberband" && !takt::takt_verfahren().rubberband)
    throw Fehler("Dieser ffmpeg kann kein rubberband — die Oberfläche hätte asetrate wählen müssen");
}

void datei_pruefen(const std::string& pfad, const char* was) {
  std::error_code fehler;
  if (!std::filesystem::is_regular_file(pfad, fehler))
    throw Fehler(std::string(was) + " prüfen: „" + pfad + "“ ist keine vorhandene Datei");
}

}  // namespace

void auftrag_pruefen(const ClipAuftrag& a, bool mit_zoom) {
  quellen::nur_uuid(a.mark_id);
  if (auto f = plenvik_pruefen(a)) throw Fehler(*f);
  if (mit_zoom && a.zoom) {
    if (auto f = zoom_pruefen_bis(*a.zoom, 3.0)) throw Fehler(*f);
  }
  if (a.musik_lage) musik_lage_pruefen(*a.musik_lage);
  if (a.takt) takt_pruefen(a);
}

void dateien_pruefen(const ClipAuftrag& a) {
  datei_pruefen(a.quelle_pfad, "Quelle");
  if (a.musik_pfad) datei_pruefen(*a.musik_pfad, "Musik");
  if (a.blende) datei_pruefen(a.blende->spur_pfad, "Schärfe-Spur");
}

ClipAuftrag fuer_ffmpeg(ClipAuftrag a) {
  a.quelle_pfad = kindprozess::datei_adresse(a.quelle_pfad);
  if (a.musik_pfad) a.musik_pfad = kindprozess::datei_adresse(*a.musik_pfad);
  if (a.blende) a.blende->spur_pfad = kindprozess::datei_adresse(a.blende->spur_pfad);
  return a;
}

}  // namespace vesk::clips
