/*
 * Turns a working frame and a list of zoom key points into the enlarged picture of an output
 * frame. blick interpolates the view for a frame number, ausschnitt makes a crop rectangle of it,
 * and wege_der_bilder picks the enlargement route or blend of routes for each frame of a run.
 * Werkstatt::auf_dem_weg resamples the crop (planar), may send it through the network tile by tile
 * (gekachelt) and brings the sums to the final size; nach_rgb packs an image into bytes. The steps
 * inside Werkstatt pass data on in member buffers, so their order matters and the returned span
 * points into such a buffer.
 */
#include "nah/weg.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace vesk::nah {

namespace {

constexpr int UEBERLAPPUNG = 48;
constexpr int KACHEL_SCHRITT = KACHEL - UEBERLAPPUNG;  // 208
// 48 overlapping input pixels become 4 · 48 = 192 output pixels, so this must change together with
// UEBERLAPPUNG.
constexpr double RAMPE = 192.0;                        // the overlap at ×4

Blick blick_von(const ZoomPunkt& p) { return {p.faktor, p.x, p.y}; }

// Keys cubic kernel, a = −0.5.
double keys(double x) {
  // x is a distance and must not be negative; gewichte passes an absolute value. The kernel is 1
  // at 0, and 0 at 1 and from 2 onwards.
  if (x < 1) return 1.5 * x * x * x - 2.5 * x * x + 1;
  if (x < 2) return -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2;
  return 0;
}

// Repeats the edge pixel for taps outside the axis. The signed type lets taps left of 0 arrive as
// negative numbers, and laenge must be at least 1 or the clamp bounds would cross.
std::int64_t klemmen(std::int64_t j, std::uint32_t laenge) {
  return std::clamp<std::int64_t>(j, 0, std::int64_t(laenge) - 1);
}

// Half-open range [r0, r1) of source rows that the vertical taps touch.
struct Zeilen {
  std::size_t r0 = 0;
  std::size_t r1 = 0;
};

using Tabelle = Werkstatt::Tabelle;

Tabelle flach(const Achse& achse) {
  Tabelle t;
  // beginn gets one entry more than there are outputs, so that beginn[a + 1] is also valid for the
  // last one.
  t.beginn.assign(1, 0);
  for (const auto& a : achse) {
    t.erster.push_back(a.erster);
    t.g.insert(t.g.end(), a.gewichte.begin(), a.gewichte.end());
    t.beginn.push_back(std::uint32_t(t.g.size()));
  }
  return t;
}

// The weights of one axis, computed again only for other arguments.
const Tabelle& tabelle(Tabelle& t, double versatz, double massstab, std::uint32_t laenge, std::uint32_t anzahl) {
  // The doubles are compared exactly: a standing view reuses its table, while the smallest
  // movement of the crop computes it anew.
  if (t.gueltig && t.versatz == versatz && t.massstab == massstab && t.laenge == laenge && t.anzahl == anzahl) return t;
  // The assignment replaces the whole table, arguments included, so these are filled in afterwards
  // and gueltig comes last.
  t = flach(gewichte(versatz, massstab, laenge, anzahl));
  t.versatz = versatz;
  t.massstab = massstab;
  t.laenge = laenge;
  t.anzahl = anzahl;
  t.gueltig = true;
  return t;
}

// Limits the horizontal pass to the rows the crop needs. Both ends are searched over all outputs,
// and an axis without outputs gives the empty range.
Zeilen zeilen_von(const Tabelle& ty, std::uint32_t hoehe) {
  if (ty.erster.empty()) return {};
  std::size_t r0 = ty.erster.front(), r1 = 0;
  for (std::size_t a = 0; a < ty.erster.size(); ++a) {
    r0 = std::min<std::size_t>(r0, ty.erster[a]);
    r1 = std::max<std::size_t>(r1, ty.erster[a] + (ty.beginn[a + 1] - ty.beginn[a]));
  }
  return {r0, std::min<std::size_t>(hoehe, r1)};
}

// One source row of `kanaele` interleaved channels resampled along x. The row comes in as floats,
// each output value is Σ g·p over its taps in tap order, starting from 0.
template <int kanaele>
void waagrecht(const float* zeile, const Tabelle& tx, float* aus) {
  const std::size_t tw = tx.erster.size();
  for (std::size_t a = 0; a < tw; ++a) {
    float s[kanaele] = {};
    const float* p = zeile + std::size_t(tx.erster[a]) * kanaele;
    for (std::uint32_t t = tx.beginn[a]; t < tx.beginn[a + 1]; ++t, p += kanaele) {
      const float g = tx.g[t];
      for (int c = 0; c < kanaele; ++c) s[c] += g * p[c];
    }
    for (int c = 0; c < kanaele; ++c) aus[a * kanaele + c] = s[c];
  }
}

// Output row y along the vertical taps: Σ g·row over its taps in tap order, starting from 0,
// element by element across the row (`n` values a row, first stored row `r0`).
void senkrecht(const Tabelle& ty, std::size_t y, const float* zwischen, std::size_t n, std::size_t r0, float* aus) {
  std::fill(aus, aus + n, 0.0f);
  for (std::uint32_t t = ty.beginn[y]; t < ty.beginn[y + 1]; ++t) {
    const float g = ty.g[t];
    // zwischen starts at source row r0, not at row 0, so r0 is taken off the tap's source row.
    const float* __restrict q = zwischen + (ty.erster[y] + (t - ty.beginn[y]) - r0) * n;
    float* __restrict z = aus;
    for (std::size_t w = 0; w < n; ++w) z[w] += g * q[w];
  }
}

// The horizontal pass over the rows [r0, r1) of an 8-bit image into `zwischen`.
template <int kanaele, class Puffer>
void alle_zeilen(std::span<const std::uint8_t> bild, std::uint32_t breite, const Tabelle& tx, Zeilen z,
                 std::vector<float>& zeile, Puffer& zwischen) {
  const std::size_t n = std::size_t(breite) * kanaele, tw = tx.erster.size() * kanaele;
  zeile.resize(n);
  zwischen.resize((z.r1 - z.r0) * tw);
  for (std::size_t r = z.r0; r < z.r1; ++r) {
    const std::uint8_t* quelle = bild.data() + r * n;
    for (std::size_t i = 0; i < n; ++i) zeile[i] = float(quelle[i]);
    waagrecht<kanaele>(zeile.data(), tx, zwischen.data() + (r - z.r0) * tw);
  }
}

// Blend weight of a tile's output pixel: it rises over the first 192 pixels and falls over the
// last 192, except at the image's own edges. Where two tiles overlap by exactly 192, pixel p gets
// (p + 0.5) / 192 from one and (192 − p) / 192 from the other, together 192.5 / 192 and not 1,
// which is why the sums are divided by the weight plane later. The floor of 0.001 keeps that
// divisor above zero.
float rampe(std::size_t pos, bool erste, bool letzte) {
  double w = erste ? 1.0 : std::min((double(pos) + 0.5) / RAMPE, 1.0);
  if (!letzte) w = std::min(w, (KACHEL_GROSS - double(pos)) / RAMPE);
  return float(std::max(w, 0.001));
}

}  // namespace

