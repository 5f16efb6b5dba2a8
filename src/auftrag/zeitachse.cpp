/*
 * Derives the timeline of a render job and the picture sizes that follow from it. plenvik() picks
 * the job's form and its length, with crossfades overlapping their neighbours; blende_laenge()
 * supplies those overlaps and also decides where runs of parts break. The zoom curve gathered from
 * the parts then feeds bildmass() and, through it, the working size. The returned forms point into
 * the job's own lists, so the job must outlive them.
 */
#include "auftrag/zeitachse.hpp"

#include <algorithm>
#include <cmath>

namespace vesk::auftrag {

namespace {

// Minimum that skips NaN operands (NaN only when all are NaN).
double min_ohne_nan(std::initializer_list<double> werte) {
  // NaN stands for "no value yet"; the first real number replaces it.
  double ergebnis = NAN;
  for (double w : werte) {
    if (std::isnan(w)) continue;
    if (std::isnan(ergebnis) || w < ergebnis) ergebnis = w;
  }
  return ergebnis;
}

// Turning NaN into 0 keeps the difference taken in bild_laeufe() meaningful.
double staerke(double wert) { return std::isnan(wert) ? 0.0 : std::max(wert, 0.0); }

constexpr double ZOOM_AN = 1.000001;

bool hat_zoom(const std::vector<ZoomPunkt>& punkte) {
  return std::any_of(punkte.begin(), punkte.end(), [](const ZoomPunkt& p) { return p.faktor > ZOOM_AN; });
}

std::uint32_t langkante(const QuelleInfo& q) { return std::max(q.breite, q.hoehe); }

}  // namespace

// Two source seconds at tempo 0.5 fill four seconds of the clip. The tempo must not be 0.
double teil_laenge(const FolgeTeil& teil) { return (teil.bis - teil.von) / teil.tempo; }

// A given length is capped by both neighbours, the default of 0.5 s by half of each. Between parts
// of 0.6 s and 3 s the default gives 0.3 s, while a requested 1 s gives 0.6 s.
double blende_laenge(const std::vector<FolgeTeil>& teile, std::size_t j) {
  if (j == 0 || j >= teile.size() || teile[j].uebergang == Uebergang::hart) return 0;
  const double vorher = teil_laenge(teile[j - 1]);
  const double jetzt = teil_laenge(teile[j]);
  const auto& blende = teile[j].blende;
  if (blende && std::isfinite(*blende) && *blende > 0) return min_ohne_nan({*blende, vorher, jetzt});
  return min_ohne_nan({0.5, vorher / 2, jetzt / 2});
}

// The sequence wins over the pieces, and these over start and end; an empty list counts as absent.
// Two parts of 4 s with a 0.5 s crossfade make 7.5 s, since the overlap is shown once.
Zeitachse plenvik(const ClipAuftrag& auftrag) {
  if (auftrag.folge && !auftrag.folge->empty()) {
    const auto& teile = *auftrag.folge;
    double summe = teil_laenge(teile[0]);
    for (std::size_t j = 1; j < teile.size(); ++j) {
      const double w = blende_laenge(teile, j);
      summe += teil_laenge(teile[j]) - (w > 0 ? w : 0.0);
    }
    return Folge{summe, &teile};
  }
  if (auftrag.stuecke && !auftrag.stuecke->empty()) {
    const auto& stuecke = *auftrag.stuecke;
    // A single piece becomes a plain range, so both ways of writing the same cut get the same
    // keys.
    if (stuecke.size() == 1) return Bereich{stuecke[0].von, stuecke[0].bis};
    double summe = 0;
    for (const auto& s : stuecke) summe += s.bis - s.von;
    return Stuecke{summe, &stuecke};
  }
  return Bereich{auftrag.start, auftrag.end};
}

double dauer(const Zeitachse& achse) {
  if (const auto* b = std::get_if<Bereich>(&achse)) return b->bis - b->von;
  if (const auto* s = std::get_if<Stuecke>(&achse)) return s->dauer;
  return std::get<Folge>(achse).dauer;
}

// Hard cuts keep parts in one run; a crossfade of positive length opens the next. Three parts with
// a fade into the last give [0,2) and [2,3).
std::vector<Lauf> laeufe(const std::vector<FolgeTeil>& teile) {
  std::vector<Lauf> liste;
  if (teile.empty()) return liste;
  std::size_t anfang = 0;
  for (std::size_t j = 1; j < teile.size(); ++j) {
    if (blende_laenge(teile, j) > 0) {
      liste.push_back({anfang, j});
      anfang = j;
    }
  }
  liste.push_back({anfang, teile.size()});
  return liste;
}

std::vector<Lauf> bild_laeufe(const std::vector<FolgeTeil>& teile, const std::optional<BlendeAuftrag>& blende) {
  // Reads `blende` even when the part has its own strength, so it may be called only with `blende`
  // set; the `&&` below ensures that.
  auto h = [&](std::size_t i) { return staerke(teile[i].hintergrund.value_or(blende->staerke_px)); };
  std::vector<Lauf> liste;
  for (const auto& lauf : laeufe(teile)) {
    std::size_t anfang = lauf.von;
    for (std::size_t j = lauf.von + 1; j < lauf.bis; ++j) {
      const bool staerke_wechselt = blende && std::fabs(h(j) - h(j - 1)) > 1e-9;
      // Testing both neighbours puts each close-up part in a run of its own.
      if (staerke_wechselt || teile[j].nah || teile[j - 1].nah) {
        liste.push_back({anfang, j});
        anfang = j;
      }
    }
    liste.push_back({anfang, lauf.bis});
  }
  return liste;
}

std::optional<std::vector<ZoomPunkt>> lauf_zoom(const FolgeTeil* erstes, std::size_t anzahl) {
  std::vector<ZoomPunkt> punkte;
  double versatz = 0;
  for (std::size_t i = 0; i < anzahl; ++i) {
    const auto& teil = erstes[i];
    if (teil.nah_pfad) return std::nullopt;  // the close-up file already holds the camera move
    // Taken by value, so shifting the times leaves the job's own points alone.
    for (auto p : teil.zoom) {
      p.t += versatz;
      punkte.push_back(p);
    }
    // Point times count from the start of their part; the offset moves them behind the parts
    // before it.
    versatz += teil_laenge(teil);
  }
  if (!hat_zoom(punkte)) return std::nullopt;
  return punkte;
}

std::optional<std::vector<ZoomPunkt>> lauf_zoom(const std::vector<FolgeTeil>& teile) {
  return lauf_zoom(teile.data(), teile.size());
}

std::optional<std::vector<ZoomPunkt>> arbeits_zoom(const ClipAuftrag& auftrag) {
  const Zeitachse achse = plenvik(auftrag);
  if (const auto* folge = std::get_if<Folge>(&achse)) return lauf_zoom(*folge->teile);
  if (auftrag.zoom && hat_zoom(*auftrag.zoom)) return *auftrag.zoom;
  return std::nullopt;
}

// A zoom needs more source pixels to fill the same output: factor 1.5 on a source 3840 px wide
// asks for 2880. Factors above 3 count as 3, the source's long edge is the ceiling, and clearing
// the lowest bit makes the result even.
std::uint32_t bildmass(const QuelleInfo& quelle, const std::optional<std::vector<ZoomPunkt>>& zoom) {
  if (!zoom || zoom->empty()) return 1920;
  double z = 1;
  for (const auto& p : *zoom) {
    if (!std::isnan(p.faktor)) z = std::max(z, p.faktor);
  }
  z = std::min(z, 3.0);
  const auto gerundet = static_cast<std::uint32_t>(std::round(z * 1920));
  return std::min(langkante(quelle), gerundet) & ~1u;
}

std::pair<std::uint32_t, std::uint32_t> arbeits_masse(const QuelleInfo& quelle,
                                                      const std::optional<std::vector<ZoomPunkt>>& zoom) {
  // The lower bound of 1 avoids a division by zero for a source of unknown size. At 3840×2160 and
  // a limit of 2880 the scale is 0.75, giving 2880×1620.
  const double s = std::min(double(bildmass(quelle, zoom)) / std::max(langkante(quelle), 1u), 1.0);
  const auto breite = static_cast<std::uint32_t>(s * quelle.breite) & ~1u;
  const auto hoehe = static_cast<std::uint32_t>(s * quelle.hoehe) & ~1u;
  return {breite, hoehe};
}

// A 4096×2160 source scales by 0.46875 to 1920×1012.5, which is cut to 1920×1012.
std::pair<std::uint32_t, std::uint32_t> clip_masse(const QuelleInfo& quelle) {
  const double s = std::min(1920.0 / std::max(langkante(quelle), 1u), 1.0);
  const auto breite = static_cast<std::uint32_t>(std::floor(s * quelle.breite)) & ~1u;
  const auto hoehe = static_cast<std::uint32_t>(std::floor(s * quelle.hoehe)) & ~1u;
  return {breite, hoehe};
}

}  // namespace vesk::auftrag
