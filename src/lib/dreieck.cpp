#include "lib/dreieck.hpp"

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

constexpr int BITS = 22;

// The taps of one target position: the first source index and a fixed-point weight per tap.
// The weights are not negative and sum to about 1 << BITS, so a sum of 8-bit values times them,
// plus the rounding half, stays below 2^31.
struct Gewichte {
  std::size_t anzahl = 0;               // taps per target position (the widest)
  std::vector<std::size_t> anfang;      // per target position
  std::vector<std::size_t> laenge;      // per target position
  std::vector<std::int32_t> werte;      // anzahl per target position
};

double dreieck(double x) {
  x = std::abs(x);
  return x < 1.0 ? 1.0 - x : 0.0;
}

Gewichte gewichte(std::size_t ein, std::size_t aus) {
  const double skala = double(ein) / double(aus);
  const double breite = std::max(skala, 1.0);  // the filter's stretch
  const double traeger = breite;               // the triangle reaches 1 pixel, stretched
  Gewichte g;
  g.anzahl = std::size_t(std::ceil(traeger)) * 2 + 1;
  g.anfang.resize(aus);
  g.laenge.resize(aus);
  g.werte.assign(aus * g.anzahl, 0);
  std::vector<double> k(g.anzahl);
  for (std::size_t i = 0; i < aus; ++i) {
    const double mitte = (double(i) + 0.5) * skala;
    const auto von = std::size_t(std::max(0.0, std::trunc(mitte - traeger + 0.5)));
    const auto bis = std::min(ein, std::size_t(std::max(0.0, std::trunc(mitte + traeger + 0.5))));
    const std::size_t n = std::min(bis > von ? bis - von : 0, g.anzahl);
    double summe = 0;
    for (std::size_t x = 0; x < n; ++x) {
      k[x] = dreieck((double(x + von) - mitte + 0.5) / breite);
      summe += k[x];
    }
    std::int32_t* w = &g.werte[i * g.anzahl];
    for (std::size_t x = 0; x < n; ++x) {
      const double anteil = summe != 0 ? k[x] / summe : 0;
      w[x] = std::int32_t(std::floor(anteil * double(1 << BITS) + 0.5));
    }
    // Taps of weight 0 at either end add nothing: left out.
    std::size_t a = 0, e = n;
    while (e > 0 && w[e - 1] == 0) --e;
    while (a < e && w[a] == 0) ++a;
    std::copy(w + a, w + e, w);
    std::fill(w + (e - a), w + g.anzahl, 0);
    g.anfang[i] = von + a;
    g.laenge[i] = e - a;
  }
  return g;
}

std::uint8_t runden(std::int32_t summe) {
  const std::int32_t v = (summe + (std::int32_t(1) << (BITS - 1))) >> BITS;
  return std::uint8_t(std::clamp<std::int32_t>(v, 0, 255));
}

// Along the rows: `h` rows of `b` pixels of C bytes to rows of `neu` pixels.
template <std::size_t C>
void waagrecht_fest(const std::uint8_t* ein, std::size_t b, std::size_t h, std::size_t neu, const Gewichte& g,
                    std::uint8_t* aus) {
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* zeile = ein + y * b * C;
    std::uint8_t* ziel = aus + y * neu * C;
    for (std::size_t x = 0; x < neu; ++x) {
      const std::int32_t* w = &g.werte[x * g.anzahl];
      const std::uint8_t* q = zeile + g.anfang[x] * C;
      std::int32_t summe[C] = {};
      for (std::size_t t = 0; t < g.laenge[x]; ++t)
        for (std::size_t k = 0; k < C; ++k) summe[k] += std::int32_t(q[t * C + k]) * w[t];
      for (std::size_t k = 0; k < C; ++k) ziel[x * C + k] = runden(summe[k]);
    }
  }
}

void waagrecht(const std::uint8_t* ein, std::size_t b, std::size_t h, std::size_t c, std::size_t neu,
               std::uint8_t* aus) {
  const Gewichte g = gewichte(b, neu);
  switch (c) {
    case 1: return waagrecht_fest<1>(ein, b, h, neu, g, aus);
    case 3: return waagrecht_fest<3>(ein, b, h, neu, g, aus);
    case 4: return waagrecht_fest<4>(ein, b, h, neu, g, aus);
    default: break;
  }
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < neu; ++x) {
      const std::int32_t* w = &g.werte[x * g.anzahl];
      for (std::size_t k = 0; k < c; ++k) {
        std::int32_t summe = 0;
        for (std::size_t t = 0; t < g.laenge[x]; ++t) summe += std::int32_t(ein[(y * b + g.anfang[x] + t) * c + k]) * w[t];
        aus[(y * neu + x) * c + k] = runden(summe);
      }
    }
}

// Along the columns: `h` rows of `zeile` bytes to `neu` rows, one whole row of sums at a time.
void senkrecht(const std::uint8_t* ein, std::size_t zeile, std::size_t h, std::size_t neu, std::uint8_t* aus) {
  const Gewichte g = gewichte(h, neu);
  std::vector<std::int32_t> summe(zeile);
  for (std::size_t y = 0; y < neu; ++y) {
    std::fill(summe.begin(), summe.end(), 0);
    const std::int32_t* w = &g.werte[y * g.anzahl];
    for (std::size_t t = 0; t < g.laenge[y]; ++t) {
      const std::uint8_t* q = ein + (g.anfang[y] + t) * zeile;
      const std::int32_t gewicht = w[t];
      std::int32_t* s = summe.data();
      for (std::size_t i = 0; i < zeile; ++i) s[i] += std::int32_t(q[i]) * gewicht;
    }
    std::uint8_t* ziel = aus + y * zeile;
    for (std::size_t i = 0; i < zeile; ++i) ziel[i] = runden(summe[i]);
  }
}

}  // namespace

std::vector<std::uint8_t> dreieck_skalieren(std::span<const std::uint8_t> pixel, std::size_t breite,
                                            std::size_t hoehe, std::size_t kanaele, std::size_t ziel_breite,
                                            std::size_t ziel_hoehe) {
  if (ziel_breite == 0 || ziel_hoehe == 0 || kanaele == 0) return {};
  if (breite == 0 || hoehe == 0 || pixel.size() < breite * hoehe * kanaele)
    return std::vector<std::uint8_t>(ziel_breite * ziel_hoehe * kanaele, 0);
  std::vector<std::uint8_t> zwischen;
  const std::uint8_t* ein = pixel.data();
  if (ziel_breite != breite) {
    zwischen.resize(ziel_breite * hoehe * kanaele);
    waagrecht(ein, breite, hoehe, kanaele, ziel_breite, zwischen.data());
    ein = zwischen.data();
  }
  if (ziel_hoehe == hoehe) {
    if (!zwischen.empty()) return zwischen;
    return std::vector<std::uint8_t>(ein, ein + breite * hoehe * kanaele);
  }
  std::vector<std::uint8_t> aus(ziel_breite * ziel_hoehe * kanaele);
  senkrecht(ein, ziel_breite * kanaele, hoehe, ziel_hoehe, aus.data());
  return aus;
}

}  // namespace vesk
