// The close-up crop path: views and crops, the choice of ways with hysteresis and crossfades, the
// Keys resampling, the network tiles, and whole frames through the nearest-×4 stand-in network.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>

#include "lib/fehler.hpp"
#include "nah/netz.hpp"
#include "nah/weg.hpp"

namespace {

namespace fs = std::filesystem;
namespace nah = vesk::nah;
using nah::Blick;
using nah::WegAnteil;
using vesk::auftrag::ZoomPunkt;

std::vector<std::uint8_t> zufallsbild(std::size_t bytes, unsigned saat = 3) {
  std::mt19937 g(saat);
  std::vector<std::uint8_t> b(bytes);
  for (auto& x : b) x = std::uint8_t(g() & 0xff);
  return b;
}

std::unique_ptr<nah::Onnx> stand_in(const char* datei = "realesr-general-x4v3-256.onnx") {
  return nah::Onnx::oeffnen(fs::path(VESK_TESTMODELLE) / datei, false);
}

TEST(NahBlick, Schluesselpunkte) {
  const std::vector<ZoomPunkt> zwei = {{1.0, 2.0, 0.2, 0.4}, {2.0, 4.0, 0.6, 0.8}};
  struct Fall {
    std::vector<ZoomPunkt> punkte;
    std::size_t i;
    Blick erwartet;
  };
  const Fall faelle[] = {
      {{}, 7, {1, 0.5, 0.5}},
      {{{0.5, 2.5, 0.1, 0.9}}, 0, {2.5, 0.1, 0.9}},   // one point holds for the whole part
      {{{0.5, 2.5, 0.1, 0.9}}, 99, {2.5, 0.1, 0.9}},
      {zwei, 3, {2.0, 0.2, 0.4}},                       // before round(R·t₀) = 10
      {zwei, 10, {2.0, 0.2, 0.4}},
      {zwei, 15, {3.0, 0.4, 0.6}},                      // halfway between frames 10 and 20
      {zwei, 20, {4.0, 0.6, 0.8}},                      // at and after the last point
      {zwei, 500, {4.0, 0.6, 0.8}},
      // the first two points round to the same frame: that segment is skipped
      {{{1.0, 2.0, 0.5, 0.5}, {1.01, 3.0, 0.5, 0.5}, {2.0, 5.0, 0.5, 0.5}}, 15, {4.0, 0.5, 0.5}},
  };
  for (const auto& f : faelle) {
    const Blick b = nah::blick(f.punkte, f.i, 10.0);
    EXPECT_DOUBLE_EQ(b.faktor, f.erwartet.faktor) << "Bild " << f.i;
    EXPECT_DOUBLE_EQ(b.x, f.erwartet.x) << "Bild " << f.i;
    EXPECT_DOUBLE_EQ(b.y, f.erwartet.y) << "Bild " << f.i;
  }
}

TEST(NahBlick, Ausschnitt) {
  auto r = nah::ausschnitt({2, 0.0, 0.5}, 200, 100);  // centre at the left border: clamped to 0
  EXPECT_DOUBLE_EQ(r.x0, 0);
  EXPECT_DOUBLE_EQ(r.y0, 25);
  EXPECT_DOUBLE_EQ(r.breite, 100);
  EXPECT_DOUBLE_EQ(r.hoehe, 50);
  r = nah::ausschnitt({4, 1.0, 1.0}, 200, 100);  // bottom right corner
  EXPECT_DOUBLE_EQ(r.x0, 150);
  EXPECT_DOUBLE_EQ(r.y0, 75);
  for (double z : {0.5, std::nan("")}) {  // no zoom below 1, and NaN counts as 1: the whole frame
    r = nah::ausschnitt({z, 0.3, 0.3}, 200, 100);
    EXPECT_DOUBLE_EQ(r.x0, 0);
    EXPECT_DOUBLE_EQ(r.breite, 200);
    EXPECT_DOUBLE_EQ(r.hoehe, 100);
  }
}

// The way of every frame when the weights are ignored (the frame's heaviest way at the window's centre).
std::vector<int> reine_wege(const std::vector<nah::Wege>& wege) {
  std::vector<int> aus;
  for (const auto& w : wege) aus.push_back(w.size() == 1 ? w[0].weg : 0);
  return aus;
}

TEST(NahWege, ErlaubteWegeNachKlipgroesse) {
  // Working width 1000 and zoom 3·… : enlargement F = 3·W/1000.
  const std::vector<ZoomPunkt> stark = {{0, 12, 0.5, 0.5}};
  struct Fall {
    std::uint32_t W, H;
    int weg;
  };
  const Fall faelle[] = {{1080, 1920, 4}, {1078, 1918, 2}, {1079, 1920, 1}, {1080, 1921, 1}};
  for (const auto& f : faelle) {
    const auto wege = nah::wege_der_bilder(stark, 3, 1000, f.W, f.H, 30);
    for (const auto& w : wege) EXPECT_EQ(w, (nah::Wege{{f.weg, 1.0f}})) << f.W << "×" << f.H;
  }
  // No key points and a working width equal to the clip width: way 1 with weight 1.
  for (const auto& w : nah::wege_der_bilder({}, 5, 1080, 1080, 1920, 30)) EXPECT_EQ(w, (nah::Wege{{1, 1.0f}}));
}

TEST(NahWege, ErstesBildUndHysterese) {
  // First frame: the thresholds carry the factor 1.05 (switch at F ≥ 3.5 and F ≥ 1.75).
  const auto erstes = [](double f) { return nah::wege_der_bilder({{0, f, 0.5, 0.5}}, 1, 1000, 1000, 1000, 30)[0][0].weg; };
  EXPECT_EQ(erstes(3.5), 4);
  EXPECT_EQ(erstes(3.49), 2);
  EXPECT_EQ(erstes(1.75), 2);
  EXPECT_EQ(erstes(1.74), 1);

  // Zoom rising from 3.0 to 3.8 over frames 0…80, then falling to 3.2 at frame 160.
  const std::vector<ZoomPunkt> rauf_runter = {{0, 3.0, 0.5, 0.5}, {8, 3.8, 0.5, 0.5}, {16, 3.2, 0.5, 0.5}};
  const std::size_t n = 161;
  const auto wege = nah::wege_der_bilder(rauf_runter, n, 1000, 1000, 1000, 10);
  std::vector<int> erwartet(n);
  int vorher = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double f = nah::blick(rauf_runter, i, 10).faktor;
    const int weg = vorher == 4 ? (f >= 3.333333333333333 ? 4 : 2) : (f >= 3.6750000000000003 ? 4 : 2);
    erwartet[i] = weg;
    vorher = weg;
  }
  // Way 2 until F reaches 3.675 (frame 68), way 4 until it falls below 3.333 (frame 143).
  EXPECT_EQ(erwartet[67], 2);
  EXPECT_EQ(erwartet[68], 4);
  EXPECT_EQ(erwartet[142], 4);
  EXPECT_EQ(erwartet[143], 2);
  std::vector<int> rein = reine_wege(wege);
  for (std::size_t i = 0; i < n; ++i) {
    if (rein[i] != 0) {
      EXPECT_EQ(rein[i], erwartet[i]) << "Bild " << i;
    }
  }
}

