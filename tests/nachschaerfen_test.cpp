// The sharpening's pieces: crop windows from person boxes, tiles, the tiled network run, the
// feathered blend, and the network runner on the stand-in models (inversion 1 − bild).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "lib/fehler.hpp"
#include "nachschaerfen/fenster.hpp"
#include "nachschaerfen/kaesten.hpp"
#include "nachschaerfen/netz.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vesk::nachschaerfen;
using Boxen = std::vector<std::optional<vesk::rahmen::Kasten>>;

TEST(NachschaerfenKacheln, Anfaenge) {
  const std::vector<std::pair<std::size_t, std::vector<std::size_t>>> faelle{
      {1, {0}}, {768, {0}}, {769, {0, 1}}, {1500, {0, 366, 732}}, {1472, {0, 704}}, {1473, {0, 352, 705}}};
  for (const auto& [laenge, erwartet] : faelle) EXPECT_EQ(kachel_anfaenge(laenge), erwartet) << laenge;
  // Every longer window: neighbours overlap by at least 64 pixels, the last tile ends at the edge.
  for (std::size_t laenge = 769; laenge < 5000; ++laenge) {
    const auto a = kachel_anfaenge(laenge);
    ASSERT_EQ(a.front(), 0u);
    ASSERT_EQ(a.back() + KACHEL, laenge) << laenge;
    for (std::size_t j = 1; j < a.size(); ++j) ASSERT_GE(a[j - 1] + KACHEL, a[j] + 64) << laenge;
  }
}

TEST(NachschaerfenKaesten, GroesseUndLageAusDenBoxen) {
  // Boxes 0.4 wide and 0.6 high in the middle of a 1920×1080 frame: margin 2 · 0.06 · 1080.
  const Boxen boxen(30, vesk::rahmen::Kasten{0.3f, 0.2f, 0.7f, 0.8f});
  const auto k = kaesten(boxen, 25, 1920, 1080, 15, 0, 25);
  ASSERT_TRUE(k);
  ASSERT_EQ(k->size(), 25u);
  EXPECT_EQ(k->front(), (Kasten{508, 148, 904, 784}));  // ceil(768 + 129.6) = 898 → 904
  EXPECT_EQ(k->back(), k->front());

  // A frame narrower than the window: the frame's width; a box at the right edge: clamped.
  const auto schmal = kaesten(boxen, 1, 6, 1080, 15, 0, 25);
  ASSERT_TRUE(schmal);
  EXPECT_EQ(schmal->front().breite, 6u);
  EXPECT_EQ(schmal->front().x, 0u);
  const auto rechts = kaesten(Boxen(30, vesk::rahmen::Kasten{0.9f, 0.2f, 1.0f, 0.8f}), 1, 1920, 1080, 15, 0, 25);
  ASSERT_TRUE(rechts);
  EXPECT_EQ(rechts->front().x + rechts->front().breite, 1920u);
}

TEST(NachschaerfenKaesten, OhneBoxKeinFenster) {
  const auto box = vesk::rahmen::Kasten{0.3f, 0.2f, 0.7f, 0.8f};
  Boxen fern(100);
  fern[60] = box;  // 4 s in: more than one second (15 framing frames) from every frame of [0, 2 s)
  struct Fall {
    const char* name;
    Boxen boxen;
    std::size_t breite, hoehe;
  };
  const std::vector<Fall> faelle{{"keine Boxen", {}, 1920, 1080},
                                 {"alle leer", Boxen(100), 1920, 1080},
                                 {"zu weit", fern, 1920, 1080},
                                 {"ohne Breite", Boxen(100, box), 0, 1080},
                                 {"ohne Höhe", Boxen(100, box), 1920, 0}};
  for (const auto& f : faelle) EXPECT_FALSE(kaesten(f.boxen, 50, f.breite, f.hoehe, 15, 0, 25)) << f.name;
  EXPECT_TRUE(kaesten(fern, 50, 1920, 1080, 15, 3.0, 25));  // from 3 s on the box is in reach
}

