// Doubt flags to ranges, the doubt file's exact bytes and its lenient reader, part time to
// source time, and the two mask checks.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "hilfen/umgebung.hpp"
#include "maske/zweifel.hpp"

namespace {

using namespace vesk::maske;
using vesk::auftrag::Unsicher;
namespace fs = std::filesystem;

// Checks the way of a doubt from per-frame flags to times in the source video: flags become
// inclusive frame ranges, these are written as JSON and read back as seconds, and the seconds of a
// part are mapped onto the source through its pieces. Each step is tested on its own with tables
// of cases, so no test needs the result of another. The last test covers the mask check, which
// reports the covered share and whether the mask touches the border.
std::vector<std::uint8_t> flaggen(std::size_t n, std::initializer_list<std::size_t> gesetzt) {
  std::vector<std::uint8_t> f(n, 0);
  for (auto i : gesetzt) f[i] = 1;
  return f;
}

TEST(UnsicherBereiche, WeitetJedeFlaggeUmFuenfBilder) {
  struct Fall {
    const char* name;
    std::vector<std::uint8_t> flaggen;
    std::vector<Bereich> erwartet;
  };
  // Ranges include both ends and are clipped to the first and last frame. Flags 10 and 21 widen to
  // 5–15 and 16–26, which touch and become one; with 22 the second starts at 17, frame 16 stays
  // free and the two remain apart.
  const std::vector<Fall> faelle = {
      {"leer", {}, {}},
      {"keine Flagge", flaggen(20, {}), {}},
      {"erstes Bild", flaggen(20, {0}), {{0, 5}}},
      {"letztes Bild", flaggen(20, {19}), {{14, 19}}},
      {"Abstand 11 verbindet", flaggen(40, {10, 21}), {{5, 26}}},
      {"Abstand 12 trennt", flaggen(40, {10, 22}), {{5, 15}, {17, 27}}},
      {"ein Bild allein", flaggen(1, {0}), {{0, 0}}},
  };
  for (const auto& f : faelle) EXPECT_EQ(unsicher_bereiche(f.flaggen), f.erwartet) << f.name;
}

TEST(ZweifelDatei, SchreibtKompaktInGenauDiesenBytes) {
  EXPECT_EQ(zweifel_text({30.0, {{12, 40}}}), R"({"raster":30.0,"bereiche":[[12,40]]})");
  EXPECT_EQ(zweifel_text({29.97, {}}), R"({"raster":29.97,"bereiche":[]})");
  // JSON has no NaN, so such a rate is written as null, which the reader below answers with no
  // ranges.
  EXPECT_EQ(zweifel_text({NAN, {{1, 2}}}), R"({"raster":null,"bereiche":[[1,2]]})");

  testhilfe::TempOrdner t;
  const fs::path pfad = t.pfad() / "a.zweifel.json";
  std::ofstream(pfad) << std::string(500, 'x');  // longer old content is replaced, not overwritten in part
  zweifel_schreiben(pfad, {}, 30.0);
  std::ifstream ein(pfad);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ein), {}), R"({"raster":30.0,"bereiche":[]})");
  // An unwritable place is no error.
  zweifel_schreiben(t.pfad() / "fehlt" / "x.json", {{1, 2}}, 30.0);
}

