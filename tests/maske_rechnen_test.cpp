// The pieces of the per-frame computation that decide numbers: working sizes and keys, support
// schedules and drops, the hysteresis, byte conversion, the doubt test and the remaining time.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include <fmt/format.h>

#include "auftrag/schluessel.hpp"
#include "hilfen/prozess.hpp"
#include "maske/rechnen.hpp"
#include "auftrag/maske_schluessel.hpp"

namespace {

using namespace vesk::maske;
using vesk::auftrag::arbeits_masse;
using vesk::auftrag::ArbeitsMasse;
using vesk::auftrag::ClipAuftrag;
using vesk::auftrag::dateien;
using vesk::auftrag::MaskeStufe;
using vesk::auftrag::QuelleInfo;
using vesk::auftrag::schluessel;

ClipAuftrag auftrag(std::optional<double> zoom = std::nullopt) {
  ClipAuftrag a;
  a.mark_id = "m1";
  a.quelle_pfad = "/v/quelle.mp4";
  a.start = 2;
  a.end = 4;
  if (zoom) a.zoom = std::vector<vesk::auftrag::ZoomPunkt>{{0, 1, 0.5, 0.5}, {1, *zoom, 0.5, 0.5}};
  return a;
}

TEST(ArbeitsMasse, Tabelle) {
  struct Fall {
    std::uint32_t w, h;
    std::optional<double> zoom;
    ArbeitsMasse erwartet;
  };
  const std::vector<Fall> faelle = {
      {1920, 1080, std::nullopt, {1920, 1080, 606}},
      {1080, 1920, std::nullopt, {1920, 1080, 1920}},
      {3840, 2160, 1.5, {2880, 1080, 606}},
      {3840, 2160, 5.0, {3840, 1080, 606}},
      {640, 360, std::nullopt, {1920, 640, 360}},
      {1, 1, std::nullopt, {1920, 2, 2}},
  };
  for (const auto& f : faelle) {
    const auto a = arbeits_masse(auftrag(f.zoom), QuelleInfo{30, f.w, f.h, 10, false});
    EXPECT_EQ(a.lang, f.erwartet.lang) << f.w << "x" << f.h;
    EXPECT_EQ(a.breite, f.erwartet.breite) << f.w << "x" << f.h;
    EXPECT_EQ(a.hoehe, f.erwartet.hoehe) << f.w << "x" << f.h;
  }
}

// Python's bytes hash is SipHash-1-3; PYTHONHASHSEED=0 makes its key zero.
std::string python_hash(const std::string& text) {
  std::string hex;
  for (unsigned char c : text + "\xff") hex += fmt::format("{:02x}", c);
  const auto lauf = testhilfe::starten(
      {"/usr/bin/python3", "-c",
       "import sys\nprint(format(hash(bytes.fromhex(sys.stdin.read().strip())) & (2**64-1), '016x'))"},
      {{"PYTHONHASHSEED", "0"}}, hex);
  return lauf.aus.substr(0, 16);
}

TEST(MaskenSchluessel, FelderUndDateinamen) {
  const QuelleInfo q{29.97, 1920, 1080, 10, true};
  const auto a = auftrag();
  const std::string schnitt = vesk::auftrag::plenvik_schluessel(a);
  const std::string genau = schluessel(a, q, MaskeStufe::genau);
  EXPECT_EQ(genau, "maske-v2|genau|birefnet.mlmodelc+cutie-base-mega@1080/30|/v/quelle.mp4|" + schnitt +
                       "|1920|1080x606|29.9700");
  const std::string schnell = schluessel(a, QuelleInfo{0, 1920, 1080, 10, true}, MaskeStufe::schnell);
  EXPECT_EQ(schnell, "maske-v2|schnell|birefnet.mlmodelc|/v/quelle.mp4|" + schnitt + "|1920|1080x606|30.0000");
  EXPECT_NE(schluessel(auftrag(1.5), QuelleInfo{30, 3840, 2160, 10, true}, MaskeStufe::schnell),
            schluessel(auftrag(2.0), QuelleInfo{30, 3840, 2160, 10, true}, MaskeStufe::schnell));

  const auto d = dateien("/c", "m1", genau);
  const std::string h = python_hash(genau);
  ASSERT_EQ(h.size(), 16u);
  EXPECT_EQ(d.maske, "/c/m1.maske-" + h + ".mkv");
  EXPECT_EQ(d.roh, "/c/m1.maske-roh-" + h + ".mkv");
  EXPECT_EQ(d.fein, "/c/m1.maske-fein-" + h + ".mkv");
  EXPECT_EQ(d.zweifel, "/c/m1.maske-" + h + ".zweifel.json");
  EXPECT_EQ(d.schluessel, genau);
}

TEST(Stuetzen, PlanUndAuslassen) {
  using V = std::vector<std::size_t>;
  EXPECT_EQ(stuetzen_vorwaerts(61), (V{0, 30, 60}));
  EXPECT_EQ(stuetzen_rueckwaerts(61), (V{60, 30, 0}));
  EXPECT_EQ(stuetzen_rueckwaerts(75), (V{74, 60, 30, 0}));
  EXPECT_EQ(stuetzen_vorwaerts(1), (V{0}));
  EXPECT_EQ(stuetzen_rueckwaerts(1), (V{0}));
  using P = std::pair<std::size_t, std::size_t>;
  EXPECT_EQ(ausgelassen_vorwaerts(30, 100), (P{30, 59}));
  EXPECT_EQ(ausgelassen_vorwaerts(90, 100), (P{90, 99}));
  EXPECT_EQ(ausgelassen_rueckwaerts(30), (P{0, 30}));
  EXPECT_EQ(ausgelassen_rueckwaerts(74), (P{44, 74}));
}

TEST(Hysterese, HaeltWasVorherPersonWar) {
  const std::vector<float> werte{0.6f, 0.3f, 0.1f, 0.3f, NAN, 0.5f};
  const auto ohne = stuetze_mit_hysterese(werte, std::nullopt);
  EXPECT_EQ(ohne.maske, (std::vector<std::uint8_t>{255, 0, 0, 0, 0, 255}));
  EXPECT_EQ(ohne.verloren, 0.0);
  const std::vector<std::uint8_t> vorher{255, 200, 128, 0, 255, 0};
  const auto mit = stuetze_mit_hysterese(werte, std::span<const std::uint8_t>(vorher));
  EXPECT_EQ(mit.maske, (std::vector<std::uint8_t>{255, 255, 0, 0, 0, 255}));
  EXPECT_DOUBLE_EQ(mit.verloren, 2.0 / 4);  // 0.1 and NaN are lost of the four person pixels
  const std::vector<std::uint8_t> leer(6, 0);
  EXPECT_EQ(stuetze_mit_hysterese(werte, std::span<const std::uint8_t>(leer)).verloren, 0.0);
  const std::vector<std::uint8_t> anders(5, 255);
  EXPECT_EQ(stuetze_mit_hysterese(werte, std::span<const std::uint8_t>(anders)).maske, ohne.maske);
}

TEST(AlsByte, RundetUndKlemmt) {
  EXPECT_EQ(als_byte(0.0f), 0);
  EXPECT_EQ(als_byte(-0.5f), 0);
  EXPECT_EQ(als_byte(NAN), 0);
  EXPECT_EQ(als_byte(1.0f), 255);
  EXPECT_EQ(als_byte(2.0f), 255);
  EXPECT_EQ(als_byte(INFINITY), 255);
  EXPECT_EQ(als_byte(0.5f), 128);
  EXPECT_EQ(als_byte(1.0f / 255.0f * 0.49f), 0);
}

TEST(Zweifler, RandNurImAusschnittSprungImmer) {
  auto maske = [](std::size_t an, bool rand) {
    std::vector<std::uint8_t> m(100 * 100, 0);
    for (std::size_t i = 0; i < an; ++i) m[(20 + i / 60) * 100 + 20 + i % 60] = 255;
    if (rand)
      for (std::size_t x = 0; x < 100; ++x) m[x] = 255;
    return m;
  };
  Zweifler ausschnitt(false);
  EXPECT_TRUE(ausschnitt.pruefen(maske(2000, true), 100, 100));  // first frame, border touch
  Zweifler ganzes(true);
  EXPECT_FALSE(ganzes.pruefen(maske(2000, true), 100, 100));
  EXPECT_FALSE(ganzes.pruefen(maske(2000, true), 100, 100));
  EXPECT_TRUE(ganzes.pruefen(maske(2600, true), 100, 100));   // 0.21 → 0.27: more than a quarter
  EXPECT_FALSE(ganzes.pruefen(maske(2900, true), 100, 100));  // 0.27 → 0.30
  // Coverage 0, then a speck: 0.00002 ≤ 0.25 × 0.0001.
  Zweifler leer(true);
  std::vector<std::uint8_t> null(100 * 100, 0), fleck = null;
  fleck[5050] = 51;
  EXPECT_FALSE(leer.pruefen(null, 100, 100));
  EXPECT_FALSE(leer.pruefen(fleck, 100, 100));
}

TEST(RestText, Tabelle) {
  struct Fall {
    double x, t;
    const char* text;
  };
  const std::vector<Fall> faelle = {
      {0.5, 60, "noch etwa 60 s"},  {0.5, 100, "noch etwa 2 min"}, {0.5, 89, "noch etwa 90 s"},
      {0.5, 90, "noch etwa 2 min"}, {0.0, 10, "noch etwa 0 s"},    {1.0, 50, "noch etwa 0 s"},
      {25.0 / 300, 40.0 * 25 / 275, "noch etwa 40 s"},
  };
  for (const auto& f : faelle) EXPECT_EQ(rest_text(f.x, f.t), f.text) << f.x << " " << f.t;
}

}  // namespace
