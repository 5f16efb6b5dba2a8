// The plate's foundations: working size, key and file name, hole masks, corner features with
// their binary descriptors, matching and the frame-to-frame homography.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "auftrag/schluessel.hpp"
#include "hilfen/prozess.hpp"
#include "saal/masse.hpp"
#include "saal/merkmale.hpp"

namespace {

using namespace vesk::saal;
using vesk::auftrag::ClipAuftrag;
using vesk::auftrag::QuelleInfo;

// Without a factor the zoom stays unset. With one, the curve starts at 1 and reaches the factor at
// second 2, so a factor below 1 never becomes the largest zoom of the clip.
ClipAuftrag mit_zoom(std::optional<double> faktor) {
  ClipAuftrag a;
  a.start = 0;
  a.end = 4;
  if (faktor) a.zoom = std::vector<vesk::auftrag::ZoomPunkt>{{0, 1, 0.5, 0.5}, {2, *faktor, 0.5, 0.5}};
  return a;
}

TEST(SaalMasse, Arbeitsgroessen) {
  struct Fall {
    std::uint32_t b, h;
    std::optional<double> zoom;
    Masse erwartet;
  };
  // More zoom asks for more pixels only up to a limit: 3.0 and 5.0 both give 548 × 308. A factor
  // of 0.5 gives the plain 480 × 270. Small sources are not enlarged, and both sides come out
  // even, which lifts the height of 3 × 1 from 1 to 2.
  const Fall faelle[] = {
      {1920, 1080, std::nullopt, {480, 270}}, {1080, 1920, std::nullopt, {540, 960}},
      {1280, 720, std::nullopt, {640, 360}},  {3840, 2160, 3.0, {548, 308}},
      {3840, 2160, 5.0, {548, 308}},          {3840, 2160, 0.5, {480, 270}},
      {3840, 2160, 1.5, {576, 324}},          {320, 180, std::nullopt, {320, 180}},
      {3, 1, std::nullopt, {2, 2}},
  };
  for (const auto& f : faelle) {
    QuelleInfo q;
    q.breite = f.b;
    q.hoehe = f.h;
    EXPECT_EQ(klein_masse(q, mit_zoom(f.zoom)), f.erwartet) << f.b << "×" << f.h << " zoom " << f.zoom.value_or(0);
  }
}

TEST(SaalMasse, SchluesselUndDatei) {
  // The key joins the mask's key, the working size and the model's file name, so a change in one
  // of them leads to another key.
  const std::string k = schluessel("maske-v2|schnell|x", {480, 270});
  EXPECT_EQ(k, "saal-v2|maske-v2|schnell|x|480x270|lama.mlmodelc|90/9");
  const auto p = dateien("/tmp/clips", "mark", k);
  EXPECT_EQ(p, std::filesystem::path("/tmp/clips/mark.saal-" + vesk::auftrag::text_hash(k) + ".mkv"));
  EXPECT_TRUE(std::regex_match(p.filename().string(), std::regex("mark\\.saal-[0-9a-f]{16}\\.mkv")));
  // Two pixels more in width change the hash and with it the file name, so a plate of another size
  // is not taken for this one.
  EXPECT_NE(dateien("/tmp/clips", "mark", schluessel("maske-v2|schnell|x", {482, 270})), p);
}

// The table is compared with a separate calculation in Python, entry by entry and in order. Order
// matters because descriptors are compared bit by bit: a swapped pair would change what a bit
// means.
TEST(SaalMerkmale, TestpaareWieEineUnabhaengigeNachrechnung) {
  const auto lauf = testhilfe::starten(
      {"/usr/bin/python3", std::string(VESK_QUELLBAUM) + "/tests/hilfen/testpaare.py", "256"});
  ASSERT_EQ(lauf.status, 0) << lauf.err;
  std::istringstream zeilen(lauf.aus);
  const auto& tabelle = TESTPAARE();
  for (std::size_t i = 0; i < tabelle.size(); ++i) {
    Testpaar p;
    ASSERT_TRUE(zeilen >> p.x0 >> p.y0 >> p.x1 >> p.y1) << i;
    EXPECT_EQ(tabelle[i], p) << "Paar " << i;
    // Coordinates run from 0 to 30, so both points of a pair fit a patch of 31 × 31 pixels.
    EXPECT_LE(std::max({p.x0, p.y0, p.x1, p.y1}), 30u);
  }
  // Asking for more pairs only appends: the first ones stay the same, so the table does not depend
  // on the requested count.
  const auto mehr = testpaare(300);
  EXPECT_TRUE(std::equal(tabelle.begin(), tabelle.end(), mehr.begin()));
}

TEST(SaalMerkmale, LochUndScheibe) {
  // 8 is background, 9 a person; a 540-wide frame grows the hole by 6, a 100-wide one by 1.
  for (const auto& [w, r] : {std::pair<std::uint32_t, int>{540, 6}, {100, 1}}) {
    const std::uint32_t h = 40;
    Ebene person(std::size_t(w) * h, 0);
    // The two labels sit 30 pixels apart, so even the disc of radius 6 around the person cannot
    // reach the background label. Any hole near x = 60 would therefore come from the label 8 being
    // taken for a person.
    person[20 * w + 30] = 9;
    person[20 * w + 60] = 8;
    const auto loch = loch_aus(person, w, h);
    std::size_t gesetzt = 0;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        const int dx = int(x) - 30, dy = int(y) - 20;
        // The hole is exactly the disc dx² + dy² ≤ r² around the one person pixel. Radius 1 gives
        // a plus of 5 pixels: the diagonal neighbour has 1 + 1 = 2 and stays out.
        EXPECT_EQ(loch[y * w + x], dx * dx + dy * dy <= r * r ? 1 : 0) << x << "," << y;
        gesetzt += loch[y * w + x];
      }
    EXPECT_GT(gesetzt, 1u);
  }
  // The disc is clipped at the image's edges; the input stays as it was; radius 0 copies.
  Ebene ecke(5 * 5, 0);
  ecke[0] = 1;
  const auto weit = weiten(ecke, 5, 5, 2);
  // A quarter disc of radius 2: (2, 0) has distance² 4 and is in, (2, 1) has 5 and is out. Nothing
  // wraps into the neighbouring row at the left edge.
  const Ebene erwartet{1, 1, 1, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(weit, erwartet);
  EXPECT_EQ(ecke[1], 0);
  EXPECT_EQ(weiten(ecke, 5, 5, 0), ecke);
}

// A grey frame of smooth noise (random values every 4 pixels, cubic in between), shifted left by
// `versatz` pixels.
Ebene wolken(std::uint32_t w, std::uint32_t h, int versatz = 0) {
  std::mt19937 zufall(3);
  // The 64 extra columns leave room to read at x + versatz; a negative shift would read before the
  // start of a row.
  cv::Mat grob(int(h) / 4 + 2, int(w + 64) / 4 + 1, CV_8UC1);
  // Values from 40 to 220 leave headroom at both ends for the overshoot of the cubic
  // interpolation.
  for (int i = 0; i < grob.rows * grob.cols; ++i) grob.data[i] = std::uint8_t(40 + zufall() % 181);
  cv::Mat fein;
  cv::resize(grob, fein, cv::Size(grob.cols * 4, grob.rows * 4), 0, 0, cv::INTER_CUBIC);
  Ebene g(std::size_t(w) * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) g[y * w + x] = fein.at<std::uint8_t>(int(y), int(x) + versatz);
  return g;
}

TEST(SaalMerkmale, EckenNurInnenUndEineJeZelle) {
  const std::uint32_t w = 320, h = 180;
  const Ebene g = wolken(w, h);
  Ebene loch(std::size_t(w) * h, 0);
  for (std::uint32_t y = 60; y < 120; ++y)
    for (std::uint32_t x = 100; x < 160; ++x) loch[y * w + x] = 1;
  const Merkmale m = merkmale(g, loch, w, h);
  ASSERT_GT(m.size(), 100u);
  EXPECT_LE(m.size(), 1500u);
  // The same widening as for holes gives the zone that corners must keep clear of: 8 · 320 / 540 =
  // 4.7, rounded to 5.
  const Ebene sperre = weiten(loch, w, h, 5);  // round(8 · 320 / 540)
  std::set<std::uint32_t> zellen;
  for (std::size_t i = 0; i < m.size(); ++i) {
    const auto& e = m[i].ecke;
    // Corners keep 20 pixels from the image's edges.
    EXPECT_TRUE(e.x >= 20 && e.y >= 20 && e.x + 20 < w && e.y + 20 < h) << e.x << "," << e.y;
    EXPECT_EQ(sperre[e.y * w + e.x], 0) << e.x << "," << e.y;
    // A row has 320 / 8 = 40 cells, so a corner at (45, 30) belongs to cell 3 · 40 + 5 = 125. The
    // insert fails when the cell is already taken.
    EXPECT_TRUE(zellen.insert((e.y / 8) * 40 + e.x / 8).second) << "zweite Ecke in einer Zelle";
    if (i > 0) {
      // Sorted from strongest to weakest; equal values may follow each other.
      EXPECT_GE(m[i - 1].ecke.wert, e.wert);
    }
  }
  // A hole that leaves only a thin border: no features.
  Ebene fast_alles(std::size_t(w) * h, 1);
  // Only row 0 stays free, and it lies within the 20-pixel margin, so no corner can qualify.
  for (std::uint32_t x = 0; x < w; ++x) fast_alles[x] = 0;
  EXPECT_TRUE(merkmale(g, fast_alles, w, h).empty());
}

// Sets the lowest n bits, so the distance between two such descriptors is the difference of their
// counts: 190 against 200 gives 10. The x coordinate serves as a name by which the test recognises
// them in the result.
Deskriptor erste_bits(int n, std::uint32_t x) {
  Deskriptor d;
  for (int i = 0; i < n; ++i) d.bits[std::size_t(i) / 64] |= std::uint64_t(1) << (i % 64);
  d.ecke = {x, 0, 1};
  return d;
}

TEST(SaalMerkmale, TrefferGegenseitigBisSechzig) {
  // a0 ↔ b1 (distance 60) and a1 ↔ b2 (0); b0 is at 61 from a0 only; a2's nearest (b2) prefers a1.
  const Merkmale a{erste_bits(0, 1), erste_bits(200, 2), erste_bits(190, 3)};
  const Merkmale b{erste_bits(61, 11), erste_bits(60, 12), erste_bits(200, 13)};
  // The distances to b0, b1, b2 are 61, 60, 200 for a0, then 139, 140, 0 for a1, and 129, 130, 10
  // for a2. A pair counts only when each side is the other's nearest, so a2 goes without a partner
  // and does not fall back to b0.
  const auto t = treffer(a, b);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].a.x, 1);
  EXPECT_EQ(t[0].b.x, 12);
  EXPECT_EQ(t[1].a.x, 2);
  EXPECT_EQ(t[1].b.x, 13);
  // These two are each other's nearest for lack of others, so only the limit of 60 can reject
  // them.
  EXPECT_TRUE(treffer(Merkmale{erste_bits(0, 1)}, Merkmale{erste_bits(61, 2)}).empty());
  // Equal distances: the first candidate wins on both sides.
  const auto gleich = treffer(Merkmale{erste_bits(10, 1)}, Merkmale{erste_bits(5, 21), erste_bits(15, 22)});
  ASSERT_EQ(gleich.size(), 1u);
  EXPECT_EQ(gleich[0].b.x, 21);
}

