/*
 * Estimates how the background moves between two pictures. merkmale picks strong, spread-out
 * corners away from the hole and describes each by 256 brightness comparisons; treffer pairs the
 * descriptors of two pictures, and homographie fits a projection to the pairs while ignoring
 * outliers. The masks come from loch_aus and weiten. Random draws start from fixed or
 * input-derived states, so equal input gives equal results.
 */
#include "saal/merkmale.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

namespace vesk::saal {

namespace {

// Must stay at least 15, the reach of a descriptor around its corner, or beschreiben would read
// outside the picture.
constexpr int RAND = 20;
constexpr int ZELLE = 8;
constexpr std::size_t HOECHSTENS = 1500;
constexpr int FAST_SCHWELLE = 18;
constexpr int TREFFER_GRENZE = 60;
constexpr std::size_t MINDESTENS = 25;
constexpr int DURCHGAENGE = 300;
constexpr float INNEN = 2.0f;

std::int64_t radius_fuer(std::uint32_t w, double je_540) {
  return std::max<std::int64_t>(std::int64_t(std::round(je_540 * double(w) / 540.0)), 1);
}

// BRIEF compares smoothed values, so single-pixel noise does not flip the bits.
cv::Mat geglaettet(std::span<const std::uint8_t> grau, std::uint32_t w, std::uint32_t h) {
  // OpenCV's header takes a mutable pointer, but the pixels are only read.
  const cv::Mat ein(int(h), int(w), CV_8UC1, const_cast<std::uint8_t*>(grau.data()));
  cv::Mat aus;
  cv::GaussianBlur(ein, aus, cv::Size(9, 9), 2.0, 2.0, cv::BORDER_REFLECT_101);
  return aus;
}

// Bit i is set when the first point of pair i is darker than the second; equal values leave it 0.
// Pair 70 lands in word 1, bit 6. Offsets run from 0 to 30, so subtracting 15 centres the patch on
// the corner.
Deskriptor beschreiben(const cv::Mat& glatt, const Ecke& e) {
  Deskriptor d;
  d.ecke = e;
  const auto& paare = TESTPAARE();
  const int x = int(e.x) - 15, y = int(e.y) - 15;
  for (std::size_t i = 0; i < paare.size(); ++i) {
    const auto& p = paare[i];
    const std::uint8_t a = glatt.at<std::uint8_t>(y + int(p.y0), x + int(p.x0));
    const std::uint8_t b = glatt.at<std::uint8_t>(y + int(p.y1), x + int(p.x1));
    if (a < b) d.bits[i / 64] |= std::uint64_t(1) << (i % 64);
  }
  return d;
}

std::vector<Ecke> ecken(std::span<const std::uint8_t> grau, std::span<const std::uint8_t> sperre, std::uint32_t w,
                        std::uint32_t h) {
  const cv::Mat bild(int(h), int(w), CV_8UC1, const_cast<std::uint8_t*>(grau.data()));
  std::vector<cv::KeyPoint> punkte;
  cv::FAST(bild, punkte, FAST_SCHWELLE, true, cv::FastFeatureDetector::TYPE_9_16);
  std::vector<Ecke> aus;
  for (const auto& k : punkte) {
    const int x = int(std::lround(k.pt.x)), y = int(std::lround(k.pt.y));
    if (x < RAND || y < RAND || x + RAND >= int(w) || y + RAND >= int(h)) continue;
    // The mask is indexed by the rounded corner position, which the border test has already placed
    // inside the picture.
    if (sperre[std::size_t(y) * w + std::size_t(x)] & 1) continue;
    aus.push_back({std::uint32_t(x), std::uint32_t(y), k.response});
  }
  // The detector lists corners row by row; equal scores keep that order.
  std::sort(aus.begin(), aus.end(), [](const Ecke& a, const Ecke& b) {
    if (a.y != b.y) return a.y < b.y;
    return a.x < b.x;
  });
  // Strongest first matters to merkmale, which keeps the first corner it meets in each cell.
  std::stable_sort(aus.begin(), aus.end(), [](const Ecke& a, const Ecke& b) { return a.wert > b.wert; });
  return aus;
}

// Draws a normally distributed value around 16 with a spread of 6.6 by the Box-Muller method. The
// shift leaves 53 bits, giving uniform numbers from 0 to just below 1; the lower bound on ua
// avoids the logarithm of zero.
double koordinate(std::uint64_t& zustand) {
  const double ua = double(xorshift(zustand) >> 11) * 0x1p-53;
  const double ub = double(xorshift(zustand) >> 11) * 0x1p-53;
  return 16.0 + 6.6 * std::sqrt(-2.0 * std::log(std::max(ua, 1e-12))) * std::cos(2.0 * std::numbers::pi * ub);
}

std::size_t index_ziehen(std::uint64_t& zustand, std::size_t n) { return std::size_t(xorshift(zustand) % n); }

// Counts the pairs whose mapped point lands less than 2 pixels from its partner and, if innen is
// given, marks them; innen must already have one element per pair. NaN distances fail the
// comparison and count as outliers.
std::size_t innere_zaehlen(const Projektion& p, std::span<const Punktpaar> paare, std::vector<std::uint8_t>* innen) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < paare.size(); ++i) {
    const Punkt q = p.abbilden(paare[i].a);
    const float dx = q.x - paare[i].b.x, dy = q.y - paare[i].b.y;
    const bool drin = std::sqrt(dx * dx + dy * dy) < INNEN;
    if (innen) (*innen)[i] = drin;
    n += drin;
  }
  return n;
}

}  // namespace

