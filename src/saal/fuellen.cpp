/*
 * Fills one frame's hole from neighbouring frames and leaves the rest to the network.
 * tafel_fuellen lists the hole pixels, then the ring pixels, samples each reachable candidate
 * frame into Proben, derives a gain per channel from the ring and writes the corrected medians.
 * Pixels with too few samples go to netz_fuellen, which fits the picture to the network's fixed
 * upright input and copies back only the marked pixels. The network is shared by the process: its
 * pointer changes only under netz_setzen, and netz hands it out without taking the instance's own
 * lock.
 */
#include "saal/fuellen.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <span>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <opencv2/imgproc.hpp>

#include "lib/dreieck.hpp"
#include "lib/fehler.hpp"
#include "rechengrund/modellordner.hpp"
#include "rechengrund/modelldatei.hpp"

namespace vesk::saal {

namespace fs = std::filesystem;
using Uhr = std::chrono::steady_clock;

namespace {

// Proben::dazu checks no bounds, so this must stay above the limit tested in abtasten. The 20
// candidates of kandidaten (10 on each side) fit.
constexpr std::size_t PLAETZE = 21;  // samples per point
constexpr int KANDIDATEN_JE_SEITE = 10;
// Counts gaps in a row, not in total: a found homography sets the count back to zero.
constexpr int LUECKEN_HOECHSTENS = 5;
constexpr std::size_t RING_MINDESTENS = 20;

std::mutex netz_setzen;
NetzSperre* geoeffnet = nullptr;  // set once per process (or per test), never freed
// Networks a test made the process forget: kept reachable, since a caller may still hold one.
std::vector<NetzSperre*>* vergessen = new std::vector<NetzSperre*>;

// The transform from candidate c's coordinates to frame t's, or none.
std::optional<Projektion> zusammensetzen(const Fenster& f, std::size_t c, std::size_t t) {
  Projektion acc;
  int luecken = 0;
  const bool vorwaerts = c < t;
  for (std::size_t k = 0; k < (vorwaerts ? t - c : c - t); ++k) {
    // Frame i's homography leads to i + 1, so going backwards uses the inverses in falling order.
    // From c = 18 to t = 9, i runs from 17 down to 9; from 9 to 18 it runs from 9 to 17.
    const std::size_t i = vorwaerts ? c + k : c - 1 - k;
    const Verbindung& v = f[i].weiter;
    // A link not computed yet ends the chain at once, whereas a failed one is skipped as if the
    // picture had stood still there.
    if (v.stand == Verbindung::Stand::offen) return std::nullopt;
    if (v.stand == Verbindung::Stand::keine) {
      if (++luecken > LUECKEN_HOECHSTENS) return std::nullopt;
      continue;
    }
    luecken = 0;
    acc = acc.dann(vorwaerts ? v.h : v.h.invers());
  }
  return acc;
}

// Nearest distances first, the earlier frame before the later one. For t = 20 of 100 frames the
// list starts 11, 29, 2, 38, 47. Testing t >= d first keeps the unsigned subtraction from
// wrapping.
std::vector<std::size_t> kandidaten(std::size_t t, std::size_t anzahl) {
  std::vector<std::size_t> aus;
  for (std::size_t k = 1; k <= KANDIDATEN_JE_SEITE; ++k) {
    const std::size_t d = SCHRITT * k;
    if (t >= d) aus.push_back(t - d);
    if (t + d < anzahl) aus.push_back(t + d);
  }
  return aus;
}

// Sample slots of all points in one block: sample s of point p starts at (p * PLAETZE + s) * 3,
// and zahl[p] says how many are in use. Point indices follow the order of punkte, not pixel
// positions.
struct Proben {
  explicit Proben(std::size_t punkte) : werte(punkte * PLAETZE * 3), zahl(punkte, 0) {}
  std::vector<std::uint8_t> werte;
  std::vector<std::uint8_t> zahl;

