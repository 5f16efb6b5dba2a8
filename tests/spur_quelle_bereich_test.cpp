// Range recompute: pieces, run-ups and progress steps, clamping, stored hints, and the range over a
// stand-in piece computation (hint piece first, carried span, doubts replaced only where frames
// were written, the checks and their texts).
#include <gtest/gtest.h>

#include "hilfen/fehler.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"
#include "spur_quelle/bereich.hpp"

namespace {

using testhilfe::fehler_von;
using testhilfe::KEIN_FEHLER;
namespace fs = std::filesystem;
namespace sq = vesk::spur_quelle;
using vesk::blende::Zweifel;
using Stuecke = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

const std::string ID = "0a1b2c3d-0000-4000-8000-0000000000e1";


TEST(SpurBereich, StueckeAnlaufUndSchritte) {
  // Without a hint the pieces run 75 frames from the start of the range, not from a block border,
  // and the last one takes the rest: 250–280 is 31 frames.
  const auto st = sq::stuecke_planen(100, 280, std::nullopt);
  EXPECT_EQ(st, (Stuecke{{100, 174}, {175, 249}, {250, 280}}));
  // A run-up starts 40 frames before its piece, so 100 gives 60. Lines below pin the floor: starts
  // of 40 or less give 0 instead of wrapping below zero.
  EXPECT_EQ((std::vector<std::uint32_t>{sq::anlauf(100), sq::anlauf(175), sq::anlauf(250)}),
            (std::vector<std::uint32_t>{60, 135, 210}));
  // A piece counts its frames from run-up start to end plus the frames it writes: (115 + 75) +
  // (115 + 75) + (71 + 31) = 482.
  EXPECT_EQ(sq::fortschritt_gesamt(st), 482u);
  // The piece holding the hint frame moves to the front, because the span measured there is
  // carried into the others. Those keep their ascending order.
  EXPECT_EQ(sq::stuecke_planen(100, 280, 260u), (Stuecke{{250, 280}, {100, 174}, {175, 249}}));
  EXPECT_EQ(sq::stuecke_planen(100, 280, 180u), (Stuecke{{175, 249}, {100, 174}, {250, 280}}));
  EXPECT_EQ(sq::stuecke_planen(0, 10, std::nullopt), (Stuecke{{0, 10}}));
  EXPECT_EQ(sq::anlauf(0), 0u);
  EXPECT_EQ(sq::anlauf(40), 0u);
  // At the top of the 32-bit range, start + 74 would wrap around, so the end of a piece must be
  // found without that overflow.
  EXPECT_EQ(sq::stuecke_planen(4294967290u, 4294967295u, std::nullopt), (Stuecke{{4294967290u, 4294967295u}}));
  // Clamping, checks in order.
  EXPECT_EQ(sq::bereich_klemmen(5, 9999, 300), (std::pair<std::uint32_t, std::uint32_t>{5, 299}));
  // The first row breaks two rules at once (no frames, end before start) and fixes which text
  // wins. In the last row the start equals the frame count, one past the last valid frame.
  const std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::string> faelle[] = {
      {5, 3, 0, "Die Spur hat keine Bilder"},
      {5, 3, 300, "Das Ende des Bereichs liegt vor dem Anfang"},
      {300, 400, 300, "Der Bereich liegt hinter dem Ende der Quelle"}};
  for (const auto& [von, bis, n, text] : faelle) EXPECT_EQ(fehler_von([&] { sq::bereich_klemmen(von, bis, n); }), text);
}

TEST(SpurBereich, HinweiseAblegen) {
  // Against the range 100–199, the entry 90–120 overlaps at its edge and 150–160 lies inside, so
  // both go. 0–50 and 200–210 lie just outside and stay. The new hint ends up between them, in
  // order of start frame.
  std::vector<sq::SpurHinweis> h = {{0, 50, 10, 0, 0}, {90, 120, 100, 0, 0}, {200, 210, 205, 0, 0}, {150, 160, 155, 0, 0}};
  sq::hinweise_ablegen(h, 100, 199, sq::Hinweis{130, 0.5f, 0.25f});
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[1].von_bild, 100u);
  EXPECT_EQ(h[1].bis_bild, 199u);
  EXPECT_EQ(h[1].bild, 130u);
  EXPECT_EQ(h[2].von_bild, 200u);
  // Ranges include both ends: sharing the single frame 199 is enough to drop the hint over
  // 100–199, while the neighbour starting at 200 survives.
  sq::hinweise_ablegen(h, 199, 199, std::nullopt);
  EXPECT_EQ(h.size(), 2u);
}