TEST(NachschaerfenKaesten, NaechsteBoxGehalteneMitte) {
  // Framing frames 0…99 at 15 per second; one output frame every 2 s (no smoothing below sigma 0.5).
  // Binary-exact fractions: 125 px wide boxes centred at x 312.5 and 687.5 of 1000.
  const auto links = vesk::rahmen::Kasten{0.25f, 0.375f, 0.375f, 0.625f};
  const auto rechts = vesk::rahmen::Kasten{0.625f, 0.375f, 0.75f, 0.625f};
  Boxen boxen(100);
  boxen[30] = links;
  boxen[90] = rechts;
  const auto k = kaesten(boxen, 4, 1000, 500, 15, 0, 0.5);  // framing frames 0, 30, 60, 90
  ASSERT_TRUE(k);
  std::vector<std::size_t> xs;
  for (const auto& f : *k) xs.push_back(f.x);
  // 0: before the first box → its centre; 60: both boxes 30 away, beyond reach → the held centre.
  EXPECT_EQ(xs, (std::vector<std::size_t>{217, 217, 217, 592}));  // 312.5 − 96 rounds away from zero
  EXPECT_EQ(k->front().breite, 192u);  // 125 + 60 margin → 185 → next multiple of 8

  // At equal distance within reach the later box wins.
  Boxen zwei(100);
  zwei[28] = links;
  zwei[32] = rechts;
  const auto mitte = kaesten(zwei, 1, 1000, 500, 15, 2.0, 25);
  ASSERT_TRUE(mitte);
  EXPECT_EQ(mitte->front().x, 592u);
}

TEST(NachschaerfenKaesten, Glaetten) {
  const std::vector<double> stufe{0, 0, 0, 0, 10, 10, 10, 10};
  EXPECT_EQ(glaetten({5}, 3), std::vector<double>{5});
  EXPECT_EQ(glaetten(stufe, 0.49), stufe);
  const auto g = glaetten(stufe, 1.0);
  for (std::size_t i = 0; i < g.size(); ++i) {
    EXPECT_NEAR(g[i] + g[g.size() - 1 - i], 10.0, 1e-9) << i;  // symmetric around the step
    if (i > 0) {
      EXPECT_GE(g[i], g[i - 1]);
    }
  }
  EXPECT_GT(g[3], 0.0);
  EXPECT_NEAR(glaetten(std::vector<double>(9, 4.5), 2.0)[0], 4.5, 1e-12);  // the ends repeat
}

// A test network: the identity, or constant output, counting its runs.
struct Spiegel : Schaerfer {
  int laeufe = 0;
  std::optional<float> fest;
  std::vector<float> rechnen(std::span<const float> eingabe) override {
    ++laeufe;
    if (fest) return std::vector<float>(eingabe.size(), *fest);
    return {eingabe.begin(), eingabe.end()};
  }
};

std::vector<std::uint8_t> muster(std::size_t breite, std::size_t hoehe) {
  std::vector<std::uint8_t> bild(breite * hoehe * 3);
  for (std::size_t i = 0; i < bild.size(); ++i) bild[i] = std::uint8_t((i * 7 + i / 977) % 251);
  return bild;
}

TEST(NachschaerfenFenster, KachelnDeckenDasFensterGanz) {
  // Windows of one tile (padded) and of 3 × 2 overlapping tiles: the identity network must give
  // back the window exactly, so every pixel is covered and no padding leaks in.
  const std::size_t B = 1700, H = 1000;
  const auto bild = muster(B, H);
  for (const Kasten& k : {Kasten{5, 7, 100, 60}, Kasten{100, 50, 1500, 900}}) {
    Spiegel netz;
    const auto aus = kasten_schaerfen(netz, bild, B, k);
    ASSERT_EQ(aus.size(), 3 * k.breite * k.hoehe);
    EXPECT_EQ(netz.laeufe, int(kachel_anfaenge(k.breite).size() * kachel_anfaenge(k.hoehe).size()));
    const std::size_t flaeche = k.breite * k.hoehe;
    for (std::size_t r = 0; r < k.hoehe; ++r)
      for (std::size_t c = 0; c < k.breite; ++c)
        for (std::size_t kanal = 0; kanal < 3; ++kanal) {
          const float erwartet = float(bild[((k.y + r) * B + k.x + c) * 3 + kanal]) / 255.0f;
          ASSERT_NEAR(aus[kanal * flaeche + r * k.breite + c], erwartet, 1e-6) << r << "," << c;
        }
  }
}

