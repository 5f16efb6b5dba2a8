// Focus maps: the hold-and-step state over frame sequences, the person-cluster choice, the focus
// map's ramp and person lift, temporal smoothing, hint spans, doubt ranges and their JSON forms.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "blende/karte.hpp"

namespace {

namespace blende = vesk::blende;
using blende::Spanne;

constexpr float OHNE = NAN;  // a frame without persons

// A 20 × 20 frame: with `tiefe` given, every pixel a person at that depth; else a flat scene at
// 0.2 without persons (fallback span: the 95 % quantile, 204/1023).
struct Bild {
  std::vector<float> tiefe;
  std::vector<float> maske;
};
Bild bild(float tiefe) {
  if (std::isnan(tiefe)) return {std::vector<float>(400, 0.2f), std::vector<float>(400, 0.0f)};
  return {std::vector<float>(400, tiefe), std::vector<float>(400, 1.0f)};
}
constexpr float RUECKFALL = 204.0f / 1023.0f;

struct Schritt {
  float eingabe;        // person depth of the frame, OHNE: none
  int mal;              // frames in a row
  float erwartet;       // `von` (= `bis`) of the returned span
  std::uint8_t grund;
};

TEST(BlendeKarte, GlaetterZustaende) {
  struct Fall {
    const char* name;
    std::vector<Schritt> schritte;
  };
  const std::vector<Fall> faelle = {
      {"gehalten 30, fallen beim 31.",
       {{0.51f, 1, 0.51f, 255}, {OHNE, 30, 0.51f, 1}, {OHNE, 2, RUECKFALL, 0}, {0.81f, 1, 0.81f, 255}}},
      {"Sprung nach 7 × Code 2",
       {{0.51f, 1, 0.51f, 255}, {0.81f, 7, 0.51f, 2}, {0.81f, 1, 0.81f, 255}, {0.81f, 2, 0.81f, 255}}},
      {"0.1 in zwei Schritten",
       {{0.51f, 1, 0.51f, 255}, {0.61f, 1, 0.56f, 255}, {0.61f, 2, 0.61f, 255}}},
      {"ein anderes Ziel zählt von vorn",
       {{0.51f, 1, 0.51f, 255}, {0.81f, 3, 0.51f, 2}, {0.21f, 7, 0.51f, 2}, {0.21f, 1, 0.21f, 255}}},
      {"Ziel in 0.15 zählt weiter",
       {{0.51f, 1, 0.51f, 255}, {0.81f, 4, 0.51f, 2}, {0.91f, 3, 0.51f, 2}, {0.91f, 1, 0.91f, 255}}},
      {"Lücke hält den Kandidaten",
       {{0.51f, 1, 0.51f, 255}, {0.81f, 3, 0.51f, 2}, {OHNE, 2, 0.51f, 1}, {0.81f, 4, 0.51f, 2},
        {0.81f, 1, 0.81f, 255}}},
      {"nahe Spanne verwirft den Kandidaten",
       {{0.51f, 1, 0.51f, 255}, {0.81f, 3, 0.51f, 2}, {0.56f, 1, 0.56f, 255}, {0.81f, 7, 0.56f, 2},
        {0.81f, 1, 0.81f, 255}}},
      {"Sprung nach 31 unbestätigten Bildern",
       {{0.51f, 1, 0.51f, 255}, {OHNE, 29, 0.51f, 1}, {0.81f, 1, 0.51f, 2}, {0.81f, 1, 0.81f, 255}}},
      {"ohne Personen von Anfang an",
       {{OHNE, 40, RUECKFALL, 0}, {0.31f, 1, 0.31f, 255}}},
  };
  for (const auto& fall : faelle) {
    blende::Glaetter g;
    int nr = 0;
    for (const auto& s : fall.schritte) {
      for (int k = 0; k < s.mal; ++k, ++nr) {
        const Bild b = bild(s.eingabe);
        const auto f = blende::fokus_mit_glaetter(b.tiefe, b.maske, 20, g);
        SCOPED_TRACE(std::string(fall.name) + ", Bild " + std::to_string(nr));
        EXPECT_NEAR(f.spanne.von, s.erwartet, 1e-5);
        EXPECT_NEAR(f.spanne.bis, s.erwartet, 1e-5);
        EXPECT_EQ(f.grund, s.grund);
        EXPECT_EQ(f.personen, !std::isnan(s.eingabe));
        EXPECT_EQ(f.aus_personen, s.grund != 0);
      }
    }
  }
}

// A frame 40 px wide whose sampled pixels (even rows and columns) carry the given person depths
// in order; every other pixel is a person at 0.975, which sampling must never see.
struct Proben {
  std::vector<float> tiefe, maske;
};
Proben proben(const std::vector<float>& werte, float maskenwert = 1.0f) {
  const std::size_t zeilen = 2 * ((werte.size() + 19) / 20) + 1;
  Proben p{std::vector<float>(zeilen * 40, 0.975f), std::vector<float>(zeilen * 40, 1.0f)};
  std::size_t k = 0;
  for (std::size_t z = 0; z < zeilen; z += 2) {
    for (std::size_t s = 0; s < 40; s += 2) {
      const std::size_t i = z * 40 + s;
      p.tiefe[i] = 0.05f;
      p.maske[i] = 0.0f;
      if (k < werte.size()) {
        p.tiefe[i] = werte[k++];
        p.maske[i] = maskenwert;
      }
    }
  }
  return p;
}

// n values evenly from `von` in steps of 0.0005.
std::vector<float> haufen(std::size_t n, float von) {
  std::vector<float> w;
  for (std::size_t i = 0; i < n; ++i) w.push_back(von + 0.0005f * static_cast<float>(i));
  return w;
}
std::vector<float> plus(std::vector<float> a, const std::vector<float>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(BlendeKarte, ClusterWahl) {
  struct Fall {
    const char* name;
    std::vector<float> werte;
    std::optional<Spanne> bezug;
    bool personen;
    Spanne erwartet;  // ignored without persons
  };
  const auto a60 = haufen(60, 0.300f);   // 0.3000 … 0.3295, bins 12–13
  const auto b100 = haufen(100, 0.700f); // 0.7000 … 0.7495, bins 28–29
  const auto b60 = haufen(60, 0.700f);
  const std::vector<Fall> faelle = {
      {"50 Proben", haufen(50, 0.5f), std::nullopt, false, {}},
      {"51 Proben", haufen(51, 0.5f), std::nullopt, true, {0.5005f, 0.5245f}},
      {"ohne Bezug gewinnt der größere", plus(a60, b100), std::nullopt, true, {0.7015f, 0.7485f}},
      {"Bezug im kleineren", plus(a60, b100), Spanne{0.31f, 0.32f}, true, {0.3005f, 0.3290f}},
      {"Bezug näher am größeren", plus(a60, b100), Spanne{0.6f, 0.6f}, true, {0.7015f, 0.7485f}},
      {"Bezug knapp über dem kleineren", plus(a60, b100), Spanne{0.36f, 0.36f}, true, {0.3005f, 0.3290f}},
      {"gleich groß, ohne Bezug der untere", plus(b60, a60), std::nullopt, true, {0.3005f, 0.3290f}},
      {"Haufen unter 51 zählt nicht", plus(haufen(40, 0.3f), b60), Spanne{0.3f, 0.3f}, true, {0.7005f, 0.7290f}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    const auto p = proben(f.werte);
    const auto fund = blende::fokus_spanne(p.tiefe, p.maske, 40, f.bezug);
    ASSERT_EQ(fund.personen, f.personen);
    if (f.personen) {
      EXPECT_NEAR(fund.spanne.von, f.erwartet.von, 1e-6);
      EXPECT_NEAR(fund.spanne.bis, f.erwartet.bis, 1e-6);
    } else {
      // the fallback: 95 % quantile of the whole map (mostly 0.975)
      EXPECT_EQ(fund.spanne.von, fund.spanne.bis);
      EXPECT_NEAR(fund.spanne.von, 997.0f / 1023.0f, 1e-6);
    }
  }
}

TEST(BlendeKarte, RueckfallOhnePersonenproben) {
  const auto p = proben(haufen(200, 0.5f), 0.7f);  // mask exactly 0.7: not a person
  EXPECT_FALSE(blende::fokus_spanne(p.tiefe, p.maske, 40, std::nullopt).personen);
  const auto q = proben(haufen(200, 0.5f));
  EXPECT_FALSE(blende::fokus_spanne(q.tiefe, {}, 40, std::nullopt).personen);
  EXPECT_FALSE(blende::fokus_spanne(q.tiefe, q.maske, 0, std::nullopt).personen);
  std::vector<float> kurz(q.maske.begin(), q.maske.end() - 1);
  EXPECT_FALSE(blende::fokus_spanne(q.tiefe, kurz, 40, std::nullopt).personen);
  const auto leer = blende::fokus_spanne({}, {}, 40, std::nullopt);
  EXPECT_EQ(leer.spanne.von, 0.0f);
  EXPECT_EQ(leer.spanne.bis, 0.0f);
}

// 1000 pixels at depth 0 (the far end: 3 % quantile 0) followed by the probe pixels.
std::vector<std::uint8_t> karte_an(const std::vector<float>& sonden, const std::vector<float>& maske, Spanne s,
                                   float band, float hintergrund = 0.0f) {
  std::vector<float> t(1000, hintergrund);
  t.insert(t.end(), sonden.begin(), sonden.end());
  std::vector<float> m;
  if (!maske.empty()) {
    m.assign(1000, 0.0f);
    m.insert(m.end(), maske.begin(), maske.end());
  }
  const auto k = blende::luma_fuer_spanne(t, m, s.von, s.bis, band);
  return {k.begin() + 1000, k.end()};
}

TEST(BlendeKarte, KarteRampeUndGrenzen) {
  // span [0.4, 0.5], band 0.18: sharp within 0.054, then a ramp of 0.4 − 0.054 = 0.346
  const std::vector<float> sonden = {0.4f, 0.5f, 0.45f, 0.35f, 0.55f, 0.5f + 0.054f + 0.0865f, 0.0f, 0.95f};
  const std::vector<std::uint8_t> erwartet = {255, 255, 255, 255, 255, 191, 0, 0};
  EXPECT_EQ(karte_an(sonden, {}, {0.4f, 0.5f}, 0.18f), erwartet);
  // a mask of another length is ignored
  std::vector<float> t(1000, 0.0f);
  t.insert(t.end(), sonden.begin(), sonden.end());
  const auto ohne = blende::luma_fuer_spanne(t, std::vector<float>(5, 1.0f), 0.4f, 0.5f, 0.18f);
  EXPECT_EQ(std::vector<std::uint8_t>(ohne.begin() + 1000, ohne.end()), erwartet);
  EXPECT_TRUE(blende::luma_fuer_spanne({}, {}, 0.4f, 0.5f, 0.18f).empty());
}

TEST(BlendeKarte, KarteMindestrampeUndPersonenhub) {
  // the scene lies at 0.3 and above: span [0.3, 0.3] sits on the 3 % quantile, ramp 0.08
  const float rand = 0.054f;
  const std::vector<float> sonden = {0.3f + rand + 0.02f, 0.3f + rand + 0.06f, 0.38f, 0.38f, 0.4f, 0.43f, 0.43f, 0.5f};
  const std::vector<float> maske = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
  const auto k = karte_an(sonden, maske, {0.3f, 0.3f}, 0.18f, 0.3f);
  EXPECT_EQ(k[0], 191);  // 1 − 0.02/0.08
  EXPECT_EQ(k[1], 64);   // 1 − 0.06/0.08
  EXPECT_EQ(k[2], 255);  // person at 0.08: lifted fully
  EXPECT_EQ(k[3], 172);  // the same depth without the person: ramp only
  EXPECT_EQ(k[4], 153);  // person at 0.1: lift 0.6 above the ramp's 0.425
  EXPECT_EQ(k[5], k[6]); // at 0.13 the person lift is gone
  EXPECT_EQ(k[7], 0);
}

TEST(BlendeKarte, GlaettenHalbiertDasZurueckweichen) {
  std::optional<std::vector<float>> vorige;
  std::vector<float> a = {0.8f, 0.2f};
  blende::karte_glaetten(a, vorige);
  EXPECT_EQ(a, (std::vector<float>{0.8f, 0.2f}));  // the first frame stays as it is
  std::vector<float> b = {0.4f, 0.9f};
  blende::karte_glaetten(b, vorige);
  EXPECT_NEAR(b[0], 0.6f, 1e-6);
  EXPECT_EQ(b[1], 0.9f);  // came nearer: at once
  std::vector<float> c = {0.4f, 0.9f};
  blende::karte_glaetten(c, vorige);
  EXPECT_NEAR(c[0], 0.5f, 1e-6);
  EXPECT_NEAR((*vorige)[0], 0.5f, 1e-6);
  std::vector<float> d = {0.1f, 0.1f, 0.1f};  // another size: not smoothed, becomes the previous
  blende::karte_glaetten(d, vorige);
  EXPECT_EQ(d, (std::vector<float>(3, 0.1f)));
  EXPECT_EQ(*vorige, d);
}

TEST(BlendeKarte, HinweisSpanne) {
  // a 40 × 40 frame: persons at 0.40 … 0.4495 on the left half, the right half background at
  // `rechts`; the hint lands on the right half.
  auto rahmen = [](float rechts) {
    Proben p{std::vector<float>(1600), std::vector<float>(1600)};
    for (std::size_t z = 0; z < 40; ++z)
      for (std::size_t s = 0; s < 40; ++s) {
        const std::size_t i = z * 40 + s;
        p.tiefe[i] = s < 20 ? 0.40f + 0.05f * static_cast<float>(z * 20 + s) / 800.0f : rechts;
        p.maske[i] = s < 20 ? 1.0f : 0.0f;
      }
    return p;
  };
  const auto p = rahmen(0.0f);
  const auto person = blende::fokus_spanne(p.tiefe, p.maske, 40, std::nullopt);
  ASSERT_TRUE(person.personen);
  const float bis = person.spanne.bis;

  const auto nahe = rahmen(bis + 0.02f);
  const auto h1 = blende::hinweis_spanne(nahe.tiefe, nahe.maske, 40, 40, 0.9f, 0.5f);
  EXPECT_TRUE(h1.auf_person);
  EXPECT_NEAR(h1.tiefe, bis + 0.02f, 1e-6);
  EXPECT_EQ(h1.spanne.von, person.spanne.von);
  EXPECT_NEAR(h1.spanne.bis, bis + 0.02f, 1e-6);

  const auto fern = rahmen(bis + 0.05f);
  const auto h2 = blende::hinweis_spanne(fern.tiefe, fern.maske, 40, 40, 0.9f, 0.5f);
  EXPECT_FALSE(h2.auf_person);
  EXPECT_NEAR(h2.spanne.von, bis + 0.02f, 1e-6);
  EXPECT_NEAR(h2.spanne.bis, bis + 0.08f, 1e-6);

  // at the edge (x beyond 1: the last column) near depth 0.99: clamped to 1
  const auto rand = rahmen(0.99f);
  const auto h3 = blende::hinweis_spanne(rand.tiefe, rand.maske, 40, 40, 7.0f, -1.0f);
  EXPECT_NEAR(h3.tiefe, 0.99f, 1e-6);
  EXPECT_NEAR(h3.spanne.von, 0.96f, 1e-6);
  EXPECT_EQ(h3.spanne.bis, 1.0f);
}

TEST(BlendeKarte, LumaAusTiefeEngtDasBandBeiPersonenEin) {
  // persons at 0.6; the background 0.04 nearer lies inside 0.3 · 0.18 of the span but outside
  // 0.3 · 0.06, so it is sharp only without persons.
  std::vector<float> tiefe(400, 0.64f), maske(400, 0.0f);
  for (std::size_t i = 0; i < 240; ++i) {
    tiefe[i] = 0.6f;
    maske[i] = 1.0f;
  }
  std::optional<std::vector<float>> vorige;
  blende::Glaetter g;
  auto t = tiefe;
  const auto k = blende::luma_aus_tiefe(t, vorige, maske, 20, g, 0.18f);
  EXPECT_TRUE(k.personen);
  EXPECT_EQ(k.grund, 255);
  EXPECT_EQ(k.karte[0], 255);
  EXPECT_LT(k.karte[399], 255);
  const auto ohne = blende::luma_fuer_spanne(tiefe, {}, 0.6f, 0.6f, 0.18f);
  EXPECT_EQ(ohne[399], 255);
}

TEST(BlendeKarte, ZweifelVerdichten) {
  const std::vector<std::uint8_t> codes = {255, 0, 0, 1, 1, 255, 2};
  const std::vector<blende::Zweifel> erwartet = {{1, 2, "keine_personen"}, {3, 4, "gehalten"}, {6, 6, "sprung"}};
  EXPECT_EQ(blende::zweifel_verdichten(codes), erwartet);
  EXPECT_TRUE(blende::zweifel_verdichten({}).empty());
  const std::vector<std::uint8_t> ende = {2, 2, 1};
  const std::vector<blende::Zweifel> ende_erwartet = {{0, 1, "sprung"}, {2, 2, "gehalten"}};
  EXPECT_EQ(blende::zweifel_verdichten(ende), ende_erwartet);
}

TEST(BlendeKarte, ZweifelJsonFormen) {
  EXPECT_EQ(nlohmann::ordered_json(blende::Zweifel{3, 4, "gehalten"}).dump(),
            R"({"von_bild":3,"bis_bild":4,"grund":"gehalten"})");
  using L = vesk::lesen::Leser<blende::Zweifel>;
  const blende::Zweifel z{1, 2, "irgendwas"};
  EXPECT_EQ(L::lesen(nlohmann::json::parse(R"({"grund":"irgendwas","x":1,"bis_bild":2,"von_bild":1})")), z);
  EXPECT_EQ(L::lesen(nlohmann::json::parse(R"([1,2,"irgendwas"])")), z);
  EXPECT_THROW(L::lesen(nlohmann::json::parse(R"({"von_bild":1,"bis_bild":2})")), vesk::lesen::Fehlbild);
  EXPECT_THROW(L::lesen(nlohmann::json::parse(R"([1,2])")), vesk::lesen::Fehlbild);
}

}  // namespace