// The weights add up to 256, so the shift by 8 keeps white at 255; pure red gives 19635 >> 8 = 76.
Ebene grau_aus(std::span<const std::uint8_t> rgb) {
  Ebene g(rgb.size() / 3);
  for (std::size_t i = 0; i < g.size(); ++i)
    g[i] = std::uint8_t((77u * rgb[3 * i] + 150u * rgb[3 * i + 1] + 29u * rgb[3 * i + 2]) >> 8);
  return g;
}

// Sets each pixel that has a set pixel within distance r. Only the lowest bit of the input counts,
// and a negative radius gives an empty mask. Running sums make the test per pixel equally cheap
// for any width of the disc.
Ebene weiten(std::span<const std::uint8_t> maske, std::uint32_t w, std::uint32_t h, std::int64_t r) {
  Ebene aus(std::size_t(w) * h, 0);
  if (r < 0) return aus;
  // Row by row: each input row widens into the rows within r, by the disc's half-width there.
  std::vector<std::uint32_t> summe(std::size_t(w) + 1);
  for (std::int64_t yi = 0; yi < std::int64_t(h); ++yi) {
    const std::uint8_t* zeile = maske.data() + std::size_t(yi) * w;
    bool etwas = false;
    for (std::uint32_t x = 0; x < w; ++x) {
      summe[x + 1] = summe[x] + (zeile[x] & 1);
      etwas |= zeile[x] & 1;
    }
    if (!etwas) continue;
    for (std::int64_t dy = -r; dy <= r; ++dy) {
      const std::int64_t y = yi + dy;
      if (y < 0 || y >= std::int64_t(h)) continue;
      // The half-width is the largest a with a² + dy² ≤ r², for example 4 for r = 5 and dy = 3.
      // The loops after it correct a square root that was rounded to the wrong side.
      std::int64_t a = std::int64_t(std::sqrt(double(r * r - dy * dy)));
      while (a * a + dy * dy > r * r) --a;
      while ((a + 1) * (a + 1) + dy * dy <= r * r) ++a;
      std::uint8_t* ziel = aus.data() + std::size_t(y) * w;
      for (std::int64_t x = 0; x < std::int64_t(w); ++x) {
        const std::int64_t l = std::max<std::int64_t>(x - a, 0), rr = std::min<std::int64_t>(x + a, w - 1);
        // The sums differ exactly when a set pixel lies between l and rr.
        if (summe[std::size_t(rr) + 1] > summe[std::size_t(l)]) ziel[x] = 1;
      }
    }
  }
  return aus;
}

Ebene loch_aus(std::span<const std::uint8_t> person, std::uint32_t w, std::uint32_t h) {
  Ebene loch(std::size_t(w) * h);
  // Faint mask values up to 8 don't count as person; 9 does. The margin added afterwards is 6
  // pixels at a width of 540.
  for (std::size_t i = 0; i < loch.size(); ++i) loch[i] = person[i] > 8;
  return weiten(loch, w, h, radius_fuer(w, 6));
}