// A track of 450 frames (3 blocks) of 4 × 2 with doubts, and a stand-in piece computation.
struct Spur {
  testhilfe::TempOrdner tmp;
  // Initialised from tmp, so tmp has to stay declared above it.
  fs::path ordner = tmp.pfad();
  sq::QuellSteckbrief p;
  Stuecke gerechnet;
  std::vector<std::optional<vesk::blende::Spanne>> getragen;
  std::map<std::uint32_t, std::uint32_t> geliefert;  // piece start → frames delivered (default all)
  std::optional<std::uint32_t> hinweis_bild;
  std::vector<std::pair<std::uint32_t, std::string>> meldungen;
  std::function<void()> waehrend = [] {};  // runs inside each piece's computation

  explicit Spur(std::vector<bool> fertig = {true, true, true}) {
    p = sq::spur_anlegen(ordner, ID, "/q.mp4", 1280, 720, 4, 2, 450);
    p.bloecke_fertig = std::move(fertig);
    p.zweifel = {{90, 110, "sprung"}, {150, 150, "gehalten"}, {190, 300, "sprung"}};
    p.hinweise = {{95, 105, 100, 0.1f, 0.1f}, {400, 410, 405, 0.9f, 0.9f}};
    // bereich_rechnen gets a folder and an id, not this object, so a change to p has no effect
    // until the profile is written again.
    sq::steckbrief_schreiben(sq::pfade(ordner, ID).steckbrief, p);
  }

  // Frames with a span (carried or measured) get code 255, the others "keine_personen" (0).
  sq::StueckRechnen stueck() {
    // The returned function captures this and writes into the recording fields, so the Spur must
    // outlive it.
    return [this](const sq::QuellSteckbrief&, std::uint32_t s, std::uint32_t e,
                  const std::optional<vesk::blende::Spanne>& t, int, int, const sq::Melden& melden) {
      gerechnet.emplace_back(s, e);
      getragen.push_back(t);
      waehrend();
      const std::uint32_t n = geliefert.count(s) ? geliefert[s] : e - s + 1;
      // Makes as many reports as fortschritt_gesamt counts for this piece; for 250–280 that is 71
      // + 31 = 102. A different number would no longer add up to the planned total.
      for (std::uint64_t i = 0; i < (e - sq::anlauf(s) + 1) + (e - s + 1); ++i) melden(0, i < e - s ? "vorwärts" : "schreiben");
      sq::StueckErgebnis r;
      r.beschleuniger = "CPU";
      // A span is measured when none was carried in and the hint frame is among the frames really
      // delivered. With 6 frames from 250, frame 260 fails 260 < 256.
      const bool misst = !t && hinweis_bild && s <= *hinweis_bild && *hinweis_bild < s + n;
      if (misst) r.hinweis_spanne = vesk::blende::HinweisSpanne{{0.2f, 0.4f}, 0.3f, true};
      // The number of reasons tells the caller how many frames were written; a short list leaves
      // the rest of the piece untouched.
      r.gruende.assign(n, (t || misst) ? 255 : 0);
      return r;
    };
  }
  std::pair<sq::QuellSteckbrief, sq::BereichLauf> rechnen(std::uint32_t von, std::uint32_t bis,
                                                          std::optional<sq::Hinweis> h,
                                                          std::pair<std::uint32_t, std::uint32_t> masse = {4, 2}) {
    if (h) hinweis_bild = h->bild;
    return sq::bereich_rechnen(ordner, ID, von, bis, h, masse, stueck(),
                               [&](std::uint32_t b, const std::string& t) { meldungen.emplace_back(b, t); });
  }
};

