// Filling one plate frame from a window of frames: candidates and their chained links, the two-
// sample rule, the brightness gains, and the hand-over to the inpainting network (upright input,
// mirrored padding, pixels outside the left-over hole untouched).
#include <gtest/gtest.h>

#include "coreml/netz.hpp"
#include "lib/fehler.hpp"
#include "saal/fuellen.hpp"

namespace {

using namespace vesk::saal;

// Records its inputs; answers the image with the masked pixels set to `farbe`.
struct Netzattrappe : Fueller {
  int aufrufe = 0;
  std::vector<float> bild, maske;
  float farbe[3] = {0.2f, 0.2f, 0.2f};
  // Takes both inputs by copy, so a test can still look at them once tafel_fuellen has returned.
  // The image is planar: channel c of pixel i sits at c * NETZ_EBENE + i, unlike the interleaved
  // frames. A mask value counts as hole only above 0.5.
  std::vector<float> rechnen(std::span<const float> b, std::span<const float> m) override {
    ++aufrufe;
    bild.assign(b.begin(), b.end());
    maske.assign(m.begin(), m.end());
    std::vector<float> aus(bild);
    for (std::size_t i = 0; i < NETZ_EBENE; ++i)
      if (m[i] > 0.5f)
        for (std::size_t c = 0; c < 3; ++c) aus[c * NETZ_EBENE + i] = farbe[c];
    return aus;
  }
};

constexpr std::uint32_t W = 64, H = 48;

// Builds a uniform frame without a hole: three interleaved bytes per pixel in bild, one byte per
// pixel in loch. Setting the link to `da` lets neighbours be reached unless a test breaks the
// chain on purpose.
Eintrag flaeche(std::uint8_t wert, std::uint32_t w = W, std::uint32_t h = H) {
  Eintrag e;
  e.bild.assign(std::size_t(w) * h * 3, wert);
  e.loch.assign(std::size_t(w) * h, 0);
  e.weiter.stand = Verbindung::Stand::da;  // identity
  return e;
}

// Marks the half-open rectangle [x0, x1) × [y0, y1), so 20, 16, 28, 24 is 8 × 8 = 64 pixels. The
// width w has to match the one the frame was built with, or the rows land in the wrong place. The
// fill value 250 differs from the expected results, so hole content leaking into a plate shows up.
void loch(Eintrag& e, int x0, int y0, int x1, int y1, std::uint8_t farbe = 250, std::uint32_t w = W) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      e.loch[std::size_t(y) * w + std::size_t(x)] = 1;
      for (int c = 0; c < 3; ++c) e.bild[(std::size_t(y) * w + std::size_t(x)) * 3 + std::size_t(c)] = farbe;
    }
}

// Reads the red channel only and assumes rows of W pixels, so it fits only plates of that width.
std::uint8_t pixel(const Tafelbild& t, int x, int y) { return t.bild[(std::size_t(y) * W + std::size_t(x)) * 3]; }

// 19 frames, frame 9 has a hole; its candidates are frames 0 and 18.
Fenster neunzehn() {
  Fenster f;
  for (int i = 0; i < 19; ++i) f.push_back(flaeche(100));
  loch(f[9], 20, 16, 28, 24);
  return f;
}

// A frame without a hole comes back byte for byte, with a share of 1.0 although there was nothing
// to fill, and the network is not run.
TEST(SaalFuellen, OhneLochBleibtDasBild) {
  Fenster f{flaeche(77)};
  Netzattrappe netz;
  Puffer p;
  const auto t = tafel_fuellen(f, 0, {W, H}, netz, p);
  EXPECT_EQ(t.bild, f[0].bild);
  EXPECT_EQ(t.anteil, 1.0);
  EXPECT_FALSE(t.netz_lief);
  EXPECT_EQ(netz.aufrufe, 0);
}