TEST(NahWege, WechselWirdUeberAchtBilderGeblendet) {
  // Way 1 on frames 0…20, way 4 from frame 21 (F = 4 from 2.1 s at 10 fps).
  const std::vector<ZoomPunkt> sprung = {{0, 1.0, 0.5, 0.5}, {2.0, 1.0, 0.5, 0.5}, {2.1, 4.0, 0.5, 0.5}};
  const auto wege = nah::wege_der_bilder(sprung, 40, 1000, 1000, 1000, 10);
  for (std::size_t i = 0; i < 40; ++i) {
    // the window i−4 … i+3 holds i − 17 frames of way 4 (between 0 and 8)
    const int vier = std::clamp(int(i) - 17, 0, 8);
    nah::Wege erwartet;
    if (vier < 8) erwartet.push_back({1, float(8 - vier) / 8});
    if (vier > 0) erwartet.push_back({4, float(vier) / 8});
    EXPECT_EQ(wege[i], erwartet) << "Bild " << i;
  }
}

TEST(NahGewichte, MassstabEinsIstDieIdentitaet) {
  const std::uint32_t w = 37, h = 23;
  const auto bild = zufallsbild(std::size_t(w) * h * 3);
  const auto ax = nah::gewichte(0, 1, w, w), ay = nah::gewichte(0, 1, h, h);
  for (const auto& a : ax) {
    float s = 0;
    for (float g : a.gewichte) s += g;
    EXPECT_FLOAT_EQ(s, 1.0f);
  }
  const auto bunt = nah::ausschnitt_holen(bild, w, h, ax, ay);
  ASSERT_EQ(bunt.size(), bild.size());
  for (std::size_t i = 0; i < bild.size(); ++i) ASSERT_EQ(bunt[i], float(bild[i])) << i;
  const std::vector<std::uint8_t> ebene(bild.begin(), bild.begin() + w * h);
  EXPECT_EQ(nah::grau_ausschnitt(ebene, w, h, ax, ay), ebene);
}

