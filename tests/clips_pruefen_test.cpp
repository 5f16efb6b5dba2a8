// The cut and key-point checks: their texts and the order in which faults are found.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "clips/pruefen.hpp"

namespace {

using namespace vesk::clips;
using namespace vesk::auftrag;
using vesk::auftrag::Stueck;

// NaN makes every ordered comparison false, so a check phrased as "refuse when the end is not
// greater" catches it while "refuse when the end is smaller" would not. The rows that use it pin
// the first behaviour.
const double NaN = std::nan("");

// The defaults describe a part no check objects to: speed 1, no key points. A case therefore
// spells out only the value under test. Setting nah raises the highest zoom factor from 3 to 12,
// as the rows of the first test show.
FolgeTeil teil(double von, double bis, double tempo = 1.0, std::vector<ZoomPunkt> zoom = {}, bool nah = false) {
  FolgeTeil t;
  t.von = von;
  t.bis = bis;
  t.tempo = tempo;
  t.zoom = std::move(zoom);
  t.nah = nah;
  return t;
}

// The range 0…1 is valid in itself, so a fault reported for such a job can only come from its
// parts.
ClipAuftrag mit_folge(std::vector<FolgeTeil> folge) {
  ClipAuftrag a;
  a.start = 0;
  a.end = 1;
  a.folge = std::move(folge);
  return a;
}

// An empty optional means no fault was found. Mapping it to "ok" lets a table hold passes and
// error texts in one string column.
std::string text(const std::optional<std::string>& f) { return f.value_or("ok"); }

TEST(PlenvikPruefen, Folge) {
  struct Fall {
    std::vector<FolgeTeil> folge;
    std::string erwartet;
  };
  // A start of -0.0 passes because it is not below zero, while -1 gets the same text as a reversed
  // part. Speeds are compared with a small tolerance: 0.5 + 5e-10 counts as ½, but 0.1251 is 1e-4
  // away from ⅛ and is refused. Part and key-point numbers in the texts count from 1.
  const std::vector<Fall> faelle = {
      {{}, "Die Clip-Folge ist leer"},
      {{teil(-0.0, 2)}, "ok"},
      {{teil(2, 2)}, "Stück 1: Ende muss hinter dem Anfang liegen"},
      {{teil(0, 1), teil(NaN, 2)}, "Stück 2: Ende muss hinter dem Anfang liegen"},
      {{teil(-1, 2)}, "Stück 1: Ende muss hinter dem Anfang liegen"},
      {{teil(0, 1, 0.5 + 5e-10)}, "ok"},
      {{teil(0, 1, 0.125)}, "ok"},
      {{teil(0, 1, 0.75)}, "Stück 1: Tempo 0.75 gibt es nicht (1, ½, ¼, ⅛)"},
      {{teil(0, 1, 2)}, "Stück 1: Tempo 2 gibt es nicht (1, ½, ¼, ⅛)"},
      {{teil(0, 1, 0.1251)}, "Stück 1: Tempo 0.1251 gibt es nicht (1, ½, ¼, ⅛)"},
      // all three checks of part 1 run before part 2
      {{teil(0, 1, 1, {{0, 4, 0.5, 0.5}}), teil(2, 1)}, "Stück 1: Stützpunkt 1: Faktor muss zwischen 1 und 3 liegen"},
      {{teil(0, 1), teil(1, 2, 1, {{0, 12, 0.5, 0.5}}, true)}, "ok"},
      {{teil(0, 1), teil(1, 2, 1, {{0, 12, 0.5, 0.5}})}, "Stück 2: Stützpunkt 1: Faktor muss zwischen 1 und 3 liegen"},
      {{teil(0, 1, 1, {{0, 13, 0.5, 0.5}}, true)}, "Stück 1: Stützpunkt 1: Faktor muss zwischen 1 und 12 liegen"},
  };
  // The rows carry no names, so a failure prints the row's index, counted from 0.
  for (std::size_t i = 0; i < faelle.size(); ++i) EXPECT_EQ(text(plenvik_pruefen(mit_folge(faelle[i].folge))), faelle[i].erwartet) << i;
}

// Parts against the probed source: within the picture (a frame of slack past its end, where the
// last frame is held) and at least a frame long; parts of prepared files and other forms pass.
TEST(FolgeGegenQuelle, BildendeUndBildlaenge) {
  // At 25 frames per second a frame lasts 0.04 s, so a part may reach 8.0 + 0.04 = 8.04 s. The
  // length of 8.5 s must not widen that limit while the picture's end is known.
  QuelleInfo q;
  q.fps = 25;
  q.dauer = 8.5;     // the sound runs longer
  q.bild_ende = 8.0;
  QuelleInfo ohne_rate = q;
  ohne_rate.fps = 0;  // a frame of the working rate, 1/30 s
  // The limit moves to 8.5 + 0.04 = 8.54 s, so a part ending at 8.5 passes and one ending at 8.6
  // fails.
  QuelleInfo ohne_ende = q;
  ohne_ende.bild_ende = 0;  // the container's length stands in
  // 9…10 s lies wholly behind the picture's end, so only the path of the prepared file can let
  // this part pass.
  FolgeTeil vorbereitet = teil(9, 10);
  vorbereitet.zeitlupe_pfad = "z.mkv";
  struct Fall {
    std::vector<FolgeTeil> folge;
    QuelleInfo quelle;
    std::string erwartet;
  };
  // The texts round to two places and use a decimal comma: 8.041 is refused yet printed as 8,04.
  // Without a rate the shortest part is 1/30 s, about 0.0333, which 0.034 meets and 0.033 misses.
  const std::vector<Fall> faelle = {
      {{teil(0, 2), teil(6, 8)}, q, "ok"},
      {{teil(0, 2), teil(6, 8.04)}, q, "ok"},
      {{teil(0, 2), teil(6, 8.041)}, q, "Stück 2: reicht bis 8,04 s, das Bild der Quelle endet bei 8,00 s"},
      {{teil(10, 12)}, q, "Stück 1: reicht bis 12,00 s, das Bild der Quelle endet bei 8,00 s"},
      {{teil(6, 8.5)}, ohne_ende, "ok"},
      {{teil(6, 8.6)}, ohne_ende, "Stück 1: reicht bis 8,60 s, das Bild der Quelle endet bei 8,50 s"},
      {{teil(1, 1.04)}, q, "ok"},
      {{teil(0, 1), teil(1, 1.039)}, q, "Stück 2: kürzer als ein Bild der Quelle (0,040 s)"},
      {{teil(1, 1.034)}, ohne_rate, "ok"},
      {{teil(1, 1.033)}, ohne_rate, "Stück 1: kürzer als ein Bild der Quelle (0,033 s)"},
      {{vorbereitet}, q, "ok"},
  };
  for (std::size_t i = 0; i < faelle.size(); ++i)
    EXPECT_EQ(text(folge_gegen_quelle(mit_folge(faelle[i].folge), faelle[i].quelle)), faelle[i].erwartet) << i;
  // A plain range without parts is not measured against the source here, even though 10…12 s lies
  // behind the end at 8 s.
  ClipAuftrag bereich;
  bereich.start = 10;
  bereich.end = 12;
  EXPECT_EQ(text(folge_gegen_quelle(bereich, q)), "ok");
}

TEST(PlenvikPruefen, FolgeEntscheidetAuchBeiGueltigenStuecken) {
  // A sequence that is present but empty is a fault of its own; the check does not fall back to
  // the valid piece set below.
  auto a = mit_folge({});
  a.stuecke = std::vector<Stueck>{{0, 1}};
  EXPECT_EQ(text(plenvik_pruefen(a)), "Die Clip-Folge ist leer");
  a.folge = std::vector<FolgeTeil>{teil(0, 1)};
  a.stuecke = std::vector<Stueck>{};  // not looked at
  // With the end still at 1 this range is reversed. It passes because a present sequence keeps the
  // range from being checked.
  a.start = 5;
  EXPECT_EQ(text(plenvik_pruefen(a)), "ok");
}

TEST(PlenvikPruefen, StueckeUndBereich) {
  struct Fall {
    // No value and an empty list differ: without a value the range is checked, while an empty list
    // is refused as nothing chosen.
    std::optional<std::vector<Stueck>> stuecke;
    double start, end;
    std::string erwartet;
  };
  const std::string sortiert = "Stücke müssen sortiert sein und dürfen nicht überlappen";
  // Pieces may touch, as 0…2 and 2…4 do, but 0…3 and 2…4 overlap. The first row's reversed range
  // 9…0 shows that pieces take precedence over it. A range may start at -1, which a part of a
  // sequence may not.
  const std::vector<Fall> faelle = {
      {std::vector<Stueck>{{0, 2}, {2, 4}}, 9, 0, "ok"},
      {std::vector<Stueck>{{0, 3}, {2, 4}}, 0, 1, sortiert},
      {std::vector<Stueck>{{2, 4}, {0, 1}}, 0, 1, sortiert},
      {std::vector<Stueck>{{0, 1}, {3, 3}}, 0, 1, "Stück 2: Ende muss hinter dem Anfang liegen"},
      {std::vector<Stueck>{}, 0, 1, "Kein Stück gewählt"},
      {std::nullopt, 2, 2, "Ende muss hinter dem Anfang liegen"},
      {std::nullopt, -1, 2, "ok"},
      {std::nullopt, NaN, 2, "Ende muss hinter dem Anfang liegen"},
  };
  for (std::size_t i = 0; i < faelle.size(); ++i) {
    ClipAuftrag a;
    a.stuecke = faelle[i].stuecke;
    a.start = faelle[i].start;
    a.end = faelle[i].end;
    EXPECT_EQ(text(plenvik_pruefen(a)), faelle[i].erwartet) << i;
  }
}

// Zero or negative strengths mean no blur and pass; only what would overflow the chain is refused.
TEST(StaerkePruefen, NegativIstKeineUnschaerfe) {
  const double INF = std::numeric_limits<double>::infinity();
  for (double px : {-INF, -1e308, -3.0, -0.0, 0.0, 4.0, 200.5, 1e8}) EXPECT_TRUE(staerke_gut(px)) << px;
  // The limit of 1e8 is inclusive; 1.000001e8 lies 100 above it. NaN has to be refused explicitly
  // or by a comparison it cannot satisfy.
  for (double px : {1.000001e8, 1e308, INF, NaN}) EXPECT_FALSE(staerke_gut(px)) << px;
  EXPECT_EQ(staerke_text(), "Stärke darf höchstens 100000000 px sein");
  // The faulty part stands second, so the expected text also proves that the part number is put
  // before the blur message.
  auto hinten = teil(0, 1);
  hinten.hintergrund = -3.0;
  EXPECT_EQ(text(plenvik_pruefen(mit_folge({teil(0, 1), hinten}))), "ok");
  hinten.hintergrund = 1e9;
  EXPECT_EQ(text(plenvik_pruefen(mit_folge({teil(0, 1), hinten}))),
            "Stück 2: Unschärfe: Stärke darf höchstens 100000000 px sein");
}

TEST(ZoomPruefenBis, TexteUndReihenfolge) {
  struct Fall {
    std::vector<ZoomPunkt> punkte;
    double hoechster;
    std::string erwartet;
  };
  // Factors and centres have a tolerance: 3.0000005 passes for a limit of 3, 3.00001 does not.
  // Equal times are allowed, so in the sorting row only the step from 1 back to 0.5 is at fault.
  // In the NaN row the missing time is reported ahead of the equally bad factor and centre.
  const std::vector<Fall> faelle = {
      {{}, 3, "ok"},
      {{{0, 3.0000005, 0.5, 0.5}}, 3, "ok"},
      {{{0, 3.00001, 0.5, 0.5}}, 3, "Stützpunkt 1: Faktor muss zwischen 1 und 3 liegen"},
      {{{0, 0.9999995, 0.5, 0.5}}, 3, "ok"},
      {{{0, 0.99999, 0.5, 0.5}}, 3, "Stützpunkt 1: Faktor muss zwischen 1 und 3 liegen"},
      {{{0, NaN, 0.5, 0.5}}, 3, "Stützpunkt 1: Faktor muss zwischen 1 und 3 liegen"},
      {{{1, 1, 0.5, 0.5}, {1, 1, 0.5, 0.5}, {0.5, 1, 0.5, 0.5}}, 3, "Stützpunkte müssen nach der Zeit sortiert sein"},
      {{{0, 1, 0.5, 0.5}, {NaN, 9, 9, 9}}, 3, "Stützpunkt 2: Zeit fehlt"},
      {{{0, 1, 1.0000005, 0.5}}, 3, "ok"},
      {{{0, 1, -0.01, 0.5}}, 3, "Stützpunkt 1: Mitte muss zwischen 0 und 1 liegen"},
      {{{0, 1, 0.5, 1.1}}, 3, "Stützpunkt 1: Mitte muss zwischen 0 und 1 liegen"},
      {{{0, 9, 0.2, 0.8}}, 12, "ok"},
  };
  for (std::size_t i = 0; i < faelle.size(); ++i)
    EXPECT_EQ(text(zoom_pruefen_bis(faelle[i].punkte, faelle[i].hoechster)), faelle[i].erwartet) << i;
}

}  // namespace