// Each case disturbs the same 19-frame window in one way. Pixel (23, 19) lies in the hole of frame
// 9 and tells the source: 100 comes from other frames, 51 from the network. With one usable sample
// the share is 0.0, so a single sample is dropped and not used in part.
TEST(SaalFuellen, ZweiProbenOderDasNetz) {
  using S = Verbindung::Stand;
  struct Fall {
    const char* name;
    void (*aendern)(Fenster&);
    bool aus_bildern;
  };
  // The covering hole in frame 18 reaches two pixels past the one in frame 9 on each side, which
  // leaves frame 0 as the only sample. Five missing links on the way to a candidate are bridged,
  // six are not, and this holds before and after the target frame. One link that is still `offen`
  // is enough to lose the candidate.
  const Fall faelle[] = {
      {"beide Kandidaten", [](Fenster&) {}, true},
      {"einer verdeckt", [](Fenster& f) { loch(f[18], 18, 14, 30, 26); }, false},
      {"fünf Lücken überbrückt", [](Fenster& f) { for (int i = 0; i < 5; ++i) f[i].weiter.stand = S::keine; }, true},
      {"sechs Lücken", [](Fenster& f) { for (int i = 1; i < 7; ++i) f[i].weiter.stand = S::keine; }, false},
      {"sechs Lücken danach", [](Fenster& f) { for (int i = 10; i < 16; ++i) f[i].weiter.stand = S::keine; }, false},
      {"offene Verbindung", [](Fenster& f) { f[3].weiter.stand = S::offen; }, false},
  };
  for (const auto& fall : faelle) {
    Fenster f = neunzehn();
    fall.aendern(f);
    Netzattrappe netz;
    Puffer p;
    const auto t = tafel_fuellen(f, 9, {W, H}, netz, p);
    EXPECT_EQ(t.netz_lief, !fall.aus_bildern) << fall.name;
    EXPECT_EQ(t.anteil, fall.aus_bildern ? 1.0 : 0.0) << fall.name;
    EXPECT_EQ(pixel(t, 23, 19), fall.aus_bildern ? 100 : 51) << fall.name;  // 0.2 · 255
    EXPECT_EQ(pixel(t, 5, 5), 100) << fall.name;
  }
}

// The samples are scaled by the ratio of the target's own brightness to the candidate's, limited
// to 0.7 to 1.4. For 100 against 200 the ratio 0.5 is raised to 0.7, giving 200 · 0.7 = 140. For
// 100 against 110 it is 0.909 and stays, giving 100. For 200 against 100 the ratio 2.0 is cut to
// 1.4, giving 140.
TEST(SaalFuellen, HelligkeitGegenDenRing) {
  struct Fall {
    std::uint8_t eigen, andere;
    bool ein_pixel;
    std::uint8_t erwartet;
  };
  const Fall faelle[] = {
      {100, 200, false, 140},  // gain 0.7 at most down
      {100, 110, false, 100},
      {200, 100, false, 140},  // 1.4 at most up
      {100, 200, true, 200},   // a ring of 4 points: no correction
  };
  for (const auto& fall : faelle) {
    Fenster f;
    for (int i = 0; i < 19; ++i) f.push_back(flaeche(fall.andere));
    // Replaced before the hole is cut, so the pixels around the hole carry the target's own
    // brightness.
    f[9] = flaeche(fall.eigen);
    if (fall.ein_pixel) loch(f[9], 23, 19, 24, 20);
    else loch(f[9], 20, 16, 28, 24);
    Netzattrappe netz;
    Puffer p;
    const auto t = tafel_fuellen(f, 9, {W, H}, netz, p);
    EXPECT_EQ(pixel(t, 23, 19), fall.erwartet) << int(fall.eigen) << "/" << int(fall.andere) << " " << fall.ein_pixel;
    EXPECT_FALSE(t.netz_lief);
  }
}