  void dazu(std::size_t p, const std::uint8_t (&rgb)[3]) {
    std::uint8_t* z = &werte[(p * PLAETZE + zahl[p]) * 3];
    z[0] = rgb[0], z[1] = rgb[1], z[2] = rgb[2];
    ++zahl[p];
  }
  // Per channel the element at count div 2 of the sorted samples.
  void median(std::size_t p, std::uint8_t (&aus)[3]) const {
    // With an even count this is the upper middle value: samples 10 and 50 give 50. The channels
    // are sorted separately, so the result need not be a colour that occurred. Callers ask for at
    // least two samples first.
    const std::size_t n = zahl[p];
    std::uint8_t k[PLAETZE] = {};
    for (int c = 0; c < 3; ++c) {
      for (std::size_t i = 0; i < n; ++i) k[i] = werte[(p * PLAETZE + i) * 3 + std::size_t(c)];
      std::nth_element(k, k + n / 2, k + n);
      aus[c] = k[n / 2];
    }
  }
};

// Needs sx and sy at or above zero, since converting a negative float to unsigned is undefined;
// abtasten checks this. At the last column or row the second neighbour falls back onto the first.
// The added 0.5 turns the final truncation into rounding.
void bilinear(const std::vector<std::uint8_t>& bild, std::uint32_t w, std::uint32_t h, float sx, float sy,
              std::uint8_t (&aus)[3]) {
  const std::uint32_t x0 = std::min(std::uint32_t(std::floor(sx)), w - 1), x1 = std::min(x0 + 1, w - 1);
  const std::uint32_t y0 = std::min(std::uint32_t(std::floor(sy)), h - 1), y1 = std::min(y0 + 1, h - 1);
  const float fx = sx - float(x0), fy = sy - float(y0);
  const auto p = [&](std::uint32_t x, std::uint32_t y, int c) { return float(bild[(std::size_t(y) * w + x) * 3 + std::size_t(c)]); };
  for (int c = 0; c < 3; ++c) {
    const float v = ((1 - fx) * p(x0, y0, c) + fx * p(x1, y0, c)) * (1 - fy) + fy * ((1 - fx) * p(x0, y1, c) + fx * p(x1, y1, c)) + 0.5f;
    aus[c] = std::uint8_t(std::clamp(v, 0.0f, 255.0f));
  }
}

// zu_c leads from the filled frame to the candidate, so each wanted pixel looks up its source and
// none is left out by the mapping.
void abtasten(const Eintrag& kandidat, const Projektion& zu_c, std::span<const std::uint32_t> punkte, Masse m,
              Proben& proben) {
  const std::uint32_t w = m.breite, h = m.hoehe;
  for (std::size_t p = 0; p < punkte.size(); ++p) {
    if (proben.zahl[p] > 20) continue;
    const Punkt s = zu_c.abbilden({float(punkte[p] % w), float(punkte[p] / w)});
    // Written as a negated "inside" test so that NaN coordinates are rejected too.
    if (!(s.x >= 0 && s.x <= float(w - 1) && s.y >= 0 && s.y <= float(h - 1))) continue;
    const std::uint32_t nx = std::min(std::uint32_t(s.x + 0.5f), w - 1), ny = std::min(std::uint32_t(s.y + 0.5f), h - 1);
    // The nearest pixel decides whether the candidate shows background here or has its own hole.
    if (kandidat.loch[std::size_t(ny) * w + nx] & 1) continue;
    std::uint8_t rgb[3];
    bilinear(kandidat.bild, w, h, s.x, s.y, rgb);
    proben.dazu(p, rgb);
  }
}

// Compares the frame's own ring pixels with the medians of the other frames at the same places.
// Ring means of 120 here and 100 there give a gain of about 1.2, which tafel_fuellen applies to
// the medians inside the hole.
std::array<float, 3> verstaerkung(const Eintrag& e, std::span<const std::uint32_t> punkte, std::size_t loecher,
                                  const Proben& proben) {
  double t[3] = {0, 0, 0}, m[3] = {0, 0, 0};
  std::size_t n = 0;
  for (std::size_t p = loecher; p < punkte.size(); ++p) {
    if (proben.zahl[p] < 2) continue;
    std::uint8_t med[3];
    proben.median(p, med);
    for (int c = 0; c < 3; ++c) t[c] += e.bild[std::size_t(punkte[p]) * 3 + std::size_t(c)], m[c] += med[c];
    ++n;
  }
  std::array<float, 3> g{1, 1, 1};
  // Too few ring points say little about brightness, so the medians then stay uncorrected.
  if (n < RING_MINDESTENS) return g;
  // Adding 1 avoids a division by zero on a black ring; the limits keep one odd ring from
  // distorting the fill.
  for (int c = 0; c < 3; ++c) g[std::size_t(c)] = float(std::clamp((t[c] + 1) / (m[c] + 1), 0.7, 1.4));
  return g;
}

// Mirrored index without repeating the edge.
std::size_t spiegeln(std::size_t i, std::size_t n) {
  // A length of 1 would make the period below zero and the modulo undefined.
  if (n == 1) return 0;
  if (i < n) return i;
  // The mirrored pattern repeats every 2n − 2 steps. For n = 5, index 5 gives 3, index 7 gives 1
  // and index 8 starts again at 0.
  const std::size_t j = i % (2 * n - 2);
  return j < n ? j : 2 * n - 2 - j;
}

// A quarter turn clockwise: (x', y') = (h − 1 − y, x) takes (x, y) of a w × h picture.
cv::Mat drehen(const cv::Mat& ein) {
  cv::Mat aus;
  cv::rotate(ein, aus, cv::ROTATE_90_CLOCKWISE);
  return aus;
}

// Undoes drehen, so width and height return to their original order.
cv::Mat zurueckdrehen(const cv::Mat& ein) {
  cv::Mat aus;
  cv::rotate(ein, aus, cv::ROTATE_90_COUNTERCLOCKWISE);
  return aus;
}

// Triangle-filter resizing of an 8-bit RGB picture (see lib/dreieck.hpp).
cv::Mat dreieck(const cv::Mat& ein, int b, int h) {
  // The span below reads the rows as one block, which needs a picture without gaps between rows.
  const cv::Mat dicht = ein.isContinuous() ? ein : ein.clone();
  const std::span<const std::uint8_t> pixel(dicht.data, dicht.total() * dicht.elemSize());
  auto bytes = dreieck_skalieren(pixel, std::size_t(dicht.cols), std::size_t(dicht.rows), 3, std::size_t(b),
                                 std::size_t(h));
  // The header only points into bytes, which dies on return, so the pixels have to be cloned.
  return cv::Mat(h, b, CV_8UC3, bytes.data()).clone();
}

}  // namespace

std::vector<float> CoreMl::rechnen(std::span<const float> bild, std::span<const float> maske) {
  if (bild.size() != 3 * NETZ_EBENE || maske.size() != NETZ_EBENE) throw Fehler("Saal: Puffer mit falscher Größe");
  auto aus = netz_.rechnen({{"bild", {1, 3, NETZ_HOEHE, NETZ_BREITE}, bild}, {"maske", {1, 1, NETZ_HOEHE, NETZ_BREITE}, maske}},
                           "saal");
  const std::vector<std::size_t> soll{1, 3, NETZ_HOEHE, NETZ_BREITE};
  // A model with another output layout fails here, before netz_fuellen indexes the values as
  // planes.
  if (aus.form != soll) throw Fehler(fmt::format("Saal: Ausgang [{}]", fmt::join(aus.form, ", ")));
  return std::move(aus.werte);
}

fs::path modell_sicherstellen(const App& app) {
  return rechengrund::ordner_sicherstellen(app, MODELL_NAME, std::string(MODELL_NAME) + ".zip", rechengrund::MODELL_MARKE,
                                     rechengrund::mindestgroesse(80'000'000));
}

// The model is opened outside the lock, so others aren't held up meanwhile. Two first callers may
// therefore both open one; the second check keeps the first stored, and the other is destroyed on
// return.
NetzSperre& netz(const fs::path& ordner) {
  {
    std::lock_guard<std::mutex> sperre(netz_setzen);
    if (geoeffnet) return *geoeffnet;
  }
  // The plate's network runs for most frames, briefly (about 15 ms) and close together: threads woken
  // from blocking for each of its many small steps cost the stage more than their spinning.
  auto neu = std::make_unique<NetzSperre>(
      std::make_unique<CoreMl>(coreml::Netz::oeffnen(ordner, "Saal-Modell", coreml::Leerlauf::spinnen,
                                                     coreml::erwartung({"bild", "maske"}, "saal"))));
  std::lock_guard<std::mutex> sperre(netz_setzen);
  if (geoeffnet == nullptr) geoeffnet = neu.release();
  return *geoeffnet;
}

void netz_vergessen() {
  std::lock_guard<std::mutex> sperre(netz_setzen);
  if (geoeffnet) vergessen->push_back(geoeffnet);
  geoeffnet = nullptr;
}

void netz_fuellen(std::vector<std::uint8_t>& bild, std::span<const std::uint8_t> rest, Masse masse,
                  Fueller& fueller, Puffer& puffer) {
  const int w = int(masse.breite), h = int(masse.hoehe);
  // Wraps bild without copying. Unless it is turned or scaled, hoch shares these pixels too, so
  // nothing may write to it before the final copy.
  cv::Mat rgb(h, w, CV_8UC3, bild.data());
  cv::Mat maske(h, w, CV_8UC1);
  for (std::size_t i = 0; i < rest.size(); ++i) maske.data[i] = (rest[i] & 1) ? 255 : 0;
  const bool gedreht = h < w;
  cv::Mat hoch = gedreht ? drehen(rgb) : rgb, hoch_maske = gedreht ? drehen(maske) : maske;
  const int m = std::min(w, h), M = std::max(w, h);
  // One factor for both sides keeps the proportions, and small pictures are enlarged. For 540 ×
  // 960 it is min(544/540, 960/960) = 1, so S = 540 and L = 960, and four columns remain to be
  // padded.
  const double d = std::min(double(NETZ_BREITE) / m, double(NETZ_HOEHE) / M);
  const int S = std::clamp(int(std::floor(d * m)), 1, int(NETZ_BREITE));
  const int L = std::clamp(int(std::floor(d * M)), 1, int(NETZ_HOEHE));
  if (hoch.cols != S || hoch.rows != L) {
    hoch = dreieck(hoch, S, L);
    cv::Mat klein;
    // Nearest neighbour keeps the mask at 0 or 255, with no half-set edge values.
    cv::resize(hoch_maske, klein, cv::Size(S, L), 0, 0, cv::INTER_NEAREST);
    hoch_maske = klein;
  }
  puffer.bild.resize(3 * NETZ_EBENE, 0.0f);
  puffer.maske.resize(NETZ_EBENE, 0.0f);
  for (std::size_t y = 0; y < NETZ_HOEHE; ++y) {
    // Rows and columns beyond the picture are filled with its mirror image, so the network sees no
    // hard edge: with S = 540, column 540 repeats column 538. The mask stays 0 there.
    const std::size_t sy = spiegeln(y, std::size_t(L));
    const std::uint8_t* zeile = hoch.ptr<std::uint8_t>(int(sy));
    const std::uint8_t* mzeile = hoch_maske.ptr<std::uint8_t>(int(sy));
    for (std::size_t x = 0; x < NETZ_BREITE; ++x) {
      const std::size_t sx = spiegeln(x, std::size_t(S));
      for (std::size_t c = 0; c < 3; ++c) puffer.bild[c * NETZ_EBENE + y * NETZ_BREITE + x] = float(zeile[sx * 3 + c]) / 255.0f;
      puffer.maske[y * NETZ_BREITE + x] = (y < std::size_t(L) && x < std::size_t(S) && mzeile[sx] >= 128) ? 1.0f : 0.0f;
    }
  }
  const std::vector<float> aus = fueller.rechnen(puffer.bild, puffer.maske);
  // Another Fueller may return any length, and the loop below indexes all three planes.
  if (aus.size() < 3 * NETZ_EBENE) throw Fehler("Saal: Ausgang zu kurz");
  cv::Mat ergebnis(L, S, CV_8UC3);
  for (int y = 0; y < L; ++y)
    for (int x = 0; x < S; ++x)
      for (std::size_t c = 0; c < 3; ++c) {
        const float v = aus[c * NETZ_EBENE + std::size_t(y) * NETZ_BREITE + std::size_t(x)];
        const float b = std::trunc(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
        ergebnis.ptr<std::uint8_t>(y)[std::size_t(x) * 3 + c] = std::uint8_t(std::min(b, 255.0f));
      }
  // The steps are undone in reverse order: first the size of the upright picture, then the turn.
  // After that ergebnis has the layout of bild again and one index serves both.
  if (S != m || L != M) ergebnis = dreieck(ergebnis, m, M);
  if (gedreht) ergebnis = zurueckdrehen(ergebnis);
  for (std::size_t i = 0; i < rest.size(); ++i)
    if (rest[i] & 1)
      for (std::size_t c = 0; c < 3; ++c) bild[i * 3 + c] = ergebnis.data[i * 3 + c];
}

Tafelbild tafel_fuellen(const Fenster& fenster, std::size_t t, Masse masse, Fueller& fueller, Puffer& puffer) {
  const Eintrag& e = fenster[t];
  const std::uint32_t w = masse.breite, h = masse.hoehe;
  Tafelbild aus;
  aus.bild = e.bild;
  std::vector<std::uint32_t> punkte;
  for (std::uint32_t i = 0; i < w * h; ++i)
    if (e.loch[i] & 1) punkte.push_back(i);
  // Everything before this index in punkte is hole, everything after it ring; verstaerkung and the
  // fill loop rely on that split.
  const std::size_t loecher = punkte.size();
  if (loecher == 0) return aus;
  // The ring is 12 pixels wide at a width of 540, 8 at 360, and at least 1.
  const std::int64_t ring_r = std::max<std::int64_t>(std::int64_t(std::round(12.0 * w / 540.0)), 1);
  const Ebene weit = weiten(e.loch, w, h, ring_r);
  for (std::uint32_t i = 0; i < w * h; ++i)
    if ((weit[i] & 1) && !(e.loch[i] & 1)) punkte.push_back(i);

  Proben proben(punkte.size());
  // Candidates without a usable chain are left out. The chain leads from c to t, and sampling
  // needs the opposite direction.
  for (const std::size_t c : kandidaten(t, fenster.size()))
    if (const auto zu_t = zusammensetzen(fenster, c, t)) abtasten(fenster[c], zu_t->invers(), punkte, masse, proben);

  const auto g = verstaerkung(e, punkte, loecher, proben);
  Ebene rest(std::size_t(w) * h, 0);
  std::size_t gefuellt = 0;
  for (std::size_t p = 0; p < loecher; ++p) {
    // A single sample has nothing to confirm it, so such a pixel is left to the network.
    if (proben.zahl[p] < 2) {
      rest[punkte[p]] = 1;
      continue;
    }
    std::uint8_t med[3];
    proben.median(p, med);
    for (std::size_t c = 0; c < 3; ++c)
      aus.bild[std::size_t(punkte[p]) * 3 + c] = std::uint8_t(std::trunc(std::clamp(g[c] * float(med[c]) + 0.5f, 0.0f, 255.0f)));
    ++gefuellt;
  }
  aus.anteil = double(gefuellt) / double(loecher);
  if (gefuellt == loecher) return aus;
  const auto start = Uhr::now();
  // The medians are already in aus.bild, so the network sees them as known surroundings and only
  // rest is masked.
  netz_fuellen(aus.bild, rest, masse, fueller, puffer);
  aus.netz_lief = true;
  aus.netz_sekunden = std::chrono::duration<double>(Uhr::now() - start).count();
  return aus;
}

}  // namespace vesk::saal