void* gross_holen(std::size_t bytes) {
  constexpr std::size_t SEITE = std::size_t(2) << 20;
  // aligned_alloc wants a size that is a multiple of the alignment, so 3,000,000 bytes become
  // 4,194,304; a request for 0 bytes still gets one full unit.
  const std::size_t rund = (std::max<std::size_t>(bytes, 1) + SEITE - 1) / SEITE * SEITE;
  void* p = std::aligned_alloc(SEITE, rund);
  if (p == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  (void)::madvise(p, rund, MADV_HUGEPAGE);
#endif
  return p;
}

// Key times are rounded to whole frames first. At 30 frames per second, keys at 1 s and 2 s lie on
// frames 30 and 60, so frame 45 has u = 0.5 and a zoom from 1 to 2 stands at 1.5. Before the first
// key its view holds, from the last key on the last one's, and without keys the default view of
// the whole frame.
Blick blick(const std::vector<ZoomPunkt>& punkte, std::size_t i, double rate) {
  if (punkte.empty()) return {};
  const double bild = double(i);
  if (std::round(rate * punkte.front().t) > bild || punkte.size() == 1) return blick_von(punkte.front());
  for (std::size_t k = 0; k + 1 < punkte.size(); ++k) {
    const double a = std::round(rate * punkte[k].t), b = std::round(rate * punkte[k + 1].t);
    // Two keys on the same frame make an empty segment; skipping it avoids dividing by zero and
    // turns the pair into a jump to the later key.
    if (!(a < b) || !(bild < b)) continue;
    const double u = (bild - a) / (b - a);
    const auto& p = punkte[k];
    const auto& q = punkte[k + 1];
    return {p.faktor + u * (q.faktor - p.faktor), p.x + u * (q.x - p.x), p.y + u * (q.y - p.y)};
  }
  return blick_von(punkte.back());
}

Rechteck ausschnitt(const Blick& b, double breite, double hoehe) {
  // std::max would pass a NaN on, so it is caught first. A factor of at least 1 keeps the crop no
  // larger than the frame, which the clamp bounds below rely on.
  const double z = std::isnan(b.faktor) ? 1.0 : std::max(b.faktor, 1.0);
  Rechteck r;
  r.breite = breite / z;
  r.hoehe = hoehe / z;
  // Moves the crop back inside the frame instead of shrinking it: at width 1920, zoom 2 and x =
  // 0.9 the left edge would be 1728 − 480 = 1248 and becomes 960.
  r.x0 = std::clamp(b.x * breite - r.breite / 2, 0.0, breite - r.breite);
  r.y0 = std::clamp(b.y * hoehe - r.hoehe / 2, 0.0, hoehe - r.hoehe);
  return r;
}

std::vector<Wege> wege_der_bilder(const std::vector<ZoomPunkt>& punkte, std::size_t n, std::uint32_t arbeits_breite,
                                  std::uint32_t W, std::uint32_t H, double rate) {
  // The network routes work at a quarter or half of the output size, so they are open only when
  // both sides divide evenly.
  const bool vier = W % 4 == 0 && H % 4 == 0;
  const bool zwei = W % 2 == 0 && H % 2 == 0;
  std::vector<int> weg(n, 1);
  for (std::size_t i = 0; i < n; ++i) {
    const double z = punkte.empty() ? 1.0 : blick(punkte, i, rate).faktor;
    // Output pixels per working pixel inside the crop; a zoom below 1 counts as 1, as in
    // ausschnitt.
    const double f = std::max(z, 1.0) * W / std::max<double>(arbeits_breite, 1);
    if (i == 0) {
      // The first frame has no predecessor to hold on to. With the factor 1.05 it enters route 4
      // from about f = 3.5, which lies between the limits for entering and leaving used below.
      const double g = f * 1.05;
      weg[0] = vier && g >= 3.6750000000000003 ? 4 : zwei && g >= 1.8375000000000001 ? 2 : 1;
      continue;
    }
    // Each choice depends on the frame before, so the frames must be decided in order. Route 4 is
    // entered at 3.675 but left only below 3.333: at f = 3.4 a frame after route 4 stays there,
    // while one after route 2 stays on 2. This keeps a zoom hovering near a limit from switching
    // back and forth.
    const int p = weg[i - 1];
    const double grenze4 = p == 4 ? 3.333333333333333 : 3.6750000000000003;
    const double grenze2 = p == 2 || p == 4 ? 1.6666666666666665 : 1.8375000000000001;
    weg[i] = vier && f >= grenze4 ? 4 : zwei && f >= grenze2 ? 2 : 1;
  }
  std::vector<Wege> wege(n);
  for (std::size_t i = 0; i < n; ++i) {
    float w[3] = {0, 0, 0};
    for (int k = 0; k < 8; ++k) {
      // The window covers frames i − 4 to i + 3, with the first or last frame repeated at the
      // ends. If the route changes from 1 to 2 at frame 10, frame 7 has 1/8 of route 2, frame 10
      // has 4/8, and frame 14 is the first with route 2 alone.
      const auto j = std::size_t(std::clamp<std::int64_t>(std::int64_t(i) + k - 4, 0, std::int64_t(n) - 1));
      w[weg[j] == 1 ? 0 : weg[j] == 2 ? 1 : 2] += 1.0f / 8;
    }
    constexpr int NAMEN[3] = {1, 2, 4};
    for (int k = 0; k < 3; ++k)
      if (w[k] > 0.0001f) wege[i].push_back({NAMEN[k], w[k]});
  }
  return wege;
}

Achse gewichte(double versatz, double massstab, std::uint32_t laenge, std::uint32_t anzahl) {
  // When the crop is reduced, the kernel is stretched by the scale so that every source pixel
  // under an output pixel counts; when it is enlarged, the kernel keeps its width of two pixels to
  // each side.
  const double k = std::max(massstab, 1.0);
  const double r = 2 * k;
  Achse achse(anzahl);
  std::vector<double> roh;
  for (std::uint32_t a = 0; a < anzahl; ++a) {
    // Centre of output pixel a in source indices, where index j stands for the middle of pixel j.
    // For versatz 0 and massstab 0.5, output 0 lies at −0.25.
    const double c = versatz + (a + 0.5) * massstab - 0.5;
    // j0 and j1 are the outermost integers strictly inside c ± r. For c = −0.25 and r = 2 they are
    // −2 and 1.
    const auto j0 = std::int64_t(std::floor(c - r)) + 1;
    const auto j1 = std::int64_t(std::ceil(c + r)) - 1;
    roh.clear();
    double summe = 0;
    for (std::int64_t j = j0; j <= j1; ++j) {
      roh.push_back(keys(std::fabs(double(j) - c) / k));
      summe += roh.back();
    }
    // Makes the weights sum to 1, so a plain area keeps its brightness; a sum near zero is left
    // undivided.
    if (std::fabs(summe) > 1e-12)
      for (auto& w : roh) w /= summe;
    auto& eintrag = achse[a];
    eintrag.erster = std::uint32_t(klemmen(j0, laenge));
    for (std::int64_t j = j0; j <= j1; ++j) {
      // Taps beyond the edge fall on the same position and add up there. In the example above,
      // taps −2, −1 and 0 merge into index 0 with about 1.070, and tap 1 keeps about −0.070.
      const auto pos = std::size_t(klemmen(j, laenge) - eintrag.erster);
      if (pos >= eintrag.gewichte.size()) eintrag.gewichte.resize(pos + 1, 0.0f);
      eintrag.gewichte[pos] += float(roh[std::size_t(j - j0)]);
    }
  }
  return achse;
}

std::vector<float> ausschnitt_holen(std::span<const std::uint8_t> bild, std::uint32_t breite, std::uint32_t hoehe,
                                    const Achse& tx, const Achse& ty) {
  const Tabelle fx = flach(tx), fy = flach(ty);
  const std::size_t n = tx.size() * 3;
  const Zeilen z = zeilen_von(fy, hoehe);
  std::vector<float> zeile, zwischen;
  alle_zeilen<3>(bild, breite, fx, z, zeile, zwischen);
  std::vector<float> ergebnis(n * ty.size());
  for (std::size_t y = 0; y < ty.size(); ++y) senkrecht(fy, y, zwischen.data(), n, z.r0, ergebnis.data() + y * n);
  return ergebnis;
}

std::vector<std::uint8_t> grau_ausschnitt(std::span<const std::uint8_t> ebene, std::uint32_t breite,
                                          std::uint32_t hoehe, const Achse& tx, const Achse& ty) {
  const Tabelle fx = flach(tx), fy = flach(ty);
  const std::size_t tw = tx.size();
  const Zeilen z = zeilen_von(fy, hoehe);
  std::vector<float> zeile, zwischen, summe(tw);
  alle_zeilen<1>(ebene, breite, fx, z, zeile, zwischen);
  std::vector<std::uint8_t> aus(tw * ty.size());
  for (std::size_t y = 0; y < ty.size(); ++y) {
    senkrecht(fy, y, zwischen.data(), tw, z.r0, summe.data());
    // The kernel's negative weights can push a sum below 0 or above 255, so it is clamped before
    // the conversion to a byte.
    for (std::size_t a = 0; a < tw; ++a) aus[y * tw + a] = std::uint8_t(std::clamp(std::round(summe[a]), 0.0f, 255.0f));
  }
  return aus;
}

std::vector<std::uint32_t> kachel_anfaenge(std::uint32_t s) {
  if (s <= KACHEL) return {0};
  // Rounds (s − 48) / 208 up. For s = 480 that gives 3 tiles at 0, 208 and 224: the last one is
  // set flush with the end and overlaps more, so that no tile reaches past the axis.
  const std::uint32_t n = (s - UEBERLAPPUNG + KACHEL_SCHRITT - 1) / KACHEL_SCHRITT;
  std::vector<std::uint32_t> anfaenge;
  for (std::uint32_t i = 0; i + 1 < n; ++i) anfaenge.push_back(i * KACHEL_SCHRITT);
  anfaenge.push_back(s - KACHEL);
  return anfaenge;
}

namespace {

// Blend weights of the tiles starting at `anfaenge` along an axis of `s` pixels at ×4: per tile its
// ramp over the tile's output pixels.
std::vector<std::vector<float>> rampen(const std::vector<std::uint32_t>& anfaenge, std::uint32_t s) {
  std::vector<std::vector<float>> aus(anfaenge.size());
  for (std::size_t i = 0; i < anfaenge.size(); ++i) {
    // Only an axis shorter than a tile gives a shorter ramp; it then has a single tile, whose
    // weights are all 1.
    const std::size_t laenge = 4 * std::min<std::size_t>(KACHEL, s - anfaenge[i]);
    for (std::size_t pos = 0; pos < laenge; ++pos) aus[i].push_back(rampe(pos, i == 0, i + 1 == anfaenge.size()));
  }
  return aus;
}

}  // namespace

// The crop at tw×th as planar floats 0…1.
std::span<const float> Werkstatt::planar(std::span<const std::uint8_t> bild, std::uint32_t breite, std::uint32_t hoehe,
                                         const Rechteck& r, std::uint32_t tw, std::uint32_t th) {
  // The scale is source pixels per output pixel. tx_ and ty_ remember their last arguments
  // separately, so a crop moving along one axis recomputes only that axis.
  const Tabelle& ax = tabelle(tx_, r.x0, r.breite / tw, breite, tw);
  const Tabelle& ay = tabelle(ty_, r.y0, r.hoehe / th, hoehe, th);
  const Zeilen z = zeilen_von(ay, hoehe);
  alle_zeilen<3>(bild, breite, ax, z, zeile_, zwischen_);
  const std::size_t ebene = std::size_t(tw) * th, n = std::size_t(tw) * 3;
  reihe_.resize(n);
  planar_.resize(ebene * 3);
  for (std::size_t y = 0; y < th; ++y) {
    senkrecht(ay, y, zwischen_.data(), n, z.r0, reihe_.data());
    for (std::size_t c = 0; c < 3; ++c) {
      float* ziel = planar_.data() + c * ebene + y * tw;
      // Resampling can overshoot the 0…255 range, so the values are clamped after scaling to 0…1.
      for (std::size_t x = 0; x < tw; ++x) ziel[x] = std::clamp(reihe_[x * 3 + c] / 255.0f, 0.0f, 1.0f);
    }
  }
  return planar_;
}

// Tiles of the planar tw×th image through the network, summed with their blend weights into a
// (4·tw)×(4·th) image; dividing by `gewicht_` gives the blended image.
std::span<const float> Werkstatt::gekachelt(Hochzieher& netz, std::uint32_t tw, std::uint32_t th) {
  // The picture is read from planar_, so planar must have run just before with the same tw and th.
  const std::size_t gw = std::size_t(tw) * 4, gh = std::size_t(th) * 4, ebene = gw * gh;
  const std::size_t klein = std::size_t(tw) * th;
  const auto xs = kachel_anfaenge(tw), ys = kachel_anfaenge(th);
  const auto wx = rampen(xs, tw), wy = rampen(ys, th);
  // Each pixel's weight sum depends on the size alone: summed once, in the tiles' order.
  const std::uint64_t masse = (std::uint64_t(tw) << 32) | th;
  // Width and height share one 64-bit key, so 480×270 and 270×480 differ although their planes are
  // equally large.
  if (gewicht_masse_ != masse || gewicht_.size() != ebene) {
    gewicht_.assign(ebene, 0.0f);
    for (std::size_t iy = 0; iy < ys.size(); ++iy)
      for (std::size_t ix = 0; ix < xs.size(); ++ix)
        for (std::size_t r = 0; r < wy[iy].size(); ++r) {
          float* g = gewicht_.data() + (4 * std::size_t(ys[iy]) + r) * gw + 4 * std::size_t(xs[ix]);
          for (std::size_t q = 0; q < wx[ix].size(); ++q) g[q] += wy[iy][r] * wx[ix][q];
        }
    gewicht_masse_ = masse;
  }
  // No plane of zeros each frame: a tile sets the pixels no earlier tile reached (0 + x is x) and
  // adds to the rest. Tile rows cover the whole width, so the rows below the previous tile row's
  // end are new, and in them the columns right of the previous tile's end.
  summe_.resize(ebene * 3);
  ein_.resize(KACHEL_WERTE);
  for (std::size_t iy = 0; iy < ys.size(); ++iy) {
    const std::uint32_t ty = ys[iy];
    for (std::size_t ix = 0; ix < xs.size(); ++ix) {
      const std::uint32_t tx = xs[ix];
      for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t r = 0; r < KACHEL; ++r) {
          // The network gets a full tile each time: past the image's edge the last row and column
          // repeat. The output of that padding is not used, because the ramps end with the image.
          const float* quelle = planar_.data() + c * klein + std::min<std::size_t>(ty + r, th - 1) * tw;
          float* ziel = ein_.data() + (c * KACHEL + r) * KACHEL;
          for (std::size_t q = 0; q < KACHEL; ++q) ziel[q] = quelle[std::min<std::size_t>(tx + q, tw - 1)];
        }
      netz.rechnen(ein_, aus_);
      // First row of this tile below the previous tile row. For starts 0 and 208 it is 0 + 1024 −
      // 832 = 192; the columns below work alike.
      const std::size_t neue_zeilen_ab = iy == 0 ? 0 : 4 * std::size_t(ys[iy - 1]) + wy[iy - 1].size() - 4 * std::size_t(ty);
      const std::size_t neue_spalten_ab =
          ix == 0 ? 0 : 4 * std::size_t(xs[ix - 1]) + wx[ix - 1].size() - 4 * std::size_t(tx);
      const std::size_t spalten = wx[ix].size();
      for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t r = 0; r < wy[iy].size(); ++r) {
          float* __restrict s = summe_.data() + c * ebene + (4 * std::size_t(ty) + r) * gw + 4 * std::size_t(tx);
          const float* __restrict a = aus_.data() + (c * KACHEL_GROSS + r) * KACHEL_GROSS;
          const float* __restrict w = wx[ix].data();
          const float zeile = wy[iy][r];
          const std::size_t setzen_ab = r < neue_zeilen_ab ? spalten : std::min(neue_spalten_ab, spalten);
          for (std::size_t q = 0; q < setzen_ab; ++q) s[q] += (zeile * w[q]) * a[q];
          for (std::size_t q = setzen_ab; q < spalten; ++q) s[q] = (zeile * w[q]) * a[q];
        }
    }
  }
  return summe_;
}