Merkmale merkmale(std::span<const std::uint8_t> grau, std::span<const std::uint8_t> loch, std::uint32_t w,
                  std::uint32_t h) {
  Merkmale aus;
  // No corner could keep the border distance on both sides in so small a picture.
  if (w <= 2 * RAND || h <= 2 * RAND) return aus;
  // Corners close to the hole may belong to the person's outline rather than the background, so
  // the blocked area is wider than the hole.
  const Ebene sperre = weiten(loch, w, h, radius_fuer(w, 8));
  const auto alle = ecken(grau, sperre, w, h);
  // Rounded up so that a partial cell at the edge has its own slot: a width of 540 gives 68
  // columns.
  const std::uint32_t spalten = (w + ZELLE - 1) / ZELLE, zeilen = (h + ZELLE - 1) / ZELLE;
  std::vector<std::uint8_t> belegt(std::size_t(spalten) * zeilen, 0);
  std::vector<Ecke> genommen;
  for (const auto& e : alle) {
    if (genommen.size() >= HOECHSTENS) break;
    // One corner per 8 × 8 cell spreads the points over the picture instead of crowding them in
    // one rich texture.
    auto& zelle = belegt[std::size_t(e.y / ZELLE) * spalten + e.x / ZELLE];
    if (zelle) continue;
    zelle = 1;
    genommen.push_back(e);
  }
  if (genommen.empty()) return aus;
  const cv::Mat glatt = geglaettet(grau, w, h);
  aus.reserve(genommen.size());
  for (const auto& e : genommen) aus.push_back(beschreiben(glatt, e));
  return aus;
}

// A set of four coordinates is dropped whole if one falls outside 0 to 31, and the draws simply go
// on. Seed and draw order fix the table, and descriptors can only be compared if they were built
// with the same one.
std::vector<Testpaar> testpaare(std::size_t anzahl) {
  std::uint64_t zustand = 0x5EED1234ABCD0001ull;
  std::vector<Testpaar> aus;
  aus.reserve(anzahl);
  while (aus.size() < anzahl) {
    double k[4];
    for (double& v : k) v = koordinate(zustand);
    if (std::all_of(std::begin(k), std::end(k), [](double v) { return v >= 0 && v < 31; }))
      aus.push_back({std::uint32_t(k[0]), std::uint32_t(k[1]), std::uint32_t(k[2]), std::uint32_t(k[3])});
  }
  return aus;
}

const std::array<Testpaar, 256>& TESTPAARE() {
  // Built once on the first call, which C++ makes safe across threads, and only read afterwards.
  static const std::array<Testpaar, 256> tabelle = [] {
    std::array<Testpaar, 256> t;
    const auto v = testpaare(t.size());
    std::copy(v.begin(), v.end(), t.begin());
    return t;
  }();
  return tabelle;
}

// The number of differing bits, from 0 for equal descriptors to 256.
int abstand(const Deskriptor& a, const Deskriptor& b) {
  int d = 0;
  for (std::size_t i = 0; i < 4; ++i) d += std::popcount(a.bits[i] ^ b.bits[i]);
  return d;
}

std::vector<Punktpaar> treffer(const Merkmale& a, const Merkmale& b) {
  constexpr int KEINER = std::numeric_limits<int>::max();
  std::vector<int> zeile_d(a.size(), KEINER), spalte_d(b.size(), KEINER);
  std::vector<std::size_t> zeile_j(a.size()), spalte_i(b.size());
  // One pass over all distances; strict comparisons keep the first candidate on ties in both
  // directions.
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < b.size(); ++j) {
      const int d = abstand(a[i], b[j]);
      if (d < zeile_d[i]) zeile_d[i] = d, zeile_j[i] = j;
      if (d < spalte_d[j]) spalte_d[j] = d, spalte_i[j] = i;
    }
  }
  std::vector<Punktpaar> aus;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // With b empty the distance stays at KEINER and is rejected here, before zeile_j is used.
    if (zeile_d[i] > TREFFER_GRENZE) continue;
    const std::size_t j = zeile_j[i];
    // A pair counts only if each corner is the other's best match, so no corner appears in two
    // pairs.
    if (spalte_d[j] > TREFFER_GRENZE || spalte_i[j] != i) continue;
    const auto& p = a[i].ecke;
    const auto& q = b[j].ecke;
    aus.push_back({{float(p.x), float(p.y)}, {float(q.x), float(q.y)}});
  }
  return aus;
}