TEST(NachschaerfenFenster, EinmischenMitRand) {
  // A black 1920×1080 frame, a sharpened window of all ones: the pixel shows the weight × strength.
  const std::size_t B = 1920, H = 1080;
  struct Fall {
    const char* name;
    Kasten k;
    double staerke;
    std::size_t r, c;  // pixel in the window
    int erwartet;
  };
  const float F = 32;
  const std::vector<Fall> faelle{
      {"innen", {100, 100, 200, 200}, 1, 100, 100, 255},
      {"freie linke Spalte", {100, 100, 200, 200}, 1, 100, 0, int(std::round(0.5f / F * 255))},
      {"freie rechte Spalte", {100, 100, 200, 200}, 1, 100, 199, int(std::round(1.0f / F * 255))},
      {"freie obere Zeile", {100, 100, 200, 200}, 1, 0, 100, int(std::round(0.5f / F * 255))},
      {"Ecke", {100, 100, 200, 200}, 1, 0, 0, int(std::round(0.25f / F / F * 255))},
      {"linker Bildrand", {0, 100, 200, 200}, 1, 100, 0, 255},
      {"unterer Bildrand", {100, 880, 200, 200}, 1, 199, 100, 255},
      {"Stärke 2 am Rand", {100, 100, 200, 200}, 2, 100, 0, int(std::round(1.0f / F * 255))},
  };
  for (const auto& f : faelle) {
    std::vector<std::uint8_t> bild(B * H * 3, 0);
    const std::vector<float> eins(3 * f.k.breite * f.k.hoehe, 1.0f);
    einmischen(bild, B, H, f.k, eins, f.staerke);
    const std::size_t p = ((f.k.y + f.r) * B + f.k.x + f.c) * 3;
    EXPECT_EQ(int(bild[p]), f.erwartet) << f.name;
    EXPECT_EQ(int(bild[p + 2]), f.erwartet) << f.name;
  }
}

TEST(NachschaerfenFenster, EinmischenStaerke) {
  // One pixel in the middle of a window on a 100×100 frame (feather ~3 px, so weight 1 there).
  struct Fall {
    std::uint8_t pixel;
    float scharf;
    double staerke;
    int erwartet;
  };
  const std::vector<Fall> faelle{{102, 0.6f, 1, 153},  {102, 0.6f, 2, 204}, {204, 1.0f, 2, 255},
                                 {51, 0.0f, 2, 0},     {77, 1.0f - 77 / 255.0f, 1, 178},
                                 {10, std::numeric_limits<float>::quiet_NaN(), 1, 10},
                                 {10, std::numeric_limits<float>::infinity(), 1, 255}};
  for (const auto& f : faelle) {
    std::vector<std::uint8_t> bild(100 * 100 * 3, f.pixel);
    const Kasten k{20, 20, 40, 40};
    einmischen(bild, 100, 100, k, std::vector<float>(3 * 40 * 40, f.scharf), f.staerke);
    EXPECT_EQ(int(bild[(40 * 100 + 40) * 3 + 1]), f.erwartet) << int(f.pixel) << " " << f.staerke;
    EXPECT_EQ(int(bild[0]), int(f.pixel));  // outside the window: untouched
  }
}

fs::path testmodell(const char* name) { return fs::path(VESK_TESTMODELLE) / name; }