// With a single frame in the window there are no candidates, so the whole hole goes to the
// network. The landscape frame has to be turned upright for it and the answer turned back to the
// right place.
TEST(SaalFuellen, QuerformatAufrechtInsNetzUndZurueck) {
  Fenster f{flaeche(90)};
  loch(f[0], 4, 4, 12, 12);
  Netzattrappe netz;
  // Pure red makes the channels distinguishable, so a swap of channels on the way back would show
  // in the last two checks.
  netz.farbe[0] = 1.0f, netz.farbe[1] = 0.0f, netz.farbe[2] = 0.0f;
  Puffer p;
  const auto t = tafel_fuellen(f, 0, {W, H}, netz, p);
  ASSERT_EQ(netz.aufrufe, 1);
  EXPECT_EQ(t.anteil, 0.0);
  // 64 × 48 turns to 48 × 64 and grows by 544 / 48 to 544 × 725; the top-left hole lies at the
  // upright picture's top right.
  const double d = 544.0 / 48;
  // Landscape (x, y) goes to upright (47 − y, x), so the hole covers x 36 to 44 and y 4 to 12.
  // Times 11.33 that is about 408 to 499 and 45 to 136; one pixel of tolerance absorbs the
  // rounding. This loop would also pass for an empty mask, hence the check of the hole's centre
  // after it.
  for (std::size_t y = 0; y < NETZ_HOEHE; ++y)
    for (std::size_t x = 0; x < NETZ_BREITE; ++x)
      if (netz.maske[y * NETZ_BREITE + x] > 0.5f) {
        ASSERT_TRUE(y >= 4 * d - 1 && y <= 12 * d + 1 && x >= 36 * d - 1 && x <= 44 * d + 1) << x << "," << y;
      }
  EXPECT_GT(netz.maske[std::size_t(8 * d) * NETZ_BREITE + std::size_t(40 * d)], 0.5f);
  // Rows below the picture are mirrored from above its last row, never masked.
  EXPECT_EQ(netz.maske[800 * NETZ_BREITE + 500], 0.0f);
  // The mirror axis is the last picture row, 724, which is not repeated: row 800 lies 76 below it
  // and equals row 648, 76 above it.
  EXPECT_EQ(netz.bild[800 * NETZ_BREITE + 10], netz.bild[(2 * 725 - 2 - 800) * NETZ_BREITE + 10]);
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      const std::size_t j = (std::size_t(y) * W + x) * 3;
      if (f[0].loch[std::size_t(y) * W + x]) continue;
      ASSERT_EQ(t.bild[j], 90) << x << "," << y;
    }
  EXPECT_EQ(t.bild[(7 * W + 7) * 3], 255);
  EXPECT_EQ(t.bild[(7 * W + 7) * 3 + 1], 0);
}

TEST(SaalFuellen, SpiegelrandNachRechts) {
  // 480 × 270: upright 270 × 480 doubled to 540 × 960, four mirrored columns to 544.
  Fenster f{flaeche(60, 480, 270)};
  loch(f[0], 100, 100, 110, 110, 250, 480);
  // Red rises along the long side from 0 to 239, halved so that 480 columns fit into a byte.
  for (std::size_t i = 0; i < f[0].bild.size(); i += 3) f[0].bild[i] = std::uint8_t(i / 3 % 480 / 2);
  Netzattrappe netz;
  Puffer p;
  tafel_fuellen(f, 0, {480, 270}, netz, p);
  ASSERT_EQ(netz.aufrufe, 1);
  for (std::size_t y : {0u, 500u, 959u}) {
    for (std::size_t k = 0; k < 4; ++k) {
      // The axis is column 539, which is not doubled: 540 equals 538, 541 equals 537, and so on up
      // to 543 and 535.
      EXPECT_EQ(netz.bild[y * NETZ_BREITE + 540 + k], netz.bild[y * NETZ_BREITE + 538 - k]) << y << " " << k;
      EXPECT_EQ(netz.maske[y * NETZ_BREITE + 540 + k], 0.0f);
    }
  }
  // The caller's buffers hold the network's fixed input size, whatever the frame measures.
  EXPECT_EQ(p.bild.size(), 3 * NETZ_EBENE);
  EXPECT_EQ(p.maske.size(), NETZ_EBENE);
}

TEST(SaalFuellen, NetzVertrag) {
  const std::filesystem::path tm = VESK_TESTMODELLE;
  CoreMl gut(vesk::coreml::Netz::oeffnen(tm / "lama.mlmodelc", "Saal-Modell"));
  std::vector<float> bild(3 * NETZ_EBENE, 0.25f), maske(NETZ_EBENE, 0.0f);
  maske[7] = 1.0f;
  const auto aus = gut.rechnen(bild, maske);
  ASSERT_EQ(aus.size(), 3 * NETZ_EBENE);
  EXPECT_FLOAT_EQ(aus[6], 0.25f);
  EXPECT_FLOAT_EQ(aus[7] * 255.0f, 128.0f);
  try {
    // One float short: the length is checked and reported as an error.
    gut.rechnen(std::span(bild).subspan(1), maske);
    ADD_FAILURE();
  } catch (const vesk::Fehler& e) {
    EXPECT_STREQ(e.what(), "Saal: Puffer mit falscher Größe");
  }
  // Opening this model succeeds; its wrong output shape is reported only by rechnen. That is why
  // the construction stands outside the try block.
  CoreMl falsch(vesk::coreml::Netz::oeffnen(tm / "lama-falsch.mlmodelc", "Saal-Modell"));
  try {
    falsch.rechnen(bild, maske);
    ADD_FAILURE();
  } catch (const vesk::Fehler& e) {
    EXPECT_STREQ(e.what(), "Saal: Ausgang [1, 3, 512, 512]");
  }
}

}  // namespace
