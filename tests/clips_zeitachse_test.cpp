// Timeline geometry: clip length, crossfades, runs, zoom curves, sizes, and the focus-track mapping.
#include <gtest/gtest.h>

#include "auftrag/zeitachse.hpp"

namespace {

using namespace vesk::auftrag;
using vesk::auftrag::SpurAbschnitt;
using vesk::auftrag::spur_abschnitte;
using vesk::auftrag::TempoStueck;

// The transition u and its length belong to the cut before this part, so on the first part of a
// list they have no effect.
FolgeTeil teil(double von, double bis, double tempo = 1.0, Uebergang u = Uebergang::hart,
               std::optional<double> blende = std::nullopt) {
  FolgeTeil t;
  t.von = von;
  t.bis = bis;
  t.tempo = tempo;
  t.uebergang = u;
  t.blende = blende;
  return t;
}

constexpr auto W = Uebergang::weich;

// The parts last 4 s, 2 / 0.5 = 4 s and 1 s. The first crossfade has the automatic 0.5 s, the
// second asks for 2 s but is held to the 1 s of the shorter neighbour. Crossfades overlap, so the
// total is 4 + 4 + 1 - 0.5 - 1 = 7.5 s.
TEST(Zeitachse, BeispielDreiTeile) {
  ClipAuftrag a;
  a.folge = std::vector<FolgeTeil>{teil(10, 14), teil(20, 22, 0.5, W), teil(30, 31, 1, W, 2.0)};
  EXPECT_DOUBLE_EQ(blende_laenge(*a.folge, 1), 0.5);
  EXPECT_DOUBLE_EQ(blende_laenge(*a.folge, 2), 1.0);
  const auto achse = plenvik(a);
  ASSERT_TRUE(std::holds_alternative<Folge>(achse));
  EXPECT_DOUBLE_EQ(dauer(achse), 7.5);
  // A run is a half-open range of part indices, and each crossfade of real length begins a new
  // one.
  EXPECT_EQ(laeufe(*a.folge), (std::vector<Lauf>{{0, 1}, {1, 2}, {2, 3}}));
  const auto abschnitte = spur_abschnitte({{10, 14, 1}, {20, 22, 0.5}, {30, 31, 1}}, vesk::auftrag::OHNE_GRENZE);
  ASSERT_EQ(abschnitte.size(), 3u);
  // The track has 15 frames per second: second 10 is frame 150, and 4 s of clip are 60 frames. At
  // tempo 0.5 the source step is halved, so 2 s of source also fill 60 clip frames. Crossfades are
  // not deducted here.
  const SpurAbschnitt erwartet[] = {{150, 1.0, 60}, {300, 0.5, 60}, {450, 1.0, 15}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(abschnitte[i].quell_start, erwartet[i].quell_start);
    EXPECT_EQ(abschnitte[i].quell_schritt, erwartet[i].quell_schritt);
    EXPECT_EQ(abschnitte[i].clip_bilder, erwartet[i].clip_bilder);
  }
}

TEST(Zeitachse, Formen) {
  ClipAuftrag a;
  a.start = 2;
  a.end = 5;
  a.stuecke = std::vector<vesk::auftrag::Stueck>{{1, 2.5}};
  auto achse = plenvik(a);
  ASSERT_TRUE(std::holds_alternative<Bereich>(achse));
  // The single piece wins over start and end: the range begins at its 1.0, not at the 2 set above.
  EXPECT_EQ(std::get<Bereich>(achse).von, 1.0);
  a.stuecke->push_back({3, 4});
  achse = plenvik(a);
  ASSERT_TRUE(std::holds_alternative<Stuecke>(achse));
  EXPECT_DOUBLE_EQ(dauer(achse), 2.5);
  a.stuecke->clear();
  EXPECT_DOUBLE_EQ(dauer(plenvik(a)), 3.0);  // empty pieces fall back to start/end
  a.folge = std::vector<FolgeTeil>{};
  // An empty folge counts as absent. The pieces were cleared too, so start and end decide.
  EXPECT_TRUE(std::holds_alternative<Bereich>(plenvik(a)));
}

TEST(Zeitachse, Ueberblendlaengen) {
  // weich with blende 0 or negative: the automatic length
  EXPECT_DOUBLE_EQ(blende_laenge({teil(0, 3), teil(0, 1, 1, W, 0.0)}, 1), 0.5);
  // The automatic length is half of the shorter part, at most 0.5 s: 0.6 / 2 = 0.3.
  EXPECT_DOUBLE_EQ(blende_laenge({teil(0, 3), teil(0, 0.6, 1, W, -1.0)}, 1), 0.3);
  // blende 10 between 3 s and 1 s: 1 s, and the second part adds nothing
  ClipAuftrag a;
  a.folge = std::vector<FolgeTeil>{teil(0, 3), teil(5, 6, 1, W, 10.0)};
  EXPECT_DOUBLE_EQ(blende_laenge(*a.folge, 1), 1.0);
  EXPECT_DOUBLE_EQ(dauer(plenvik(a)), 3.0);
  // Index 0 has no part before it and index 7 lies past the list. Both answer 0, so callers need
  // no range check.
  EXPECT_EQ(blende_laenge(*a.folge, 0), 0.0);
  EXPECT_EQ(blende_laenge(*a.folge, 7), 0.0);
}

TEST(Zeitachse, Laeufe) {
  const std::vector<FolgeTeil> vier = {teil(0, 2), teil(2, 4), teil(4, 6, 1, W), teil(6, 8)};
  // Only the soft cut before index 2 splits the list; the hard cuts keep their neighbours in one
  // run.
  EXPECT_EQ(laeufe(vier), (std::vector<Lauf>{{0, 2}, {2, 4}}));
  EXPECT_TRUE(laeufe({}).empty());
  // weich next to a part of length 0: no crossfade, same run
  EXPECT_EQ(laeufe({teil(0, 2), teil(3, 3, 1, W)}), (std::vector<Lauf>{{0, 2}}));

  std::vector<FolgeTeil> t = {teil(0, 1), teil(1, 2), teil(2, 3), teil(3, 4)};
  t[2].nah = true;
  // A part marked nah stands alone, so the run is cut both before and after index 2.
  EXPECT_EQ(bild_laeufe(t, std::nullopt), (std::vector<Lauf>{{0, 2}, {2, 3}, {3, 4}}));
  t[2].nah = false;
  BlendeAuftrag b;
  b.staerke_px = 4;
  t[1].hintergrund = 4.0000000005;
  t[3].hintergrund = 5;
  // Parts 0 and 2 have no hintergrund of their own and count as staerke_px, 4. Part 1 differs by
  // 5e-10, which is within the tolerance, so only the 5 of part 3 splits.
  EXPECT_EQ(bild_laeufe(t, b), (std::vector<Lauf>{{0, 3}, {3, 4}}));
  // Without a blur job the differing hintergrund values no longer matter.
  EXPECT_EQ(bild_laeufe(t, std::nullopt), (std::vector<Lauf>{{0, 4}}));
}

TEST(Zeitachse, LaufZoomUndArbeitsZoom) {
  std::vector<FolgeTeil> t = {teil(0, 2), teil(2, 3, 0.5)};
  t[0].zoom = {{0, 1, 0.5, 0.5}};
  t[1].zoom = {{0.5, 1.000001, 0.5, 0.5}};
  // A factor of 1.000001 still counts as unzoomed, so the run has no curve at all.
  EXPECT_FALSE(lauf_zoom(t));
  t[1].zoom.push_back({1, 2, 0.3, 0.5});
  const auto z = lauf_zoom(t);
  ASSERT_TRUE(z);
  ASSERT_EQ(z->size(), 3u);
  // Point times are in clip time within their part: the first part lasts 2 s, so 0.5 becomes 2.5.
  // The tempo of 0.5 does not stretch them.
  EXPECT_DOUBLE_EQ((*z)[1].t, 2.5);
  EXPECT_DOUBLE_EQ((*z)[2].t, 3.0);
  t[0].nah_pfad = "/c/m.nah-1.mkv";
  EXPECT_FALSE(lauf_zoom(t));

  ClipAuftrag a;
  a.zoom = std::vector<ZoomPunkt>{{0, 1, 0.5, 0.5}};
  EXPECT_FALSE(arbeits_zoom(a));
  a.zoom->push_back({1, 1.5, 0.5, 0.5});
  EXPECT_EQ(arbeits_zoom(a)->size(), 2u);
}

TEST(Zeitachse, Masse) {
  const QuelleInfo uhd{25, 3840, 2160, 10, true};
  // The width needed is 1920 times the largest factor, limited by the source: 9600 becomes 3840,
  // while 1.25 gives 2400 in the next check.
  EXPECT_EQ(bildmass(uhd, std::vector<ZoomPunkt>{{0, 5, 0.5, 0.5}}), 3840u);
  EXPECT_EQ(bildmass(uhd, std::vector<ZoomPunkt>{{0, 1.25, 0.5, 0.5}}), 2400u);
  // No points, absent or an empty list: 1920 even for a smaller source.
  EXPECT_EQ(bildmass(QuelleInfo{25, 1280, 720, 1, true}, std::nullopt), 1920u);
  EXPECT_EQ(bildmass(QuelleInfo{25, 1280, 720, 1, true}, std::vector<ZoomPunkt>{}), 1920u);
  // The source limit of 1281 is lowered to an even number.
  EXPECT_EQ(bildmass(QuelleInfo{25, 1281, 721, 1, true}, std::vector<ZoomPunkt>{{0, 2, 0.5, 0.5}}), 1280u);

  using P = std::pair<std::uint32_t, std::uint32_t>;
  // The longer side is held to 1920 and both sides come out even; smaller sources are not
  // enlarged.
  EXPECT_EQ(clip_masse(uhd), (P{1920, 1080}));
  EXPECT_EQ(clip_masse(QuelleInfo{25, 1081, 1921, 1, true}), (P{1080, 1920}));
  EXPECT_EQ(clip_masse(QuelleInfo{25, 1280, 720, 1, true}), (P{1280, 720}));
  EXPECT_EQ(clip_masse(QuelleInfo{25, 0, 0, 1, true}), (P{0, 0}));
}

TEST(Zeitachse, SpurAbschnitteRaender) {
  auto bilder = [](const std::vector<SpurAbschnitt>& a) {
    std::vector<std::uint32_t> n;
    for (const auto& x : a) n.push_back(x.clip_bilder);
    return n;
  };
  // The limit is the largest 32-bit value, so the track's end cannot shorten the 5 frames of a
  // third of a second.
  EXPECT_EQ(bilder(spur_abschnitte({{0, 1.0 / 3, 1}}, 4294967295u)), std::vector<std::uint32_t>{5});
  // a normal piece beyond the track gives its frames to the next piece
  const auto a = spur_abschnitte({{10, 11, 1}, {1, 2, 1}}, 100);
  // Second 10 is frame 150, past the 100 frames of the track. Its 15 frames move to the next
  // piece, which therefore starts at frame 15 and lasts 15 + 15 = 30, keeping the clip length
  // intact.
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].quell_start, 15.0);
  EXPECT_EQ(a[0].clip_bilder, 30u);
  // a slowed piece starting at the track's end gives no section
  EXPECT_TRUE(spur_abschnitte({{100.0 / 15, 8, 0.5}}, 100).empty());
  // a piece cut by the track's end
  const auto b = spur_abschnitte({{6, 8, 1}}, 100);
  ASSERT_EQ(b.size(), 1u);
  // The piece starts at frame 90, so 10 of its 30 frames remain before frame 100.
  EXPECT_EQ(b[0].clip_bilder, 10u);
}

}  // namespace