std::span<const float> Werkstatt::auf_dem_weg(Hochzieher* netz, std::span<const std::uint8_t> bild,
                                              std::uint32_t breite, std::uint32_t hoehe, const Rechteck& r, int weg,
                                              std::uint32_t W, std::uint32_t H) {
  // Without a network the caller gets this reduced size back, not W×H, when weg is above 1.
  const std::uint32_t tw = W / std::uint32_t(weg), th = H / std::uint32_t(weg);
  const auto flach = planar(bild, breite, hoehe, r, tw, th);
  if (weg == 1 || netz == nullptr) return flach;
  const auto summe = gekachelt(*netz, tw, th);
  const float* g = gewicht_.data();
  if (weg == 4) {
    for (std::size_t c = 0; c < 3; ++c) {
      // Divides in place: the next network frame sets every sum anew, so nothing of this one has
      // to be kept.
      float* __restrict s = summe_.data() + c * summe.size() / 3;
      for (std::size_t p = 0; p < summe.size() / 3; ++p) s[p] /= g[p];
    }
    return summe_;
  }
  // The blended 2W×2H image, reduced by its 2×2 means as it is divided.
  const std::size_t gw = 2 * std::size_t(W), ebene_g = gw * 2 * H, ebene = std::size_t(W) * H;
  halb_.resize(ebene * 3);
  for (std::size_t c = 0; c < 3; ++c)
    for (std::size_t y = 0; y < H; ++y) {
      const std::size_t o = 2 * y * gw;
      const float* p = summe.data() + c * ebene_g + o;
      const float* q = g + o;
      float* ziel = halb_.data() + c * ebene + y * W;
      // p and q step through the sums and their weights together, two columns at a time; the index
      // gw reaches the row below. Each of the four pixels is divided by its own weight before the
      // mean is taken.
      for (std::size_t x = 0; x < W; ++x, p += 2, q += 2)
        ziel[x] = 0.25f * (p[0] / q[0] + p[1] / q[1] + p[gw] / q[gw] + p[gw + 1] / q[gw + 1]);
    }
  return halb_;
}

