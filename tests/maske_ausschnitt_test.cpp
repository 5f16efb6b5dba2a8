// Crop planning on a 1920 × 1080 working frame, the fine decode size, cutting and pasting back.
#include <gtest/gtest.h>

#include <cmath>

#include "maske/ausschnitt.hpp"

namespace {

using namespace vesk::maske;

// The same box in all n frames. A box is left, top, right, bottom as fractions of the frame.
std::vector<std::optional<Kasten>> gleich(std::size_t n, Kasten k) { return std::vector<std::optional<Kasten>>(n, k); }

TEST(AusschnittPlanen, Tabelle) {
  struct Fall {
    const char* name;
    std::vector<std::optional<Kasten>> kaesten;
    bool ganz;
    std::size_t breite, hoehe;
    Lage erste, letzte;
  };
  std::vector<std::optional<Kasten>> keine(40);
  std::vector<std::optional<Kasten>> einer(40);
  // A single box in the middle has to serve the frames before and after it as well.
  einer[25] = Kasten{0.45f, 0.4f, 0.55f, 0.8f};
  const std::vector<Fall> faelle = {
      {"feste Person", gleich(60, {0.45f, 0.4f, 0.55f, 0.8f}), false, 1000, 562, {460, 367}, {460, 367}},
      {"zu hoch", gleich(60, {0.4f, 0.2f, 0.6f, 0.9f}), true, 1920, 1080, {0, 0}, {0, 0}},
      {"niemand", keine, true, 1920, 1080, {0, 0}, {0, 0}},
      {"ein Bild gilt für alle", einer, false, 1000, 562, {460, 367}, {460, 367}},
      {"linker Rand", gleich(30, {0.0f, 0.4f, 0.05f, 0.8f}), false, 1000, 562, {0, 367}, {0, 367}},
      {"rechter Rand", gleich(30, {0.95f, 0.4f, 1.0f, 0.8f}), false, 1000, 562, {920, 367}, {920, 367}},
  };
  for (const auto& f : faelle) {
    const auto p = ausschnitt_planen(f.kaesten, 1920, 1080);
    EXPECT_EQ(p.ganz, f.ganz) << f.name;
    EXPECT_EQ(p.breite, f.breite) << f.name;
    EXPECT_EQ(p.hoehe, f.hoehe) << f.name;
    ASSERT_EQ(p.lagen.size(), f.kaesten.size()) << f.name;
    EXPECT_EQ(p.lagen.front(), f.erste) << f.name;
    EXPECT_EQ(p.lagen.back(), f.letzte) << f.name;
    EXPECT_EQ(p.angeschnitten, 0u) << f.name;
  }
  EXPECT_TRUE(ausschnitt_planen({}, 1920, 1080).ganz);
  // A frame one pixel wide leaves no room for a crop.
  EXPECT_TRUE(ausschnitt_planen(gleich(3, {0.45f, 0.4f, 0.55f, 0.8f}), 1, 1080).ganz);
}

TEST(AusschnittPlanen, FolgtGeglaettetUndHaeltJedeEigenePersonImBild) {
  // A short person stepping right at frame 50, seen in every second frame: the crop glides (never
  // steps back) and every frame's own box stays inside its crop.
  std::vector<std::optional<Kasten>> k(100);
  for (std::size_t i = 0; i < 100; i += 2)
    k[i] = i < 50 ? Kasten{0.10f, 0.45f, 0.15f, 0.55f} : Kasten{0.35f, 0.45f, 0.40f, 0.55f};
  const auto p = ausschnitt_planen(k, 1920, 1080);
  ASSERT_FALSE(p.ganz);
  EXPECT_EQ(p.hoehe % 2, 0u);
  EXPECT_EQ(p.breite % 2, 0u);
  EXPECT_LT(p.lagen.front().x, p.lagen.back().x);
  // Equal neighbours are allowed, since origins are whole pixels and the crop may rest.
  for (std::size_t i = 1; i < p.lagen.size(); ++i) EXPECT_LE(p.lagen[i - 1].x, p.lagen[i].x) << i;
  for (std::size_t i = 0; i < 100; i += 2) {
    // Box edges in pixels: 192 to 288 before the step, 672 to 768 after it. Odd frames have no box
    // and are not checked.
    EXPECT_LE(p.lagen[i].x, (*k[i])[0] * 1920) << i;
    EXPECT_GE(p.lagen[i].x + p.breite, (*k[i])[2] * 1920) << i;
  }
  EXPECT_EQ(p.angeschnitten, 0u);
}

TEST(GlaettenMitten, GewichtetUndAmRandNeuNormiert) {
  // With constant input the result must stay constant up to the ends. If the weights were not
  // rescaled where the window is cut off, the outer values would drop towards 0.
  std::vector<std::pair<double, double>> m(61, {5.0, 7.0});
  for (const auto& [x, y] : glaetten_mitten(m)) {
    EXPECT_NEAR(x, 5.0, 1e-12);
    EXPECT_NEAR(y, 7.0, 1e-12);
  }
  std::vector<std::pair<double, double>> sprung(61);
  for (std::size_t i = 0; i < 61; ++i) sprung[i] = {i < 30 ? 0.0 : 100.0, 0};
  const auto s = glaetten_mitten(sprung);
  // The jump lies between frames 29 and 30. Frame 29 already moves because later frames count too,
  // but its own side weighs more, so it stays below 50.
  EXPECT_GT(s[29].first, 0.0);
  EXPECT_LT(s[29].first, 50.0);
  EXPECT_GT(s[30].first, 50.0);
}

TEST(FeinMasse, NurMitGenugAufloesung) {
  const auto a = fein_masse(3840, 2160, 1920, 1920, 1080);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->breite, 3840u);
  EXPECT_EQ(a->hoehe, 2160u);
  EXPECT_DOUBLE_EQ(a->faktor_x, 2.0);
  EXPECT_DOUBLE_EQ(a->faktor_y, 2.0);
  // Source and working frame have the same size, so a finer decode would gain nothing and the
  // result is empty.
  EXPECT_FALSE(fein_masse(1920, 1080, 1920, 1920, 1080));
  const auto b = fein_masse(2560, 1440, 1920, 1920, 1080);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->breite, 2560u);
  EXPECT_NEAR(b->faktor_x, 4.0 / 3, 1e-12);
  // The working size of a 1080 px wide mask: 1920 × 1080 at long side 1920 gives 1.78.
  EXPECT_TRUE(fein_masse(1920, 1080, 1920, 1080, 606));

  Ausschnittplan plan{{{460, 367}, {0, 0}, {920, 518}}, 1000, 562, 0, false};
  // Sizes and origins are doubled: 460 becomes 920 and 367 becomes 734. The last crop ends exactly
  // at the frame's edge, as 1840 + 2000 = 3840 and 1036 + 1124 = 2160.
  const auto f = fein_ausschnitt(plan, *a);
  EXPECT_EQ(f.breite, 2000u);
  EXPECT_EQ(f.hoehe, 1124u);
  EXPECT_EQ(f.lagen[0], (Lage{920, 734}));
  EXPECT_EQ(f.lagen[2], (Lage{1840, 1036}));  // clamped to the fine frame
}

