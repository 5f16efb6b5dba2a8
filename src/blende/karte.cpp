/*
 * Turns a depth map, larger values being nearer, and an optional person mask into a byte map that
 * is 255 in the focused depth span and falls off with distance from it. Per frame, the depth is
 * smoothed against the previous map, a person span is found and steadied, and the weights are
 * written. The previous map and the smoother state belong to the caller, so frames must come in
 * order with one pair per stretch. A span can also be found from a chosen point, without that
 * state.
 */
#include "blende/karte.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace vesk::blende {

namespace {

constexpr std::size_t MINDEST_PROBEN = 51;      // person samples (and cluster values) needed
constexpr float PERSON_SCHWELLE = 0.7f;        // mask value a sample must exceed
// Each bin covers 0.025 of depth. The code below repeats the number as 40.0f, so both must change
// together.
constexpr std::uint32_t CLUSTER_FAECHER = 40;
constexpr float NAH_GENUG = 0.15f;             // a found span this close to another is "the same"
constexpr float SCHRITT = 0.05f;               // step per frame toward a close span
constexpr std::uint32_t HALTEN_BIS = 31;       // unconfirmed frames after which a span is dropped
constexpr std::uint32_t SPRUNG_NACH = 8;       // frames a jump target must persist
constexpr float HINWEIS_RAND = 0.03f;

// Clamps, letting an undefined value through (it decides later, as undefined).
float klemmen(float x, float lo, float hi) {
  if (x < lo) return lo;
  if (x > hi) return hi;
  return x;
}

bool nah(float a, float b) { return std::fabs(a - b) <= NAH_GENUG; }
bool nah(const Spanne& a, const Spanne& b) { return nah(a.von, b.von) && nah(a.bis, b.bis); }

// Stops at the maximum instead of wrapping to 0, which would restart a hold or a jump count.
std::uint32_t plus_eins(std::uint32_t n) { return n == UINT32_MAX ? n : n + 1; }

// Bin min(floor(v · faktor), letztes); negative or undefined products in bin 0.
std::uint32_t fach(float v, float faktor, std::uint32_t letztes) {
  const float x = v * faktor;
  // The negated test also catches an undefined value, whose conversion to an integer would be
  // undefined behaviour.
  if (!(x >= 0)) return 0;
  if (x >= static_cast<float>(letztes)) return letztes;
  return static_cast<std::uint32_t>(x);
}

// Index floor(anteil · n) in single precision, within 0…n−1 (n > 0).
std::size_t anteil_index(float anteil, std::size_t n) {
  const float x = anteil * static_cast<float>(n);
  const std::size_t i = x > 0 ? static_cast<std::size_t>(x) : 0;
  return std::min(i, n - 1);
}

// Without a usable person the focus is a single near depth, the 95 % quantile, as a span of zero
// width.
SpannenFund rueckfall(std::span<const float> tiefe) {
  const float q = tiefen_quantil(tiefe, 0.95f);
  return {{q, q}, false};
}

// The depths of the sampled person pixels: every second row and column, mask > 0.7.
std::vector<float> personen_proben(std::span<const float> tiefe, std::span<const float> maske, std::uint32_t breite) {
  std::vector<float> proben;
  // Rows come from the map's size, so a partial last row is left out. The caller has ruled out
  // width 0 and a mask of another size.
  const std::size_t zeilen = tiefe.size() / breite;
  for (std::size_t z = 0; z < zeilen; z += 2) {
    for (std::size_t s = 0; s < breite; s += 2) {
      const std::size_t i = z * breite + s;
      if (maske[i] > PERSON_SCHWELLE) proben.push_back(tiefe[i]);
    }
  }
  return proben;
}

struct Lauf {
  std::uint32_t a = 0;  // first and last bin
  std::uint32_t b = 0;
  std::size_t summe = 0;
};

std::vector<Lauf> cluster(const std::vector<float>& proben) {
  std::array<std::size_t, CLUSTER_FAECHER> hist{};
  for (float v : proben) ++hist[fach(v, 40.0f, CLUSTER_FAECHER - 1)];
  // A bin counts as occupied from 1 % of the samples, but at least one: 51 samples need 1, 1000
  // need 10.
  const std::size_t besetzt = std::max<std::size_t>(proben.size() / 100, 1);
  std::vector<Lauf> laeufe;
  std::optional<Lauf> offen;
  // Runs one step past the last bin so that a run reaching bin 39 is closed too; the index test
  // keeps that step from reading the histogram.
  for (std::uint32_t i = 0; i <= CLUSTER_FAECHER; ++i) {
    if (i < CLUSTER_FAECHER && hist[i] >= besetzt) {
      if (!offen) offen = Lauf{i, i, 0};
      offen->b = i;
      offen->summe += hist[i];
    } else if (offen) {
      if (offen->summe >= MINDEST_PROBEN) laeufe.push_back(*offen);
      offen.reset();
    }
  }
  return laeufe;
}

// Gap between a run and the reference span, 0 where they overlap. Bins 10 to 11 cover 0.25 to
// 0.30, so a reference of 0.40 to 0.50 is 0.10 away. Without a reference every run is at 0 and the
// largest wins.
float abstand(const Lauf& lauf, const std::optional<Spanne>& bezug) {
  if (!bezug) return 0;
  const float unten = static_cast<float>(lauf.a) / 40.0f;
  const float oben = static_cast<float>(lauf.b + 1) / 40.0f;
  if (oben <= bezug->von) return bezug->von - oben;
  if (unten < bezug->bis) return 0;
  return unten - bezug->bis;
}

// Nearest run; on equal distance the larger, on equal size the lower.
const Lauf* lauf_waehlen(const std::vector<Lauf>& laeufe, const std::optional<Spanne>& bezug) {
  const Lauf* bester = nullptr;
  float bester_abstand = 0;
  for (const auto& lauf : laeufe) {
    const float d = abstand(lauf, bezug);
    if (bester == nullptr || d < bester_abstand || (d == bester_abstand && lauf.summe > bester->summe)) {
      bester = &lauf;
      bester_abstand = d;
    }
  }
  return bester;
}

// Holds the last span for 30 frames without a person; the 31st drops it and uses the fallback. The
// counter is shared with sprung, so frames with an unconfirmed jump use up the same allowance.
FokusSpanne ohne_personen(const SpannenFund& fund, Glaetter& g) {
  g.unbestaetigt = plus_eins(g.unbestaetigt);
  if (!g.spanne) return {fund.spanne, GRUND_KEINE_PERSONEN, false, false};
  if (g.unbestaetigt >= HALTEN_BIS) {
    g.spanne.reset();
    g.kandidat.reset();
    return {fund.spanne, GRUND_KEINE_PERSONEN, false, false};
  }
  return {*g.spanne, GRUND_GEHALTEN, true, false};
}

// Persons were found, but far from the held span. The old span stays for seven frames and the
// eighth agreeing one switches over. Targets that keep changing can't block the focus for good,
// since the 31st unconfirmed frame takes whatever was found.
FokusSpanne sprung(const Spanne& s, Glaetter& g) {
  g.unbestaetigt = plus_eins(g.unbestaetigt);
  // Compared with the previous candidate before that is replaced, so a slowly drifting target
  // keeps its count while a different one starts again at 1.
  g.kandidat_bilder = (g.kandidat && nah(s, *g.kandidat)) ? plus_eins(g.kandidat_bilder) : 1;
  g.kandidat = s;
  if (g.kandidat_bilder >= SPRUNG_NACH || g.unbestaetigt >= HALTEN_BIS) {
    g.spanne = s;
    g.unbestaetigt = 0;
    g.kandidat.reset();
    return {s, KEIN_ZWEIFEL, true, true};
  }
  return {*g.spanne, GRUND_SPRUNG, true, true};
}

// Rounds to the nearest byte, 0.5 giving 128; an undefined weight becomes 0.
std::uint8_t als_byte(float w) {
  const float r = std::round(255.0f * w);
  if (!(r > 0)) return 0;
  if (r >= 255.0f) return 255;
  return static_cast<std::uint8_t>(r);
}

// Needs n above 0, or n - 1 wraps. With n = 320 a position of 1.0 gives 320 and is pulled back to
// 319.
std::uint32_t punkt_index(float f, std::uint32_t n) {
  const float x = klemmen(f, 0.0f, 1.0f) * static_cast<float>(n);
  const std::uint32_t i = x > 0 ? static_cast<std::uint32_t>(x) : 0;
  return std::min(i, n - 1);
}

// Mean depth of the 5 × 5 window around (px, py) inside the image; 0 with no pixel inside.
float fenster_mittel(std::span<const float> tiefe, std::uint32_t breite, std::uint32_t hoehe, std::uint32_t px,
                     std::uint32_t py) {
  float summe = 0;
  std::uint32_t anzahl = 0;
  // Signed 64-bit counters let the window start above or left of the image; at a corner 9 of the
  // 25 pixels remain.
  for (std::int64_t z = std::int64_t{py} - 2; z <= std::int64_t{py} + 2; ++z) {
    for (std::int64_t s = std::int64_t{px} - 2; s <= std::int64_t{px} + 2; ++s) {
      if (z < 0 || s < 0 || z >= hoehe || s >= breite) continue;
      const std::size_t i = static_cast<std::size_t>(z) * breite + static_cast<std::size_t>(s);
      if (i >= tiefe.size()) continue;
      summe += tiefe[i];
      ++anzahl;
    }
  }
  return anzahl == 0 ? 0.0f : summe / static_cast<float>(anzahl);
}

}  // namespace