std::vector<float> auf_dem_weg(Hochzieher* netz, std::span<const std::uint8_t> bild, std::uint32_t breite,
                               std::uint32_t hoehe, const Rechteck& r, int weg, std::uint32_t W, std::uint32_t H) {
  Werkstatt werkstatt;
  const auto bild_ = werkstatt.auf_dem_weg(netz, bild, breite, hoehe, r, weg, W, H);
  // Copied out because the span points into the local werkstatt, which ends with this function.
  return {bild_.begin(), bild_.end()};
}

// planar must hold 3·W·H values and ziel as many bytes. Adding 0.5 before cutting off rounds to
// the nearest step: 0.5 gives 127.5 + 0.5 = 128.
void nach_rgb(std::span<const float> planar, std::uint32_t W, std::uint32_t H, std::span<std::uint8_t> ziel) {
  const std::size_t ebene = std::size_t(W) * H;
  const float* ebenen[3] = {planar.data(), planar.data() + ebene, planar.data() + 2 * ebene};
  std::uint8_t* z = ziel.data();
  for (std::size_t p = 0; p < ebene; ++p)
    for (std::size_t c = 0; c < 3; ++c, ++z) {
      const float v = ebenen[c][p];
      const float k = v > 0 ? std::min(v, 1.0f) : 0.0f;  // NaN → 0
      *z = std::uint8_t(std::min(int(k * 255 + 0.5f), 255));
    }
}

}  // namespace vesk::nah