// Maps n scattered points through m and returns exact pairs. The steps 37 and 53 share no factor
// with 280 and 140, so no point repeats within the first 280. The matrix must be one that
// Projektion::aus accepts, because its result is dereferenced at once.
std::vector<Punktpaar> paare_von(const Matrix3& m, std::size_t n) {
  const auto p = *Projektion::aus(m);
  std::vector<Punktpaar> aus;
  for (std::size_t i = 0; i < n; ++i) {
    const Punkt a{float(20 + (i * 37) % 280), float(20 + (i * 53) % 140)};
    aus.push_back({a, p.abbilden(a)});
  }
  return aus;
}

TEST(SaalMerkmale, HomographieAbFuenfundzwanzigPaaren) {
  const Matrix3 wahr{1.01f, 0.02f, -3.0f, -0.01f, 0.99f, 2.0f, 1e-5f, -2e-5f, 1.0f};
  // The pairs are exact, so the refusal of 24 comes from their number alone.
  EXPECT_FALSE(homographie(paare_von(wahr, 24)));
  const auto h = homographie(paare_von(wahr, 25));
  ASSERT_TRUE(h);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(h->matrix()[i], wahr[i], 1e-4) << i;
  // A third of wild outliers does not move it; the same input gives the same matrix.
  auto paare = paare_von(wahr, 60);
  // Replaces 20 of the 60 targets; the 40 good pairs left are still above the minimum of 25.
  for (std::size_t i = 0; i < paare.size(); i += 3) paare[i].b = {float(i * 7 % 300), float(i * 11 % 170)};
  const auto h1 = homographie(paare), h2 = homographie(paare);
  ASSERT_TRUE(h1 && h2);
  // Compared exactly, not within a tolerance: any random choice in the search has to repeat from
  // call to call, or the same clip could give different plates.
  EXPECT_EQ(h1->matrix(), h2->matrix());
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(h1->matrix()[i], wahr[i], 1e-4) << i;
  // Points on one line admit no transform at all.
  std::vector<Punktpaar> linie;
  // Thirty pairs are more than the minimum, so it is the geometry that is refused here, both by
  // the plain fit and by the robust search.
  for (int i = 0; i < 30; ++i) linie.push_back({{float(i), float(2 * i)}, {float(i + 1), float(2 * i)}});
  EXPECT_FALSE(ausgleich(linie));
  EXPECT_FALSE(homographie(linie));
}