TEST(ZweifelDatei, LiestNachsichtig) {
  using P = std::vector<std::pair<double, double>>;
  struct Fall {
    const char* text;
    P erwartet;
  };
  // A range becomes seconds as first / rate to (last + 1) / rate, because the last frame counts in
  // full: 12–40 at 30 gives 0.4 to 41/30. Key order, unknown keys and the plain array form are
  // accepted. A rate that is missing, doubled or not positive, or a frame number that is negative
  // or fractional, gives an empty list instead of an error.
  const std::vector<Fall> faelle = {
      {R"({"raster":30.0,"bereiche":[[12,40]]})", {{0.4, 41.0 / 30}}},
      {R"({"bereiche":[[0,29]],"raster":30})", {{0.0, 1.0}}},
      {R"({"bereiche":[[0,29]],"raster":30,"neu":true})", {{0.0, 1.0}}},
      {R"([30,[[0,29],[60,89]]])", {{0.0, 1.0}, {2.0, 3.0}}},
      {R"({"bereiche":[[0,29]],"raster":0})", {}},
      {R"({"bereiche":[[0,29]],"raster":-5})", {}},
      {R"({"bereiche":[[0,29]],"raster":null})", {}},
      {R"({"bereiche":[[0,29]]})", {}},
      {R"({"raster":30,"bereiche":[[0,29]],"raster":30})", {}},
      {R"({"raster":30,"bereiche":[[-1,29]]})", {}},
      {R"({"raster":30,"bereiche":[[1.5,29]]})", {}},
      {R"({"raster":"30","bereiche":[]})", {}},
      {"kein json", {}},
      {"\xff\xfe", {}},
  };
  for (const auto& f : faelle) {
    const auto r = zweifel_aus_text(f.text);
    // Has to stop the test on a mismatch, since the loop indexes both lists by the size of one.
    ASSERT_EQ(r.size(), f.erwartet.size()) << f.text;
    for (std::size_t i = 0; i < r.size(); ++i) {
      EXPECT_DOUBLE_EQ(r[i].first, f.erwartet[i].first) << f.text;
      EXPECT_DOUBLE_EQ(r[i].second, f.erwartet[i].second) << f.text;
    }
  }
  EXPECT_TRUE(zweifel_lesen("/gibt/es/nicht.json").empty());
}

TEST(ZweifelZurQuelle, FolgtDenStueckenDesTeils) {
  struct Fall {
    std::vector<TeilStueck> stuecke;
    std::pair<double, double> bereich;
    Unsicher erwartet;
  };
  // A piece is source start, source end and speed. At speed 2, part time 1.0 lands on 100 + 1.0 ×
  // 2 = 102. In the third case the first piece fills 2 s, so 2.5 lies 0.5 into the second, at
  // 50.5, and the range stays one across the cut. Without pieces the times pass through, put in
  // order; NaN and negative times fall on the start.
  const std::vector<Fall> faelle = {
      {{{100, 110, 2.0}}, {1.0, 2.0}, {102.0, 104.0}},
      {{{100, 110, 2.0}}, {4.0, 9.0}, {108.0, 110.0}},  // held at the end of the last piece
      {{{10, 12, 1.0}, {50, 60, 1.0}}, {1.5, 2.5}, {11.5, 50.5}},
      {{}, {3.0, 1.0}, {1.0, 3.0}},
      {{{10, 12, 1.0}}, {NAN, -4.0}, {10.0, 10.0}},
  };
  for (const auto& f : faelle) {
    const auto u = zweifel_zur_quelle({f.bereich}, f.stuecke);
    ASSERT_EQ(u.size(), 1u);
    EXPECT_DOUBLE_EQ(u[0].von, f.erwartet.von);
    EXPECT_DOUBLE_EQ(u[0].bis, f.erwartet.bis);
  }
}

TEST(MassePruefen, DeckungUndRand) {
  const std::size_t w = 50, h = 40;
  std::vector<std::uint8_t> voll(w * h, 255);
  auto p = masse_pruefen(voll, w, h);
  EXPECT_DOUBLE_EQ(p.deckung, 1.0);
  EXPECT_TRUE(p.rand);

  // Draws a frame one pixel wide along all four edges, with the inside left at 0.
  auto rand = [&](std::uint8_t wert) {
    std::vector<std::uint8_t> m(w * h, 0);
    for (std::size_t x = 0; x < w; ++x) m[x] = m[(h - 1) * w + x] = wert;
    for (std::size_t y = 0; y < h; ++y) m[y * w] = m[y * w + w - 1] = wert;
    return m;
  };
  // A border pixel counts from 128 upwards; 127 does not.
  EXPECT_TRUE(masse_pruefen(rand(128), w, h).rand);
  EXPECT_FALSE(masse_pruefen(rand(127), w, h).rand);

  // 2 % of 2 × (w + h) = 3.6: four border pixels flag, three do not.
  std::vector<std::uint8_t> m(w * h, 0);
  // These pixels lie in the top row away from the corners, so each belongs to one edge only.
  for (std::size_t x = 10; x < 13; ++x) m[x] = 200;
  EXPECT_FALSE(masse_pruefen(m, w, h).rand);
  m[13] = 200;
  EXPECT_TRUE(masse_pruefen(m, w, h).rand);
  EXPECT_DOUBLE_EQ(masse_pruefen(std::vector<std::uint8_t>(w * h, 0), w, h).deckung, 0.0);
}

}  // namespace