std::string_view grund_text(std::uint8_t grund) {
  switch (grund) {
    case GRUND_KEINE_PERSONEN: return "keine_personen";
    case GRUND_GEHALTEN: return "gehalten";
    case GRUND_SPRUNG: return "sprung";
    default: return "";
  }
}

void to_json(nlohmann::ordered_json& j, const Zweifel& z) {
  j = nlohmann::ordered_json{{"von_bild", z.von_bild}, {"bis_bild", z.bis_bild}, {"grund", z.grund}};
}

// Quantile from a 1024-bin histogram, so no sort is needed. With 1000 values and p = 0.95 it
// returns the first bin at which the running count reaches 950. A threshold of 0, as for an empty
// map, yields 0.
float tiefen_quantil(std::span<const float> tiefe, float p) {
  std::array<std::uint64_t, 1024> hist{};
  for (float d : tiefe) ++hist[fach(d, 1023.0f, 1023)];
  const float schwelle_f = std::floor(p * static_cast<float>(tiefe.size()));
  const std::uint64_t schwelle = schwelle_f > 0 ? static_cast<std::uint64_t>(schwelle_f) : 0;
  std::uint64_t summe = 0;
  for (std::uint32_t i = 0; i < 1024; ++i) {
    summe += hist[i];
    if (summe >= schwelle) return static_cast<float>(i) / 1023.0f;
  }
  return 1.0f;
}