TEST(Einsetzen, MittelwertUndLage) {
  Ausschnittplan plan{{{1, 2}}, 4, 2, 0, false};
  // 8 × 4 mask into a 4 × 2 crop: each byte the rounded mean of a 2 × 2 block.
  std::vector<std::uint8_t> m(8 * 4);
  for (std::size_t y = 0; y < 4; ++y)
    for (std::size_t x = 0; x < 8; ++x) m[y * 8 + x] = std::uint8_t(y * 8 + x);
  const auto voll = einsetzen(m, 8, 4, plan, 0, 6, 5);
  ASSERT_EQ(voll.size(), 30u);
  // block (0,0): 0, 1, 8, 9 → 4.5 → 5 (halves up)
  EXPECT_EQ(voll[2 * 6 + 1], 5);
  // Last block of the upper row: 42 + 2 = 44, divided by 4 gives 11. It lands in column 1 + 3 = 4
  // of row 2.
  EXPECT_EQ(voll[2 * 6 + 4], (6 + 7 + 14 + 15 + 2) / 4);
  EXPECT_EQ(voll[3 * 6 + 1], (16 + 17 + 24 + 25 + 2) / 4);
  EXPECT_EQ(voll[0], 0);
  EXPECT_EQ(voll[2 * 6 + 0], 0);
  // The crop covers columns 1 to 4, so column 5 is the first one outside and stays 0.
  EXPECT_EQ(voll[2 * 6 + 5], 0);
  // Beyond the plan's origins the mask goes to (0, 0); the plan's size is used unchanged.
  std::vector<std::uint8_t> klein(8, 9);
  // The plan has one origin, so index 7 lies beyond it.
  const auto ohne = einsetzen(klein, 4, 2, plan, 7, 6, 5);
  EXPECT_EQ(ohne[0], 9);
  EXPECT_EQ(ohne[6 + 3], 9);
  EXPECT_EQ(ohne[2 * 6], 0);
  // A whole-frame plan copies.
  Ausschnittplan ganz{{{0, 0}}, 6, 5, 0, true};
  std::vector<std::uint8_t> bild(30, 77);
  EXPECT_EQ(einsetzen(bild, 6, 5, ganz, 0, 6, 5), bild);
}

TEST(Ausschneiden, ZeilenAusDemBild) {
  std::vector<std::uint8_t> bild(5 * 4 * 3);
  for (std::size_t i = 0; i < bild.size(); ++i) bild[i] = std::uint8_t(i);
  // The arguments after the image are width 5, 3 bytes per pixel, origin (1, 2) and size 2 × 2.
  // The first byte is (2 × 5 + 1) × 3 = 33, and the next row starts 15 bytes later at 48.
  const auto a = ausschneiden(bild, 5, 3, 1, 2, 2, 2);
  const std::vector<std::uint8_t> erwartet{33, 34, 35, 36, 37, 38, 48, 49, 50, 51, 52, 53};
  EXPECT_EQ(a, erwartet);
}

}  // namespace
