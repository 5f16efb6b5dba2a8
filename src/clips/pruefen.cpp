/*
 * Judges the cut of a render job in two stages that share no state and stop at the first fault.
 * plenvik_pruefen needs only the job: it takes the sequence if there is one, else the list of
 * pieces, else the plain start and end, and for a sequence also walks the zoom points of its
 * parts. folge_gegen_quelle needs the probed source as well. It compares part times without
 * testing them for NaN, which would slip through its comparisons, so it relies on the first stage
 * having passed.
 */
#include "clips/pruefen.hpp"

#include <algorithm>
#include <cmath>

#include "lib/zahlen.hpp"

namespace vesk::clips {

namespace {

// True for a range that cannot be used: NaN or infinite ends, a negative start, or an end equal to
// the start.
bool bereich_fehler(double von, double bis) {
  return !std::isfinite(von) || !std::isfinite(bis) || von < 0 || !(bis > von);
}

std::string zu_spaet() { return "Zeiten müssen innerhalb von 24 Stunden liegen"; }

// Compares with a tolerance, so a tempo that picked up a rounding error on its way still counts.
// NaN matches no entry and is refused.
bool tempo_gibt_es(double tempo) {
  for (double erlaubt : {1.0, 0.5, 0.25, 0.125}) {
    if (std::fabs(tempo - erlaubt) < 1e-9) return true;
  }
  return false;
}

// The margin of a millionth lets a centre through that rounding pushed just past the picture's
// edge, such as 1.0000005.
bool mitte_fehler(double wert) { return !std::isfinite(wert) || wert < -0.000001 || wert > 1.000001; }

std::string stueck(std::size_t i) { return "Stück " + std::to_string(i) + ": "; }

std::string zu_viele() { return "Mehr als " + std::to_string(HOECHSTE_TEILE) + " Stücke passen nicht in einen Clip"; }

std::optional<std::string> folge_pruefen(const std::vector<auftrag::FolgeTeil>& folge) {
  if (folge.empty()) return "Die Clip-Folge ist leer";
  if (folge.size() > HOECHSTE_TEILE) return zu_viele();
  // Parts may overlap or jump back in the source, so unlike the list of pieces no order is checked
  // between neighbours.
  for (std::size_t i = 0; i < folge.size(); ++i) {
    const auto& teil = folge[i];
    if (bereich_fehler(teil.von, teil.bis)) return stueck(i + 1) + "Ende muss hinter dem Anfang liegen";
    if (teil.bis > HOECHSTE_ZEIT) return stueck(i + 1) + zu_spaet();
    if (teil.blende && (!std::isfinite(*teil.blende) || *teil.blende < 0 || *teil.blende > HOECHSTE_ZEIT))
      return stueck(i + 1) + "Überblendung muss zwischen 0 und 24 Stunden liegen";
    if (teil.hintergrund && !staerke_gut(*teil.hintergrund)) return stueck(i + 1) + "Unschärfe: " + staerke_text();
    if (!tempo_gibt_es(teil.tempo))
      return stueck(i + 1) + "Tempo " + kurz(teil.tempo) + " gibt es nicht (1, ½, ¼, ⅛)";
    if (auto fehler = zoom_pruefen_bis(teil.zoom, teil.nah ? 12.0 : 3.0)) return stueck(i + 1) + *fehler;
  }
  return std::nullopt;
}

std::optional<std::string> stuecke_folge_pruefen(const std::vector<auftrag::Stueck>& stuecke) {
  if (stuecke.size() > HOECHSTE_TEILE) return zu_viele();
  if (auto fehler = auftrag::stuecke_pruefen(stuecke)) return fehler;
  for (std::size_t k = 0; k < stuecke.size(); ++k) {
    if (stuecke[k].bis > HOECHSTE_ZEIT) return stueck(k + 1) + zu_spaet();
  }
  // Touching pieces pass: one ending at 5.0 and the next starting at 5.0 do not overlap.
  for (std::size_t k = 1; k < stuecke.size(); ++k) {
    if (stuecke[k].von < stuecke[k - 1].bis) return "Stücke müssen sortiert sein und dürfen nicht überlappen";
  }
  return std::nullopt;
}

// Seconds as the messages write them: with a decimal comma.
std::string sekunden(double s, int stellen = 2) {
  std::string text = fest(s, stellen);
  std::replace(text.begin(), text.end(), '.', ',');
  return text + " s";
}

// Where the picture ends on the clock of a seek; 0 when the probe tells neither end.
double bild_ende(const auftrag::QuelleInfo& q) { return q.bild_ende > 0 ? q.bild_ende : q.dauer; }

}  // namespace

std::optional<std::string> folge_gegen_quelle(const auftrag::ClipAuftrag& auftrag, const auftrag::QuelleInfo& quelle) {
  if (!auftrag.folge) return std::nullopt;
  // Length of one source frame in seconds, with 30 fps assumed when the rate is unknown; at 25 fps
  // it is 0.04.
  const double bild = 1.0 / (quelle.fps > 0 ? quelle.fps : 30.0);
  const double ende = bild_ende(quelle);
  for (std::size_t i = 0; i < auftrag.folge->size(); ++i) {
    const auto& teil = (*auftrag.folge)[i];
    // Such a part takes its frames from a prepared file, so the source's end and frame length do
    // not bind it.
    if (teil.zeitlupe_pfad || teil.geschaerft_pfad || teil.nah_pfad) continue;
    // An end of 0 means the probe found none, and the test is skipped. With an end of 10.0 s at 25
    // fps, a part may reach 10.04 s but not 10.05 s.
    if (ende > 0 && teil.bis > ende + bild + 1e-6)
      return stueck(i + 1) + "reicht bis " + sekunden(teil.bis) + ", das Bild der Quelle endet bei " + sekunden(ende);
    if (teil.bis - teil.von < bild - 1e-6)
      return stueck(i + 1) + "kürzer als ein Bild der Quelle (" + sekunden(bild, 3) + ")";
  }
  return std::nullopt;
}

// Negative values pass because they mean no blur; positive infinity fails the upper bound.
bool staerke_gut(double px) { return !std::isnan(px) && px <= HOECHSTE_UNSCHAERFE_PX; }

std::string staerke_text() { return "Stärke darf höchstens " + kurz(HOECHSTE_UNSCHAERFE_PX) + " px sein"; }

std::optional<std::string> plenvik_pruefen(const auftrag::ClipAuftrag& auftrag) {
  if (auftrag.folge) return folge_pruefen(*auftrag.folge);
  if (auftrag.stuecke) return stuecke_folge_pruefen(*auftrag.stuecke);
  // Written so that a NaN on either side makes the comparison false and falls through to the
  // message.
  if (auftrag.start < auftrag.end) return std::nullopt;
  return "Ende muss hinter dem Anfang liegen";
}

std::optional<std::string> zoom_pruefen_bis(const std::vector<auftrag::ZoomPunkt>& punkte, double hoechster_faktor) {
  for (std::size_t n = 0; n < punkte.size(); ++n) {
    const auto& p = punkte[n];
    const std::string stuetz = "Stützpunkt " + std::to_string(n + 1) + ": ";
    if (!std::isfinite(p.t)) return stuetz + "Zeit fehlt";
    // The absolute value is bounded because key points may have negative times.
    if (std::fabs(p.t) > HOECHSTE_ZEIT) return stuetz + zu_spaet();
    // Two points at the same time are accepted; only a step backwards is a fault.
    if (n > 0 && p.t < punkte[n - 1].t) return "Stützpunkte müssen nach der Zeit sortiert sein";
    if (!std::isfinite(p.faktor) || p.faktor < 0.999999 || p.faktor > hoechster_faktor + 0.000001)
      return stuetz + "Faktor muss zwischen 1 und " + kurz(std::round(hoechster_faktor)) + " liegen";
    if (mitte_fehler(p.x) || mitte_fehler(p.y)) return stuetz + "Mitte muss zwischen 0 und 1 liegen";
  }
  return std::nullopt;
}

}  // namespace vesk::clips
