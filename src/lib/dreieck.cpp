#include "lib/dreieck.hpp"

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

constexpr int BITS = 22;

// The taps of one target position: the first source index and a fixed-point weight per tap.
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
    g.anfang[i] = von;
    g.laenge[i] = n;
    for (std::size_t x = 0; x < n; ++x) {
      const double w = summe != 0 ? k[x] / summe : 0;
      g.werte[i * g.anzahl + x] = std::int32_t(std::floor(w * double(1 << BITS) + 0.5));
    }
  }
  return g;
}

std::uint8_t runden(std::int64_t summe) {
  const std::int64_t v = (summe + (std::int64_t(1) << (BITS - 1))) >> BITS;
  return std::uint8_t(std::clamp<std::int64_t>(v, 0, 255));
}

// Resizes along the rows (`waagrecht`) or the columns.
std::vector<std::uint8_t> achse(std::span<const std::uint8_t> ein, std::size_t b, std::size_t h, std::size_t c,
                                std::size_t neu, bool waagrecht) {
  const Gewichte g = gewichte(waagrecht ? b : h, neu);
  const std::size_t ab = waagrecht ? neu : b, ah = waagrecht ? h : neu;
  std::vector<std::uint8_t> aus(ab * ah * c);
  for (std::size_t y = 0; y < ah; ++y)
    for (std::size_t x = 0; x < ab; ++x) {
      const std::size_t i = waagrecht ? x : y;
      const std::int32_t* w = &g.werte[i * g.anzahl];
      for (std::size_t k = 0; k < c; ++k) {
        std::int64_t summe = 0;
        for (std::size_t t = 0; t < g.laenge[i]; ++t) {
          const std::size_t s = g.anfang[i] + t;
          const std::size_t q = waagrecht ? (y * b + s) : (s * b + x);
          summe += std::int64_t(ein[q * c + k]) * w[t];
        }
        aus[(y * ab + x) * c + k] = runden(summe);
      }
    }
  return aus;
}

}  // namespace

std::vector<std::uint8_t> dreieck_skalieren(std::span<const std::uint8_t> pixel, std::size_t breite,
                                            std::size_t hoehe, std::size_t kanaele, std::size_t ziel_breite,
                                            std::size_t ziel_hoehe) {
  if (ziel_breite == 0 || ziel_hoehe == 0 || kanaele == 0) return {};
  if (breite == 0 || hoehe == 0 || pixel.size() < breite * hoehe * kanaele)
    return std::vector<std::uint8_t>(ziel_breite * ziel_hoehe * kanaele, 0);
  std::vector<std::uint8_t> bild(pixel.begin(), pixel.begin() + std::ptrdiff_t(breite * hoehe * kanaele));
  if (ziel_breite != breite) bild = achse(bild, breite, hoehe, kanaele, ziel_breite, true);
  if (ziel_hoehe != hoehe) bild = achse(bild, ziel_breite, hoehe, kanaele, ziel_hoehe, false);
  return bild;
}

}  // namespace vesk