TEST(SpurBereich, HinweisStueckZuerstUndKeineZweifel) {
  Spur s;
  auto [neu, lauf] = s.rechnen(100, 280, sq::Hinweis{260, 0.5f, 0.5f});
  EXPECT_EQ(s.gerechnet, (Stuecke{{250, 280}, {100, 174}, {175, 249}}));
  ASSERT_EQ(s.getragen.size(), 3u);
  // The first piece has to measure the span itself; the later two receive what it returned.
  EXPECT_FALSE(s.getragen[0]);
  ASSERT_TRUE(s.getragen[1] && s.getragen[2]);
  EXPECT_EQ(s.getragen[2]->von, 0.2f);
  // Before: (90–110), (150), (190–300) overlap the range with 11 + 1 + 91 frames.
  EXPECT_EQ(lauf.zweifel_vorher, 3u);
  EXPECT_EQ(lauf.zweifel_bilder_vorher, 11u + 1u + 91u);
  EXPECT_EQ(lauf.zweifel_nachher, 0u);
  EXPECT_EQ(lauf.zweifel_bilder_nachher, 0u);
  // Old doubts are cut at the range borders rather than dropped whole: 90–110 keeps 90–99, 190–300
  // keeps 281–300, and 150 vanishes.
  EXPECT_EQ(neu.zweifel, (std::vector<Zweifel>{{90, 99, "sprung"}, {281, 300, "sprung"}}));
  ASSERT_EQ(neu.hinweise.size(), 2u);
  // The stored hint covers the whole recomputed range, not just its piece 250–280. It replaces
  // 95–105, which overlapped from frame 100 on.
  EXPECT_EQ(neu.hinweise[0].von_bild, 100u);
  EXPECT_EQ(neu.hinweise[0].bis_bild, 280u);
  EXPECT_EQ(neu.hinweise[0].bild, 260u);
  EXPECT_EQ(neu.hinweise[1].bild, 405u);
  EXPECT_EQ(sq::steckbrief_lesen(sq::pfade(s.ordner, ID).steckbrief)->hinweise.size(), 2u);
  // Progress: counted over all 482 steps, each (frame, phase) pair once, then "fertig".
  ASSERT_FALSE(s.meldungen.empty());
  // Steps are scaled to frames of the range for the caller: 482 steps end at 280 − 100 + 1 = 181.
  EXPECT_EQ(s.meldungen.back(), (std::pair<std::uint32_t, std::string>{181, "fertig"}));
  for (std::size_t i = 1; i < s.meldungen.size(); ++i) {
    EXPECT_LE(s.meldungen[i - 1].first, s.meldungen[i].first);
    EXPECT_NE(s.meldungen[i - 1], s.meldungen[i]);
  }
}

TEST(SpurBereich, OhneGemessenenHinweisBleibenUngeschriebeneZweifel) {
  // The piece holding the hint delivers only frames 250–255: no span, no hint stored, and the
  // doubts of frames 256–280 stay as they were.
  Spur s;
  s.geliefert[250] = 6;
  auto [neu, lauf] = s.rechnen(100, 280, sq::Hinweis{260, 0.5f, 0.5f});
  for (const auto& t : s.getragen) EXPECT_FALSE(t);
  // The new doubts of three pieces (100–174, 175–249, 250–255) join into one entry, and the old
  // 190–300 survives from the first unwritten frame, 256.
  EXPECT_EQ(neu.zweifel, (std::vector<Zweifel>{{90, 99, "sprung"},
                                               {100, 255, "keine_personen"},
                                               {256, 300, "sprung"}}));
  EXPECT_EQ(lauf.zweifel_nachher, 2u);
  // Counted inside the range: 100–255 is 156 frames, and 256–300 counts up to 280, which is 25.
  EXPECT_EQ(lauf.zweifel_bilder_nachher, 156u + 25u);
  ASSERT_EQ(neu.hinweise.size(), 1u);  // the one overlapping the range went, none came
  EXPECT_EQ(neu.hinweise[0].bild, 405u);
  // Without a hint a stored hint in the range goes as well.
  Spur ohne;
  auto [ohne_neu, ohne_lauf] = ohne.rechnen(0, 149, std::nullopt);
  ASSERT_EQ(ohne_neu.hinweise.size(), 1u);
  EXPECT_EQ(ohne.gerechnet, (Stuecke{{0, 74}, {75, 149}}));
}