// Rising depth is taken at once, falling depth only halfway: 0.8 followed by 0.4 gives 0.6, then
// 0.5 if 0.4 repeats. The first frame and a changed map size pass unsmoothed.
void karte_glaetten(std::vector<float>& tiefe, std::optional<std::vector<float>>& vorige) {
  if (vorige && !tiefe.empty() && vorige->size() == tiefe.size()) {
    for (std::size_t i = 0; i < tiefe.size(); ++i) {
      const float alt = (*vorige)[i];
      if (alt >= tiefe[i]) tiefe[i] = 0.5f * tiefe[i] + 0.5f * alt;
    }
  }
  // Keeps the smoothed map, not the raw one, so a fall fades out over several frames.
  vorige = tiefe;
}

SpannenFund fokus_spanne(std::span<const float> tiefe, std::span<const float> maske, std::uint32_t breite,
                         std::optional<Spanne> bezug) {
  if (maske.empty() || breite == 0 || maske.size() != tiefe.size()) return rueckfall(tiefe);
  const auto proben = personen_proben(tiefe, maske, breite);
  if (proben.size() < MINDEST_PROBEN) return rueckfall(tiefe);
  const auto laeufe = cluster(proben);
  const Lauf* lauf = lauf_waehlen(laeufe, bezug);
  if (lauf == nullptr) return rueckfall(tiefe);
  const float unten = static_cast<float>(lauf->a) / 40.0f;
  const float oben = static_cast<float>(lauf->b + 1) / 40.0f;
  // The edge bins also hold values clamped into them; these fail the range test, so the count is
  // checked again afterwards.
  std::vector<float> werte;
  for (float v : proben)
    if (unten <= v && v < oben) werte.push_back(v);
  if (werte.size() < MINDEST_PROBEN) return rueckfall(tiefe);
  std::sort(werte.begin(), werte.end());
  // Cutting 3 % at either end keeps stray mask pixels from widening the span: of 100 sorted
  // values, those at index 3 and 97 are used.
  const std::size_t k = werte.size();
  return {{werte[anteil_index(0.03f, k)], werte[anteil_index(0.97f, k)]}, true};
}

FokusSpanne fokus_mit_glaetter(std::span<const float> tiefe, std::span<const float> maske, std::uint32_t breite,
                               Glaetter& g) {
  // The held span serves as reference, so among several people the focus stays with the nearest
  // group in depth.
  const SpannenFund fund = fokus_spanne(tiefe, maske, breite, g.spanne);
  if (!fund.personen) return ohne_personen(fund, g);
  const Spanne& s = fund.spanne;
  if (!g.spanne) {
    g.spanne = s;
    g.unbestaetigt = 0;
    g.kandidat.reset();
    return {s, KEIN_ZWEIFEL, true, true};
  }
  if (nah(s, *g.spanne)) {
    Spanne& h = *g.spanne;
    // Each edge moves at most 0.05 per frame: from 0.20 toward a found 0.32 it goes 0.25, 0.30,
    // 0.32.
    h.von += klemmen(s.von - h.von, -SCHRITT, SCHRITT);
    h.bis += klemmen(s.bis - h.bis, -SCHRITT, SCHRITT);
    g.unbestaetigt = 0;
    g.kandidat.reset();
    return {h, KEIN_ZWEIFEL, true, true};
  }
  return sprung(s, g);
}