TEST(NahGewichte, RandPixelWiederholtSich) {
  // Enlarging ×4 from offset 0: the first output's taps reach left of the frame and clamp to index 0.
  const auto a = nah::gewichte(0, 0.25, 10, 40);
  EXPECT_EQ(a[0].erster, 0u);
  float s = 0;
  for (float g : a[0].gewichte) s += g;
  EXPECT_NEAR(s, 1.0, 1e-6);
  EXPECT_EQ(a.back().erster + a.back().gewichte.size(), 10u);  // the last stays inside the frame
  // A constant plane stays constant at the edges.
  const std::vector<std::uint8_t> grau(10 * 10, 77);
  for (auto v : nah::grau_ausschnitt(grau, 10, 10, a, a)) ASSERT_EQ(v, 77);
  // Shrinking widens the filter (scale 3: support ±6 source pixels).
  const auto k = nah::gewichte(0, 3, 300, 100);
  EXPECT_GE(k[50].gewichte.size(), 11u);
}

TEST(NahKacheln, Anfaenge) {
  using V = std::vector<std::uint32_t>;
  EXPECT_EQ(nah::kachel_anfaenge(100), V{0});
  EXPECT_EQ(nah::kachel_anfaenge(256), V{0});
  EXPECT_EQ(nah::kachel_anfaenge(257), (V{0, 1}));
  EXPECT_EQ(nah::kachel_anfaenge(464), (V{0, 208}));
  EXPECT_EQ(nah::kachel_anfaenge(465), (V{0, 208, 209}));
  EXPECT_EQ(nah::kachel_anfaenge(480), (V{0, 208, 224}));
}

TEST(NahNetz, StandInVergroessertNaechsterNachbarUndKachelnFuegenSichNahtlos) {
  auto netz = stand_in();
  // A 300×120 working frame seen whole: way 4 at 1200×480 cuts it into tiles at x 0 and 44.
  const std::uint32_t w = 300, h = 120;
  const auto bild = zufallsbild(std::size_t(w) * h * 3, 11);
  const nah::Rechteck ganz{0, 0, double(w), double(h)};
  for (int weg : {4, 2}) {
    const std::uint32_t W = w * std::uint32_t(weg), H = h * std::uint32_t(weg);
    const auto planar = nah::auf_dem_weg(netz.get(), bild, w, h, ganz, weg, W, H);
    ASSERT_EQ(planar.size(), std::size_t(W) * H * 3);
    std::vector<std::uint8_t> rgb(std::size_t(W) * H * 3);
    nah::nach_rgb(planar, W, H, rgb);
    std::size_t falsch = 0;
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 0; x < W; ++x)
        for (int c = 0; c < 3; ++c)
          falsch += rgb[(std::size_t(y) * W + x) * 3 + c] != bild[(std::size_t(y / weg) * w + x / weg) * 3 + c];
    EXPECT_EQ(falsch, 0u) << "Weg " << weg;
  }
}

TEST(NahNetz, FalscheAusgangsformWirdAbgelehnt) {
  auto netz = stand_in("nah_falsch.onnx");
  std::vector<float> ein(nah::KACHEL_WERTE, 0.5f), aus;
  try {
    netz->rechnen(ein, aus);
    FAIL() << "kein Fehler";
  } catch (const vesk::Fehler& e) {
    EXPECT_STREQ(e.what(), "Hochzieh-Modell: Ausgang [1, 3, 512, 512]");
  }
  try {
    nah::Onnx::oeffnen("/nicht/da.onnx", false);
    FAIL() << "kein Fehler";
  } catch (const vesk::Fehler& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Hochzieh-Modell öffnen: ", 0), 0u) << e.what();
  }
}

struct Versager : nah::Hochzieher {
  int aufrufe = 0;
  void rechnen(std::span<const float>, std::vector<float>&) override {
    ++aufrufe;
    throw vesk::Fehler("Hochzieh-Modell rechnen: kaputt");
  }
};

TEST(NahNetz, FehlerDesNetzesBeendetDasBild) {
  Versager v;
  const auto bild = zufallsbild(64 * 32 * 3);
  try {
    nah::auf_dem_weg(&v, bild, 64, 32, {0, 0, 64, 32}, 4, 256, 128);
    FAIL() << "kein Fehler";
  } catch (const vesk::Fehler& e) {
    EXPECT_STREQ(e.what(), "Hochzieh-Modell rechnen: kaputt");
  }
  EXPECT_EQ(v.aufrufe, 1);
  // Way 1 never asks the network.
  EXPECT_EQ(nah::auf_dem_weg(&v, bild, 64, 32, {0, 0, 64, 32}, 1, 64, 32).size(), 64u * 32 * 3);
  EXPECT_EQ(v.aufrufe, 1);
}

TEST(NahNetz, NachRgbKlemmt) {
  const std::vector<float> planar = {-0.5f, 1.5f, std::nanf(""), 0.5f, 0.2f, 1.0f};  // 2×1, planes R G B
  std::vector<std::uint8_t> rgb(6);
  nah::nach_rgb(planar, 2, 1, rgb);
  EXPECT_EQ(rgb, (std::vector<std::uint8_t>{0, 0, 51, 255, 128, 255}));
}