TEST(NachschaerfenNetz, StandInKehrtUm) {
  auto netz = coreml::CoreMl::oeffnen(testmodell("restormer-defocus.mlmodelc"));
  std::vector<float> kachel(KACHEL_WERTE);
  for (std::size_t i = 0; i < kachel.size(); ++i) kachel[i] = float(i % 256) / 255.0f;
  const auto aus = netz->rechnen(kachel);
  ASSERT_EQ(aus.size(), KACHEL_WERTE);
  for (std::size_t i = 0; i < aus.size(); i += 997) ASSERT_FLOAT_EQ(aus[i], 1.0f - kachel[i]);

  // Through a window and the blend at full weight: exactly 255 − p.
  std::vector<std::uint8_t> bild = muster(800, 300);
  const auto vorher = bild;
  const Kasten k{0, 0, 800, 300};  // the whole frame: no feather
  einmischen(bild, 800, 300, k, kasten_schaerfen(*netz, bild, 800, k), 1.0);
  for (std::size_t i = 0; i < bild.size(); ++i) ASSERT_EQ(int(bild[i]), 255 - int(vorher[i])) << i;
}

TEST(NachschaerfenNetz, Float16WirdVerbreitert) {
  auto netz = coreml::CoreMl::oeffnen(testmodell("schaerfen_f16.mlmodelc"));
  std::vector<float> kachel(KACHEL_WERTE, 0.25f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 1 − x: 0.75 exact, a half subnormal (2^-20), a normal number, overflow to infinity, NaN.
  kachel[1] = 1.0f - std::ldexp(1.0f, -20);
  kachel[2] = 1.0f - std::ldexp(1.0f, -24);  // the smallest half subnormal
  kachel[3] = -1e6f;
  kachel[4] = 1e6f;
  kachel[5] = nan;
  kachel[KACHEL_WERTE - 1] = -2.0f;
  const auto aus = netz->rechnen(kachel);
  EXPECT_EQ(aus[0], 0.75f);
  EXPECT_EQ(aus[1], std::ldexp(1.0f, -20));
  EXPECT_EQ(aus[2], std::ldexp(1.0f, -24));
  EXPECT_EQ(aus[3], std::numeric_limits<float>::infinity());
  EXPECT_EQ(aus[4], -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(aus[5]));
  EXPECT_EQ(aus[KACHEL_WERTE - 1], 3.0f);
}

TEST(NachschaerfenNetz, Fehlertexte) {
  auto netz = coreml::CoreMl::oeffnen(testmodell("restormer-defocus.mlmodelc"));
  const std::vector<float> hundert(100);
  try {
    netz->rechnen(hundert);
    FAIL();
  } catch (const vesk::Fehler& e) {
    EXPECT_STREQ(e.what(), "Nachschärfen: 100 Werte statt 1769472");
  }
  auto klein = coreml::CoreMl::oeffnen(testmodell("schaerfen_512.mlmodelc"));
  try {
    klein->rechnen(std::vector<float>(KACHEL_WERTE));
    FAIL();
  } catch (const vesk::Fehler& e) {
    EXPECT_STREQ(e.what(), "Nachschärfen: Ausgang [1, 3, 512, 512]");
  }
  try {
    coreml::CoreMl::oeffnen(testmodell("gibt-es-nicht.mlmodelc"));
    FAIL();
  } catch (const vesk::Fehler& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Nachschärfen-Modell öffnen: ", 0), 0u) << e.what();
  }
}

TEST(NachschaerfenNetz, GeteiltUndNachFehlerNeu) {
  netz_vergessen();
  EXPECT_THROW(netz(testmodell("gibt-es-nicht.mlmodelc")), vesk::Fehler);
  auto& eins = netz(testmodell("restormer-defocus.mlmodelc"));  // a failed opening kept nothing
  auto& zwei = netz(testmodell("schaerfen_512.mlmodelc"));       // later folders are not looked at
  EXPECT_EQ(&eins, &zwei);
  auto halter = eins.sperren();
  EXPECT_FALSE(halter.vergiftet());
  EXPECT_EQ((*halter)->rechnen(std::vector<float>(KACHEL_WERTE, 1.0f))[7], 0.0f);
  halter.loslassen();
  netz_vergessen();
}

}  // namespace