// Takes the mean depth m around the chosen point and looks for the person group nearest to it.
// With persons at 0.40 to 0.60, m = 0.62 is within the 0.03 margin and gives 0.40 to 0.62; m =
// 0.80 is not and gives 0.77 to 0.83.
HinweisSpanne hinweis_spanne(std::span<const float> tiefe, std::span<const float> maske, std::uint32_t breite,
                             std::uint32_t hoehe, float x, float y) {
  float m = 0;
  if (breite > 0 && hoehe > 0)
    m = fenster_mittel(tiefe, breite, hoehe, punkt_index(x, breite), punkt_index(y, hoehe));
  const SpannenFund fund = fokus_spanne(tiefe, maske, breite, Spanne{m, m});
  const Spanne& s = fund.spanne;
  if (fund.personen && s.von - HINWEIS_RAND <= m && m <= s.bis + HINWEIS_RAND)
    return {{std::min(s.von, m), std::max(s.bis, m)}, m, true};
  return {{std::fmax(m - HINWEIS_RAND, 0.0f), std::fmin(m + HINWEIS_RAND, 1.0f)}, m, false};
}

float karten_band(bool aus_personen, float band) { return aus_personen ? std::fmin(band, PERSONEN_BAND) : band; }

std::vector<std::uint8_t> luma_fuer_spanne(std::span<const float> tiefe, std::span<const float> maske, float von,
                                           float bis, float band) {
  const float fern = tiefen_quantil(tiefe, 0.03f);
  const float rand = 0.3f * band;
  // The ramp is sized so that the weight reaches 0 at the far depth; the minimum of 0.08 prevents
  // a division by zero or a negative length. For von 0.6, fern 0.1 and band 0.2, rand is 0.06 and
  // rampe 0.44, so depth 0.3 gets weight 0.45 and byte 116.
  const float rampe = std::fmax((von - fern) - rand, 0.08f);
  const bool mit_maske = !maske.empty() && maske.size() == tiefe.size();
  std::vector<std::uint8_t> karte(tiefe.size());
  for (std::size_t i = 0; i < tiefe.size(); ++i) {
    const float d = tiefe[i];
    const float a = d < von ? von - d : (d > bis ? d - bis : 0.0f);
    float w = 1.0f - klemmen((a - rand) / rampe, 0.0f, 1.0f);
    // Person pixels slightly outside the span stay sharp: full mask weight up to a distance of
    // 0.08, fading to none at 0.13.
    if (mit_maske)
      w = std::fmax(w, klemmen((0.13f - a) / 0.05f, 0.0f, 1.0f) * klemmen(maske[i], 0.0f, 1.0f));
    karte[i] = als_byte(w);
  }
  return karte;
}

FokusKarte luma_aus_tiefe(std::vector<float>& tiefe, std::optional<std::vector<float>>& vorige,
                          std::span<const float> maske, std::uint32_t breite, Glaetter& glaetter, float band) {
  // Smoothing changes the caller's map in place and must come first, because the span and the
  // weights are both taken from the smoothed depth.
  karte_glaetten(tiefe, vorige);
  const FokusSpanne s = fokus_mit_glaetter(tiefe, maske, breite, glaetter);
  const float b = karten_band(s.aus_personen, band);
  return {luma_fuer_spanne(tiefe, maske, s.spanne.von, s.spanne.bis, b), s.personen, s.grund};
}

// Joins equal neighbouring reasons into ranges with both ends included. Frames with none, sprung,
// sprung, none, gehalten give 1 to 2 "sprung" and 4 to 4 "gehalten".
std::vector<Zweifel> zweifel_verdichten(std::span<const std::uint8_t> gruende) {
  std::vector<Zweifel> liste;
  for (std::size_t i = 0; i < gruende.size();) {
    std::size_t j = i;
    while (j + 1 < gruende.size() && gruende[j + 1] == gruende[i]) ++j;
    if (gruende[i] != KEIN_ZWEIFEL)
      liste.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), std::string(grund_text(gruende[i]))});
    i = j + 1;
  }
  return liste;
}

}  // namespace vesk::blende

namespace vesk::lesen {

// Reads the same three keys that to_json writes, so a renamed key must change in both.
blende::Zweifel Leser<blende::Zweifel>::lesen(const json& j) {
  return satz_lesen<blende::Zweifel>(j, "Zweifel",
                                     {feld("von_bild", &blende::Zweifel::von_bild),
                                      feld("bis_bild", &blende::Zweifel::bis_bild),
                                      feld("grund", &blende::Zweifel::grund)});
}

}  // namespace vesk::lesen