// Least squares for the eight free entries of the matrix, with the ninth fixed at 1. Multiplying u
// = (h0·x + h1·y + h2) / (h6·x + h7·y + 1) by its denominator gives one linear equation, and v
// gives another. They are summed into 8 × 8 normal equations, so memory doesn't grow with the
// number of pairs.
std::optional<Matrix3> ausgleich(std::span<const Punktpaar> paare) {
  double m[8][9] = {};  // [AᵀA | Aᵀb]
  auto zeile = [&](const double (&r)[8], double rechts) {
    for (int i = 0; i < 8; ++i) {
      for (int j = 0; j < 8; ++j) m[i][j] += r[i] * r[j];
      m[i][8] += r[i] * rechts;
    }
  };
  for (const auto& p : paare) {
    const double x = p.a.x, y = p.a.y, u = p.b.x, v = p.b.y;
    zeile({x, y, 1, 0, 0, 0, -x * u, -y * u}, u);
    zeile({0, 0, 0, x, y, 1, -x * v, -y * v}, v);
  }
  for (int s = 0; s < 8; ++s) {
    // Taking the largest remaining entry as pivot limits rounding errors. If even that is nearly
    // zero, the points don't determine a projection, as when all lie on one line.
    int pivot = s;
    for (int r = s + 1; r < 8; ++r)
      if (std::abs(m[r][s]) >= std::abs(m[pivot][s])) pivot = r;
    if (std::abs(m[pivot][s]) < 1e-9) return std::nullopt;
    if (pivot != s)
      for (int j = 0; j < 9; ++j) std::swap(m[s][j], m[pivot][j]);
    for (int r = s + 1; r < 8; ++r) {
      const double f = m[r][s] / m[s][s];
      for (int j = s; j < 9; ++j) m[r][j] -= f * m[s][j];
    }
  }
  double h[8];
  // After the elimination the last unknown stands alone, so the solution is built from the bottom
  // up.
  for (int s = 7; s >= 0; --s) {
    double rest = m[s][8];
    for (int j = s + 1; j < 8; ++j) rest -= m[s][j] * h[j];
    h[s] = rest / m[s][s];
  }
  return Matrix3{float(h[0]), float(h[1]), float(h[2]), float(h[3]), float(h[4]),
                 float(h[5]), float(h[6]), float(h[7]), 1.0f};
}

// Each of 300 rounds fits a projection to four random pairs and counts how many pairs agree; the
// first with the highest count wins. At least 25 must agree, or there is no result.
std::optional<Projektion> homographie(std::span<const Punktpaar> paare) {
  const std::size_t n = paare.size();
  if (n < MINDESTENS) return std::nullopt;
  std::uint64_t zustand = std::uint64_t(n) ^ 0x9E3779B97F4A7C15ull;
  std::optional<Projektion> beste;
  std::size_t beste_zahl = 0;
  for (int d = 0; d < DURCHGAENGE; ++d) {
    std::size_t i[4];
    for (int k = 0; k < 4; ++k) {
      for (;;) {
        i[k] = index_ziehen(zustand, n);
        // Draws again until the four indices differ; with at least 25 pairs this is always
        // possible.
        if (std::find(i, i + k, i[k]) == i + k) break;
      }
    }
    std::array<Punkt, 4> von, nach;
    for (int k = 0; k < 4; ++k) von[k] = paare[i[k]].a, nach[k] = paare[i[k]].b;
    const auto kandidat = Projektion::aus_vier(von, nach);
    if (!kandidat) continue;
    const std::size_t zahl = innere_zaehlen(*kandidat, paare, nullptr);
    if (!beste || zahl > beste_zahl) beste = kandidat, beste_zahl = zahl;
  }
  if (!beste || beste_zahl < MINDESTENS) return std::nullopt;
  std::vector<std::uint8_t> innen(n);
  innere_zaehlen(*beste, paare, &innen);
  std::vector<Punktpaar> auswahl;
  for (std::size_t k = 0; k < n; ++k)
    if (innen[k]) auswahl.push_back(paare[k]);
  // The winner rests on only four pairs, so all agreeing pairs are fitted together. If that fit
  // fails, the four-pair result is returned.
  if (const auto m = ausgleich(auswahl))
    if (const auto p = Projektion::aus(*m)) return p;
  return beste;
}

}  // namespace vesk::saal