TEST(SpurBereich, PruefungenUndTexte) {
  struct Fall {
    std::uint32_t von, bis;
    std::optional<sq::Hinweis> hinweis;
    std::pair<std::uint32_t, std::uint32_t> masse;
    std::string text;
  };
  // Every ordered comparison with NaN is false, so a check written as "below 0 or above 1" would
  // let it through.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 100–9999 is clamped to 449 first, so a hint on the last frame is accepted. 140–310 reaches
  // block 2, which starts at frame 300 and is not done here.
  const Fall faelle[] = {
      {500, 600, std::nullopt, {4, 2}, "Der Bereich liegt hinter dem Ende der Quelle"},
      {100, 200, sq::Hinweis{99, 0.5f, 0.5f}, {4, 2}, "Das Hinweis-Bild muss im Bereich liegen"},
      {100, 9999, sq::Hinweis{449, 0.5f, 0.5f}, {4, 2}, KEIN_FEHLER},
      {100, 200, sq::Hinweis{150, nan, 0.5f}, {4, 2}, "Der Hinweis braucht Bildanteile zwischen 0 und 1"},
      {100, 200, sq::Hinweis{150, 0.5f, 1.01f}, {4, 2}, "Der Hinweis braucht Bildanteile zwischen 0 und 1"},
      {100, 200, sq::Hinweis{150, 0.0f, 1.0f}, {4, 2}, KEIN_FEHLER},
      {140, 310, std::nullopt, {4, 2}, "Der Bereich liegt in einem noch nicht gerechneten Block (2)"},
      {100, 120, std::nullopt, {8, 2}, "Das Tiefen-Modell passt nicht zum Maß der Spur"},
  };
  for (const auto& f : faelle) {
    Spur s({true, true, false});
    // The comma joins both actions under the if: cases expected to succeed get block 2 marked done
    // and the profile rewritten.
    if (f.text == KEIN_FEHLER) s.p.bloecke_fertig[2] = true, sq::steckbrief_schreiben(sq::pfade(s.ordner, ID).steckbrief, s.p);
    EXPECT_EQ(fehler_von([&] { s.rechnen(f.von, f.bis, f.hinweis, f.masse); }), f.text) << f.von << ".." << f.bis;
  }
  Spur alt;
  alt.p.ableitung = "alt";
  sq::steckbrief_schreiben(sq::pfade(alt.ordner, ID).steckbrief, alt.p);
  EXPECT_EQ(fehler_von([&] { alt.rechnen(0, 10, std::nullopt); }),
            "Die Schärfe-Spur ist veraltet und wird neu gerechnet — danach nachrechnen");
  fs::remove(sq::pfade(alt.ordner, ID).steckbrief);
  EXPECT_EQ(fehler_von([&] { alt.rechnen(0, 10, std::nullopt); }), "Schärfe-Spur der Quelle ist noch nicht angelegt");
  // The command checks its arguments before any model is ensured.
  testhilfe::TestApp t;
  const auto a = testhilfe::befehl(t.app, "spur_bereich_nachrechnen",
                                   {{"mediaId", ID}, {"vonBild", 5u}, {"bisBild", 3u}, {"hinweis", nullptr}});
  EXPECT_EQ(a.fehler, "Das Ende des Bereichs liegt vor dem Anfang");
  // The hint is sent as two numbers although it has three fields, so reading the arguments already
  // fails and names the type.
  const auto b = testhilfe::befehl(t.app, "spur_bereich_nachrechnen",
                                   {{"mediaId", ID}, {"vonBild", 0u}, {"bisBild", 3u}, {"hinweis", {1u, 2u}}});
  EXPECT_NE(b.fehler.find("struct Hinweis"), std::string::npos) << b.fehler;
}

// A track re-created while a range is recomputed is another generation: its fresh profile (no
// block done) stays as the start wrote it, and the recompute says why it stored nothing.
TEST(SpurBereich, NeuAngelegteSpurBehaeltIhrenSteckbrief) {
  struct Fall {
    std::string name;
    std::string pfad;
    std::uint32_t breite, bilder;
    bool ebene_weg;  // same track, but its planes were re-created
  };
  const Fall faelle[] = {{"längere Quelle", "/q.mp4", 4, 600, false},
                         {"andere Datei", "/anders.mp4", 4, 450, false},
                         {"anderes Modellmaß", "/q.mp4", 8, 450, false},
                         {"gleiche Spur, neue Ebenen", "/q.mp4", 4, 450, true}};
  for (const auto& f : faelle) {
    Spur s;
    const auto pf = sq::pfade(s.ordner, ID);
    // Runs inside the piece computation, after the recompute has begun. The range 100–120 is a
    // single piece, so the track is re-created once.
    s.waehrend = [&] {
      // In this case path, size and frame count stay equal, so comparing those fields alone could
      // not reveal the new generation.
      if (f.ebene_weg) fs::resize_file(pf.spur, 0);
      sq::spur_anlegen(s.ordner, ID, f.pfad, 1280, 720, f.breite, 2, f.bilder);
    };
    EXPECT_EQ(fehler_von([&] { s.rechnen(100, 120, sq::Hinweis{110, 0.5f, 0.5f}); }), std::string(sq::SPUR_ERNEUERT))
        << f.name;
    const auto p = sq::steckbrief_lesen(pf.steckbrief);
    ASSERT_TRUE(p) << f.name;
    EXPECT_EQ(p->quelle_pfad, f.pfad) << f.name;
    EXPECT_EQ(p->bilder, f.bilder) << f.name;
    // The fixture had its blocks marked done, so a late write of the old profile would show up
    // here as true entries or a wrong block count (600 frames make 4 blocks, 450 make 3).
    EXPECT_EQ(p->bloecke_fertig, std::vector<bool>(sq::block_zahl(f.bilder), false)) << f.name;
    EXPECT_TRUE(p->zweifel.empty() && p->hinweise.empty()) << f.name;
  }
}

}  // namespace
