/*
 * Cuts a window into fixed-size tiles for the network, joins the outputs and blends the result
 * into the frame. `kasten_schaerfen` shows the required order: `summe_anfangen`, then
 * `kachel_fuellen`, the network and `kachel_addieren` for each tile, and `summe_teilen` once at
 * the end. Its planar floats are what `einmischen` expects as `scharf`. Filling and adding both
 * derive a tile's place from its number through `kachel_anfaenge`, so the two must keep the same
 * numbering.
 */
#include "nachschaerfen/fenster.hpp"

#include <algorithm>
#include <cmath>

namespace vesk::nachschaerfen {

namespace {

constexpr std::size_t FLAECHE = KACHEL * KACHEL;
// Equals the smallest overlap `kachel_anfaenge` leaves between neighbours, so a ramp does not
// reach beyond the area both tiles cover.
constexpr float UEBERLAPPUNG = 64.0f;

// Weight of row (or column) r of a tile: rising over 64 pixels unless it is the first tile,
// falling towards the tile's end unless it is the last.
float kachel_gewicht(std::size_t r, std::size_t laenge, bool erste, bool letzte) {
  // The half-pixel offset keeps the first weight above zero (0.5 / 64), and the falling side ends
  // at 1 / 64. Thus no pixel inside a tile has weight zero, and `summe_teilen` has something to
  // divide by.
  float w = erste ? 1.0f : std::min((float(r) + 0.5f) / UEBERLAPPUNG, 1.0f);
  if (!letzte) w = std::min(w, (float(laenge) - float(r)) / UEBERLAPPUNG);
  return std::clamp(w, 0.0f, 1.0f);
}

// Feather weight of row (or column) i of a window side: none on a side that lies on the border.
float rand_gewicht(std::size_t i, std::size_t anfang, std::size_t seite, std::size_t rahmen, float feder) {
  float w = 1.0f;
  // With a feather of 32 the first row of an inner side gets 0.5 / 32 and the last 1 / 32. Where
  // both ramps meet in a small window the lower one counts.
  if (anfang > 0) w = std::min((float(i) + 0.5f) / feder, 1.0f);
  if (anfang + seite < rahmen) w = std::min(w, (float(seite) - float(i)) / feder);
  return std::clamp(w, 0.0f, 1.0f);
}

// byte / 255 for every byte value, as the division gives it.
struct Durch255 {
  float wert[256];
  constexpr Durch255() : wert() {
    for (int i = 0; i < 256; ++i) wert[i] = float(i) / 255.0f;
  }
};
constexpr Durch255 DURCH_255;

}  // namespace

std::size_t kachel_zahl(const Kasten& k) { return kachel_anfaenge(k.breite).size() * kachel_anfaenge(k.hoehe).size(); }

void kachel_fuellen(std::span<const std::uint8_t> bild, std::size_t breite, const Kasten& k, std::size_t kachel,
                    std::span<float> ziel) {
  const auto xs = kachel_anfaenge(k.breite);
  // With three columns, tile 4 is column 4 % 3 = 1 and row 4 / 3 = 1.
  const std::size_t tx = xs[kachel % xs.size()], ty = kachel_anfaenge(k.hoehe)[kachel / xs.size()];
  const std::size_t wmin = std::min(k.breite, KACHEL), hmin = std::min(k.hoehe, KACHEL);
  for (std::size_t r = 0; r < KACHEL; ++r) {
    const std::size_t zeile = k.y + ty + std::min(r, hmin - 1);
    const std::uint8_t* quelle = bild.data() + (zeile * breite + k.x + tx) * 3;
    for (std::size_t kanal = 0; kanal < 3; ++kanal) {
      // The frame interleaves its channels while the network takes three separate planes, hence
      // the plane offset here and the step of 3 in the source.
      float* z = ziel.data() + kanal * FLAECHE + r * KACHEL;
      for (std::size_t c = 0; c < wmin; ++c) z[c] = DURCH_255.wert[quelle[c * 3 + kanal]];
      std::fill(z + wmin, z + KACHEL, z[wmin - 1]);  // a narrow window repeats its last column
    }
  }
}

void summe_anfangen(Fenstersumme& s, const Kasten& k) {
  s.kasten = k;
  // `assign` sets the size as well as the zeros, so a sum left over from a window of another size
  // cannot leak into this one.
  s.werte.assign(3 * k.breite * k.hoehe, 0.0f);
  s.gewichte.assign(k.breite * k.hoehe, 0.0f);
}

void kachel_addieren(Fenstersumme& s, std::size_t kachel, std::span<const float> aus) {
  const Kasten& k = s.kasten;
  const std::size_t flaeche = k.breite * k.hoehe;
  const auto xs = kachel_anfaenge(k.breite);
  const auto ys = kachel_anfaenge(k.hoehe);
  const std::size_t ix = kachel % xs.size(), iy = kachel / xs.size();
  const std::size_t tx = xs[ix], ty = ys[iy];
  // The loops stop at the window's real pixels, which drops whatever the network returned for the
  // padding.
  const std::size_t wmin = std::min(k.breite, KACHEL), hmin = std::min(k.hoehe, KACHEL);
  std::vector<float> wx(wmin), w(wmin);
  for (std::size_t c = 0; c < wmin; ++c) wx[c] = kachel_gewicht(c, wmin, ix == 0, ix + 1 == xs.size());
  for (std::size_t r = 0; r < hmin; ++r) {
    const float wy = kachel_gewicht(r, hmin, iy == 0, iy + 1 == ys.size());
    const std::size_t ziel = (ty + r) * k.breite + tx;
    // One set of weights serves the three channels and the weight sum; if they differed, the later
    // division would no longer give a mean.
    for (std::size_t c = 0; c < wmin; ++c) w[c] = wy * wx[c];
    for (std::size_t kanal = 0; kanal < 3; ++kanal) {
      // `__restrict` promises that the buffers do not overlap, so `aus` must not point into the
      // sum.
      float* __restrict z = s.werte.data() + kanal * flaeche + ziel;
      const float* __restrict o = aus.data() + kanal * FLAECHE + r * KACHEL;
      for (std::size_t c = 0; c < wmin; ++c) z[c] += w[c] * o[c];
    }
    float* __restrict g = s.gewichte.data() + ziel;
    for (std::size_t c = 0; c < wmin; ++c) g[c] += w[c];
  }
}

// Turns weighted sums into weighted means: 0.4 at weight 0.25 and 0.7 at weight 0.5 give 0.45 /
// 0.75 = 0.6. It changes `werte` in place, so a second call would divide again.
void summe_teilen(Fenstersumme& s) {
  const std::size_t flaeche = s.gewichte.size();
  for (std::size_t kanal = 0; kanal < 3; ++kanal)
    for (std::size_t i = 0; i < flaeche; ++i) s.werte[kanal * flaeche + i] /= std::max(s.gewichte[i], 1e-6f);
}

std::vector<float> kasten_schaerfen(Schaerfer& netz, std::span<const std::uint8_t> bild, std::size_t breite,
                                    const Kasten& k) {
  Fenstersumme summe;
  summe_anfangen(summe, k);
  std::vector<float> kachel(KACHEL_WERTE);
  for (std::size_t j = 0; j < kachel_zahl(k); ++j) {
    kachel_fuellen(bild, breite, k, j, kachel);
    kachel_addieren(summe, j, netz.rechnen(kachel));
  }
  summe_teilen(summe);
  // A member of a local object is not moved implicitly on return; without `std::move` the planes
  // would be copied.
  return std::move(summe.werte);
}

void einmischen(std::span<std::uint8_t> bild, std::size_t breite, std::size_t hoehe, const Kasten& k,
                std::span<const float> scharf, double staerke) {
  // The feather follows the shorter frame side: 32 pixels at 1080, 16 at 540. The minimum of 1
  // keeps the division in `rand_gewicht` sound.
  const auto feder = static_cast<float>(std::max(double(std::min(breite, hoehe)) * 32.0 / 1080.0, 1.0));
  const std::size_t flaeche = k.breite * k.hoehe;
  std::vector<float> wx(k.breite);
  for (std::size_t j = 0; j < k.breite; ++j) wx[j] = rand_gewicht(j, k.x, k.breite, breite, feder);
  const float st = static_cast<float>(staerke);
  for (std::size_t i = 0; i < k.hoehe; ++i) {
    const float wy = rand_gewicht(i, k.y, k.hoehe, hoehe, feder);
    std::uint8_t* zeile = bild.data() + ((k.y + i) * breite + k.x) * 3;
    for (std::size_t j = 0; j < k.breite; ++j) {
      const float w = wy * wx[j];
      if (!(w > 0.0f)) continue;
      const float a = w * st;
      std::uint8_t* p = zeile + j * 3;
      for (std::size_t kanal = 0; kanal < 3; ++kanal) {
        const float o = DURCH_255.wert[p[kanal]];
        // Steps from the old value towards the network's: 0.4 with a network value of 0.5, full
        // weight and strength 2 gives 0.6, stored as 153.
        float v = o + a * (scharf[kanal * flaeche + i * k.breite + j] - o);
        // The NaN test has to come first, because `std::clamp` lets NaN through and converting it
        // to a byte is undefined.
        v = std::isnan(v) ? o : std::clamp(v, 0.0f, 1.0f);  // a NaN of the network keeps the pixel
        p[kanal] = static_cast<std::uint8_t>(std::min(std::round(v * 255.0f), 255.0f));
      }
    }
  }
}

}  // namespace vesk::nachschaerfen