// The resampling as written down: per output value Σ weight · pixel over its taps, along x, then
// along y, in float.
std::vector<float> von_hand(const std::vector<std::uint8_t>& bild, std::uint32_t breite, const nah::Achse& tx,
                            const nah::Achse& ty) {
  std::vector<float> aus;
  for (const auto& y : ty)
    for (const auto& x : tx)
      for (int c = 0; c < 3; ++c) {
        float s = 0;
        for (std::size_t v = 0; v < y.gewichte.size(); ++v) {
          float zeile = 0;
          for (std::size_t u = 0; u < x.gewichte.size(); ++u)
            zeile += x.gewichte[u] * bild[((y.erster + v) * std::size_t(breite) + x.erster + u) * 3 + c];
          s += y.gewichte[v] * zeile;
        }
        aus.push_back(s);
      }
  return aus;
}

TEST(NahGewichte, AusschnittIstDieSummeDerAbgriffe) {
  const std::uint32_t w = 53, h = 31;
  const auto bild = zufallsbild(std::size_t(w) * h * 3, 5);
  struct Fall {
    double x0, sx, y0, sy;
    std::uint32_t tw, th;
  };
  // enlarging off-centre, enlarging at the far edges, shrinking (wide filters), mixed
  const Fall faelle[] = {{7.3, 0.37, 4.1, 0.41, 60, 40}, {40.5, 0.2, 25.2, 0.2, 48, 24}, {0, 2.6, 0, 2.2, 20, 14},
                         {3.5, 1.3, 0.25, 0.6, 37, 50}};
  for (const auto& f : faelle) {
    const auto ax = nah::gewichte(f.x0, f.sx, w, f.tw), ay = nah::gewichte(f.y0, f.sy, h, f.th);
    const auto bunt = nah::ausschnitt_holen(bild, w, h, ax, ay);
    const auto erwartet = von_hand(bild, w, ax, ay);
    ASSERT_EQ(bunt.size(), erwartet.size());
    for (std::size_t i = 0; i < bunt.size(); ++i) ASSERT_EQ(bunt[i], erwartet[i]) << "Fall x0 " << f.x0 << ", Wert " << i;
  }
}

// A network whose tiles differ from each other and from their input, so every tile's place and
// weight shows in the result.
struct Streuer : nah::Hochzieher {
  void rechnen(std::span<const float> ein, std::vector<float>& aus) override {
    aus.resize(nah::KACHEL_GROSS_WERTE);
    for (std::size_t i = 0; i < aus.size(); ++i) aus[i] = ein[(i * 7919) % ein.size()] * 1.3f - 0.1f + float(i % 13) * 0.01f;
  }
};

TEST(NahWerkstatt, BildFuerBildWieFrisch) {
  // One workshop kept over frames whose crop, way and size change, as a part's crossfades and
  // moving views do: each frame equals a fresh computation, to the bit.
  Streuer netz;
  const std::uint32_t w = 300, h = 170;
  const auto bild_a = zufallsbild(std::size_t(w) * h * 3, 21), bild_b = zufallsbild(std::size_t(w) * h * 3, 22);
  struct Fall {
    Blick blick;
    int weg;
    std::uint32_t W, H;
  };
  const Fall faelle[] = {
      {{1.2, 0.4, 0.5}, 1, 300, 168}, {{1.2, 0.4, 0.5}, 1, 300, 168},  // the same crop again
      {{2.5, 0.4, 0.5}, 2, 600, 336}, {{2.6, 0.45, 0.5}, 2, 600, 336},  // way 2, moving
      {{4.0, 0.3, 0.6}, 4, 1200, 680}, {{2.5, 0.4, 0.5}, 2, 600, 336},  // way 4, back to way 2
      {{3.0, 0.5, 0.5}, 4, 1080, 600},                                   // another size on way 4
      {{1.0, 0.5, 0.5}, 1, 300, 168},
  };
  nah::Werkstatt werkstatt;
  std::size_t k = 0;
  for (const auto& f : faelle) {
    const auto& bild = k % 2 ? bild_b : bild_a;
    const auto r = nah::ausschnitt(f.blick, w, h);
    const auto frisch = nah::auf_dem_weg(&netz, bild, w, h, r, f.weg, f.W, f.H);
    const auto gehalten = werkstatt.auf_dem_weg(&netz, bild, w, h, r, f.weg, f.W, f.H);
    ASSERT_EQ(gehalten.size(), frisch.size()) << "Bild " << k;
    EXPECT_EQ(std::memcmp(gehalten.data(), frisch.data(), frisch.size() * sizeof(float)), 0) << "Bild " << k;
    ++k;
  }
}

}  // namespace