// Runs the whole chain on images: corners, descriptors, matching, then the homography. The second
// picture reads two columns further right, so its content appears two pixels further left and (50,
// 50) has to land on (48, 50).
TEST(SaalMerkmale, VerschiebungZwischenZweiBildernWiedergefunden) {
  const std::uint32_t w = 320, h = 180;
  const Ebene leer(std::size_t(w) * h, 0);
  const Merkmale a = merkmale(wolken(w, h, 0), leer, w, h);
  const Merkmale b = merkmale(wolken(w, h, 2), leer, w, h);
  const auto t = treffer(a, b);
  ASSERT_GE(t.size(), 50u);
  const auto hg = homographie(t);
  ASSERT_TRUE(hg);
  for (const Punkt p : {Punkt{50, 50}, Punkt{250, 140}}) {
    const Punkt q = hg->abbilden(p);
    EXPECT_NEAR(q.x, p.x - 2, 0.05);
    EXPECT_NEAR(q.y, p.y, 0.05);
  }
  // Going there and back has to return to the start, within the precision of float.
  const Punkt z = hg->invers().abbilden(hg->abbilden({123, 45}));
  EXPECT_NEAR(z.x, 123, 1e-3);
  EXPECT_NEAR(z.y, 45, 1e-3);
}

}  // namespace
