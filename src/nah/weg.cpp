#include "nah/weg.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

namespace vesk::nah {

namespace {

constexpr int UEBERLAPPUNG = 48;
constexpr int KACHEL_SCHRITT = KACHEL - UEBERLAPPUNG;  // 208
constexpr double RAMPE = 192.0;                        // the overlap at ×4

Blick blick_von(const ZoomPunkt& p) { return {p.faktor, p.x, p.y}; }

// Keys cubic kernel, a = −0.5.
double keys(double x) {
  if (x < 1) return 1.5 * x * x * x - 2.5 * x * x + 1;
  if (x < 2) return -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2;
  return 0;
}

std::int64_t klemmen(std::int64_t j, std::uint32_t laenge) {
  return std::clamp<std::int64_t>(j, 0, std::int64_t(laenge) - 1);
}

// Runs `arbeit(von, bis)` over [0, zeilen) in chunks, one scoped thread per chunk.
template <class F>
void verteilt(std::size_t zeilen, F&& arbeit) {
  const unsigned hw = std::thread::hardware_concurrency();
  const std::size_t t = std::min<std::size_t>(hw == 0 ? 4 : hw, 8);
  const std::size_t stueck = std::max<std::size_t>((zeilen + t - 1) / t, 1);
  std::vector<std::jthread> faeden;
  for (std::size_t von = 0; von < zeilen; von += stueck)
    faeden.emplace_back([&arbeit, von, bis = std::min(zeilen, von + stueck)] { arbeit(von, bis); });
}

struct Zeilen {
  std::size_t r0 = 0;
  std::size_t r1 = 0;
};

Zeilen zeilen_von(const Achse& ty, std::uint32_t hoehe) {
  if (ty.empty()) return {};
  std::size_t r0 = ty.front().erster, r1 = 0;
  for (const auto& a : ty) {
    r0 = std::min<std::size_t>(r0, a.erster);
    r1 = std::max<std::size_t>(r1, a.erster + a.gewichte.size());
  }
  return {r0, std::min<std::size_t>(hoehe, r1)};
}

// Weighted sum of one output value along the vertical taps, reading rows of `zwischen`
// (`breite_z` values per row, first row `r0`).
float senkrecht(const Abgriff& a, const std::vector<float>& zwischen, std::size_t breite_z, std::size_t r0,
                std::size_t spalte) {
  float s = 0;
  for (std::size_t t = 0; t < a.gewichte.size(); ++t) s += a.gewichte[t] * zwischen[(a.erster + t - r0) * breite_z + spalte];
  return s;
}

float rampe(std::size_t pos, bool erste, bool letzte) {
  double w = erste ? 1.0 : std::min((double(pos) + 0.5) / RAMPE, 1.0);
  if (!letzte) w = std::min(w, (KACHEL_GROSS - double(pos)) / RAMPE);
  return float(std::max(w, 0.001));
}

}  // namespace

Blick blick(const std::vector<ZoomPunkt>& punkte, std::size_t i, double rate) {
  if (punkte.empty()) return {};
  const double bild = double(i);
  if (std::round(rate * punkte.front().t) > bild || punkte.size() == 1) return blick_von(punkte.front());
  for (std::size_t k = 0; k + 1 < punkte.size(); ++k) {
    const double a = std::round(rate * punkte[k].t), b = std::round(rate * punkte[k + 1].t);
    if (!(a < b) || !(bild < b)) continue;
    const double u = (bild - a) / (b - a);
    const auto& p = punkte[k];
    const auto& q = punkte[k + 1];
    return {p.faktor + u * (q.faktor - p.faktor), p.x + u * (q.x - p.x), p.y + u * (q.y - p.y)};
  }
  return blick_von(punkte.back());
}

Rechteck ausschnitt(const Blick& b, double breite, double hoehe) {
  const double z = std::isnan(b.faktor) ? 1.0 : std::max(b.faktor, 1.0);
  Rechteck r;
  r.breite = breite / z;
  r.hoehe = hoehe / z;
  r.x0 = std::clamp(b.x * breite - r.breite / 2, 0.0, breite - r.breite);
  r.y0 = std::clamp(b.y * hoehe - r.hoehe / 2, 0.0, hoehe - r.hoehe);
  return r;
}

std::vector<Wege> wege_der_bilder(const std::vector<ZoomPunkt>& punkte, std::size_t n, std::uint32_t arbeits_breite,
                                  std::uint32_t W, std::uint32_t H, double rate) {
  const bool vier = W % 4 == 0 && H % 4 == 0;
  const bool zwei = W % 2 == 0 && H % 2 == 0;
  std::vector<int> weg(n, 1);
  for (std::size_t i = 0; i < n; ++i) {
    const double z = punkte.empty() ? 1.0 : blick(punkte, i, rate).faktor;
    const double f = std::max(z, 1.0) * W / std::max<double>(arbeits_breite, 1);
    if (i == 0) {
      const double g = f * 1.05;
      weg[0] = vier && g >= 3.6750000000000003 ? 4 : zwei && g >= 1.8375000000000001 ? 2 : 1;
      continue;
    }
    const int p = weg[i - 1];
    const double grenze4 = p == 4 ? 3.333333333333333 : 3.6750000000000003;
    const double grenze2 = p == 2 || p == 4 ? 1.6666666666666665 : 1.8375000000000001;
    weg[i] = vier && f >= grenze4 ? 4 : zwei && f >= grenze2 ? 2 : 1;
  }
  std::vector<Wege> wege(n);
  for (std::size_t i = 0; i < n; ++i) {
    float w[3] = {0, 0, 0};
    for (int k = 0; k < 8; ++k) {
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
  const double k = std::max(massstab, 1.0);
  const double r = 2 * k;
  Achse achse(anzahl);
  std::vector<double> roh;
  for (std::uint32_t a = 0; a < anzahl; ++a) {
    const double c = versatz + (a + 0.5) * massstab - 0.5;
    const auto j0 = std::int64_t(std::floor(c - r)) + 1;
    const auto j1 = std::int64_t(std::ceil(c + r)) - 1;
    roh.clear();
    double summe = 0;
    for (std::int64_t j = j0; j <= j1; ++j) {
      roh.push_back(keys(std::fabs(double(j) - c) / k));
      summe += roh.back();
    }
    if (std::fabs(summe) > 1e-12)
      for (auto& w : roh) w /= summe;
    auto& eintrag = achse[a];
    eintrag.erster = std::uint32_t(klemmen(j0, laenge));
    for (std::int64_t j = j0; j <= j1; ++j) {
      const auto pos = std::size_t(klemmen(j, laenge) - eintrag.erster);
      if (pos >= eintrag.gewichte.size()) eintrag.gewichte.resize(pos + 1, 0.0f);
      eintrag.gewichte[pos] += float(roh[std::size_t(j - j0)]);
    }
  }
  return achse;
}

std::vector<float> ausschnitt_holen(std::span<const std::uint8_t> bild, std::uint32_t breite, std::uint32_t hoehe,
                                    const Achse& tx, const Achse& ty) {
  const std::size_t tw = tx.size(), th = ty.size();
  const auto [r0, r1] = zeilen_von(ty, hoehe);
  std::vector<float> zwischen((r1 - r0) * tw * 3);
  verteilt(r1 - r0, [&](std::size_t von, std::size_t bis) {
    for (std::size_t z = von; z < bis; ++z) {
      const std::uint8_t* zeile = bild.data() + (r0 + z) * std::size_t(breite) * 3;
      float* aus = zwischen.data() + z * tw * 3;
      for (std::size_t a = 0; a < tw; ++a) {
        const auto& g = tx[a];
        float s[3] = {0, 0, 0};
        const std::uint8_t* p = zeile + std::size_t(g.erster) * 3;
        for (std::size_t t = 0; t < g.gewichte.size(); ++t, p += 3) {
          s[0] += g.gewichte[t] * p[0];
          s[1] += g.gewichte[t] * p[1];
          s[2] += g.gewichte[t] * p[2];
        }
        aus[a * 3] = s[0];
        aus[a * 3 + 1] = s[1];
        aus[a * 3 + 2] = s[2];
      }
    }
  });
  std::vector<float> ergebnis(tw * th * 3);
  verteilt(th, [&](std::size_t von, std::size_t bis) {
    for (std::size_t y = von; y < bis; ++y)
      for (std::size_t w = 0; w < tw * 3; ++w) ergebnis[y * tw * 3 + w] = senkrecht(ty[y], zwischen, tw * 3, r0, w);
  });
  return ergebnis;
}

std::vector<std::uint8_t> grau_ausschnitt(std::span<const std::uint8_t> ebene, std::uint32_t breite,
                                          std::uint32_t hoehe, const Achse& tx, const Achse& ty) {
  const std::size_t tw = tx.size(), th = ty.size();
  std::vector<float> zwischen(std::size_t(hoehe) * tw);
  for (std::size_t r = 0; r < hoehe; ++r) {
    const std::uint8_t* zeile = ebene.data() + r * breite;
    for (std::size_t a = 0; a < tw; ++a) {
      float s = 0;
      for (std::size_t t = 0; t < tx[a].gewichte.size(); ++t) s += tx[a].gewichte[t] * zeile[tx[a].erster + t];
      zwischen[r * tw + a] = s;
    }
  }
  std::vector<std::uint8_t> aus(tw * th);
  for (std::size_t y = 0; y < th; ++y)
    for (std::size_t a = 0; a < tw; ++a) {
      const float s = senkrecht(ty[y], zwischen, tw, 0, a);
      aus[y * tw + a] = std::uint8_t(std::clamp(std::round(s), 0.0f, 255.0f));
    }
  return aus;
}

std::vector<std::uint32_t> kachel_anfaenge(std::uint32_t s) {
  if (s <= KACHEL) return {0};
  const std::uint32_t n = (s - UEBERLAPPUNG + KACHEL_SCHRITT - 1) / KACHEL_SCHRITT;
  std::vector<std::uint32_t> anfaenge;
  for (std::uint32_t i = 0; i + 1 < n; ++i) anfaenge.push_back(i * KACHEL_SCHRITT);
  anfaenge.push_back(s - KACHEL);
  return anfaenge;
}

namespace {

// The crop at tw×th as planar floats 0…1.
std::vector<float> planar_ausschnitt(std::span<const std::uint8_t> bild, std::uint32_t breite, std::uint32_t hoehe,
                                     const Rechteck& r, std::uint32_t tw, std::uint32_t th) {
  const Achse ax = gewichte(r.x0, r.breite / tw, breite, tw);
  const Achse ay = gewichte(r.y0, r.hoehe / th, hoehe, th);
  const std::vector<float> bunt = ausschnitt_holen(bild, breite, hoehe, ax, ay);
  const std::size_t ebene = std::size_t(tw) * th;
  std::vector<float> planar(ebene * 3);
  verteilt(th, [&](std::size_t von, std::size_t bis) {
    for (std::size_t p = von * tw; p < bis * tw; ++p)
      for (std::size_t c = 0; c < 3; ++c) planar[c * ebene + p] = std::clamp(bunt[p * 3 + c] / 255.0f, 0.0f, 1.0f);
  });
  return planar;
}

// Tiles of the planar tw×th image through the network, blended into a (4·tw)×(4·th) image.
std::vector<float> gekachelt(Hochzieher& netz, const std::vector<float>& planar, std::uint32_t tw, std::uint32_t th) {
  const std::size_t gw = std::size_t(tw) * 4, gh = std::size_t(th) * 4, ebene = gw * gh;
  const std::size_t klein = std::size_t(tw) * th;
  std::vector<float> summe(ebene * 3, 0.0f), gewicht(ebene, 0.0f);
  std::vector<float> ein(KACHEL_WERTE), aus;
  const auto xs = kachel_anfaenge(tw), ys = kachel_anfaenge(th);
  for (std::size_t iy = 0; iy < ys.size(); ++iy) {
    const std::uint32_t ty = ys[iy];
    for (std::size_t ix = 0; ix < xs.size(); ++ix) {
      const std::uint32_t tx = xs[ix];
      for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t r = 0; r < KACHEL; ++r) {
          const std::size_t qy = std::min<std::size_t>(ty + r, th - 1);
          for (std::size_t q = 0; q < KACHEL; ++q) {
            const std::size_t qx = std::min<std::size_t>(tx + q, tw - 1);
            ein[(c * KACHEL + r) * KACHEL + q] = planar[c * klein + qy * tw + qx];
          }
        }
      netz.rechnen(ein, aus);
      const std::size_t zeilen = 4 * std::min<std::size_t>(KACHEL, th - ty);
      const std::size_t spalten = 4 * std::min<std::size_t>(KACHEL, tw - tx);
      for (std::size_t r = 0; r < zeilen; ++r) {
        const float wy = rampe(r, iy == 0, iy + 1 == ys.size());
        const std::size_t zeile = (4 * std::size_t(ty) + r) * gw + 4 * std::size_t(tx);
        for (std::size_t q = 0; q < spalten; ++q) {
          const float w = wy * rampe(q, ix == 0, ix + 1 == xs.size());
          gewicht[zeile + q] += w;
          for (std::size_t c = 0; c < 3; ++c)
            summe[c * ebene + zeile + q] += w * aus[(c * KACHEL_GROSS + r) * KACHEL_GROSS + q];
        }
      }
    }
  }
  verteilt(gh, [&](std::size_t von, std::size_t bis) {
    for (std::size_t c = 0; c < 3; ++c)
      for (std::size_t p = von * gw; p < bis * gw; ++p) summe[c * ebene + p] /= gewicht[p];
  });
  return summe;
}

// 2×2 mean of a planar image of 2w×2h.
std::vector<float> halbieren(const std::vector<float>& gross, std::size_t w, std::size_t h) {
  const std::size_t gw = 2 * w, ebene_g = gw * 2 * h, ebene = w * h;
  std::vector<float> aus(ebene * 3);
  for (std::size_t c = 0; c < 3; ++c)
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        const float* p = gross.data() + c * ebene_g + 2 * y * gw + 2 * x;
        aus[c * ebene + y * w + x] = 0.25f * (p[0] + p[1] + p[gw] + p[gw + 1]);
      }
  return aus;
}

}  // namespace

std::vector<float> auf_dem_weg(Hochzieher* netz, std::span<const std::uint8_t> bild, std::uint32_t breite,
                               std::uint32_t hoehe, const Rechteck& r, int weg, std::uint32_t W, std::uint32_t H) {
  const std::uint32_t tw = W / std::uint32_t(weg), th = H / std::uint32_t(weg);
  auto planar = planar_ausschnitt(bild, breite, hoehe, r, tw, th);
  if (weg == 1 || netz == nullptr) return planar;
  auto gross = gekachelt(*netz, planar, tw, th);
  if (weg == 4) return gross;
  return halbieren(gross, W, H);
}

void nach_rgb(std::span<const float> planar, std::uint32_t W, std::uint32_t H, std::span<std::uint8_t> ziel) {
  const std::size_t ebene = std::size_t(W) * H;
  verteilt(H, [&](std::size_t von, std::size_t bis) {
    for (std::size_t p = von * W; p < bis * W; ++p)
      for (std::size_t c = 0; c < 3; ++c) {
        const float v = planar[c * ebene + p];
        const float k = v > 0 ? std::min(v, 1.0f) : 0.0f;  // NaN → 0
        ziel[p * 3 + c] = std::uint8_t(std::min(int(k * 255 + 0.5f), 255));
      }
  });
}

}  // namespace vesk::nah
