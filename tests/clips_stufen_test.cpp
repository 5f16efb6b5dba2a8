#include <gtest/gtest.h>

#include <fstream>

#include "befehle/stufen.hpp"
#include "auftrag/stufen.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vesk::auftrag;

struct PlanFall {
  const char* name;
  StufenWunsch wunsch;
  bool blende;
  StufenPlan plan;
};

TEST(Stufen, Fortschrittsplan) {
  // The plan numbers are stage boundaries on a scale from 0 to 1; in these rows an unwished
  // sharpening, slow-motion or close-up stage repeats the boundary before it. With sharpening,
  // slow motion and fade, sharpening ends at 0.35, slow motion takes 0.55 of the remaining 0.65
  // and ends at 0.7075, and the masks end at 0.9025.
  const std::vector<PlanFall> faelle = {
      {"nichts", {}, false, {0, 0, 0, 0.8}},
      {"Zeitlupe allein", {.zeitlupe = true}, false, {0, 0.85, 0.85, 0.85}},
      {"Schärfe und Blende", {.schaerfen = true, .masken_folge = true}, true, {0.6, 0.6, 0.6, 0.92}},
      {"Schärfe, Zeitlupe, Blende",
       {.schaerfen = true, .zeitlupe = true, .masken_folge = true}, true, {0.35, 0.7075, 0.7075, 0.9025}},
      {"Ultranah und Blende", {.nah = true, .masken_folge = true}, true, {0, 0, 0.6, 0.92}},
  };
  for (const auto& f : faelle) {
    auto p = stufen_plan(f.wunsch, f.blende);
    EXPECT_NEAR(p.h, f.plan.h, 1e-12) << f.name;
    EXPECT_NEAR(p.c, f.plan.c, 1e-12) << f.name;
    EXPECT_NEAR(p.n, f.plan.n, 1e-12) << f.name;
    EXPECT_NEAR(p.masken_bis, f.plan.masken_bis, 1e-12) << f.name;
  }
}

ClipAuftrag folge_auftrag() {
  ClipAuftrag a;
  a.mark_id = "0e4f6a8b-1c2d-4e3f-9a5b-6c7d8e9f0a1b";
  a.folge = std::vector<FolgeTeil>(3);
  for (std::size_t i = 0; i < 3; ++i) {
    (*a.folge)[i].von = 2.0 * i;
    (*a.folge)[i].bis = 2.0 * i + 1;
  }
  return a;
}

TEST(Stufen, Wunsch) {
  auto a = folge_auftrag();
  auto w = stufen_wunsch(a);
  EXPECT_FALSE(w.schaerfen || w.zeitlupe || w.nah || w.masken_folge || w.maske_clip);
  (*a.folge)[1].nah = true;
  (*a.folge)[1].zoom = {{0, 1.000001, 0.5, 0.5}};
  (*a.folge)[2].schaerfe = 0.0;
  (*a.folge)[0].tempo = 0.999999999;
  // The close-up flag alone is not enough. With zoom 1.000001, sharpness 0 and tempo 0.999999999
  // no stage is wished, so values this close to neutral do not start one.
  EXPECT_FALSE(stufen_wunsch(a).nah || stufen_wunsch(a).schaerfen || stufen_wunsch(a).zeitlupe);
  (*a.folge)[1].zoom.push_back({1, 1.5, 0.5, 0.5});
  (*a.folge)[2].schaerfe = 0.4;
  (*a.folge)[0].tempo = 0.5;
  a.blende = BlendeAuftrag{};
  w = stufen_wunsch(a);
  EXPECT_TRUE(w.nah && w.schaerfen && w.zeitlupe && w.masken_folge && !w.maske_clip);
  a.folge.reset();
  w = stufen_wunsch(a);
  // Without a part list the same fade asks for the single clip mask, and the per-part wishes
  // vanish along with the parts.
  EXPECT_TRUE(w.maske_clip && !w.masken_folge && !w.schaerfen);
}

// The close-up track step is given no progress range, so it adds a name but no range, and the two
// lists can differ in length.
struct Aufzeichnung {
  std::vector<std::string> reihenfolge;
  std::vector<std::pair<double, double>> bereiche;
};

// Stand-in stages that record their order and range and hand back files per part.
Stufen aufzeichnende(Aufzeichnung& z) {
  // The recorder is captured by reference and must outlive the stages built here; name and art
  // point to string literals, so copying the pointers is enough.
  auto teil = [&z](const char* name, const char* art) {
    return [&z, name, art](const StufenKontext& k) {
      z.reihenfolge.push_back(name);
      z.bereiche.push_back({k.von, k.bis});
      TeilDateien d;
      for (std::size_t i = 0; i < k.auftrag.folge->size(); ++i)
        d.push_back(i == 1 ? std::optional<std::string>() : (k.ordner / (k.auftrag.mark_id + art + std::to_string(i) + ".mkv")).string());
      return d;
    };
  };
  Stufen s;
  s.schaerfen = teil("schaerfen", ".ns-");
  s.zeitlupe = [&z, t = teil("zeitlupe", ".zl-")](const StufenKontext& k) {
    // Sees the sharpened files of the stage before.
    EXPECT_TRUE((*k.auftrag.folge)[0].geschaerft_pfad.has_value());
    return t(k);
  };
  s.nah = teil("nah", ".nah-");
  s.nah_spur = [&z](const ClipAuftrag& a, const fs::path& ziel) -> std::optional<std::string> {
    z.reihenfolge.push_back("nah_spur");
    EXPECT_TRUE((*a.folge)[0].nah_pfad.has_value());
    return ziel.string();
  };
  s.masken_laeufe = [&z](const StufenKontext& k) {
    z.reihenfolge.push_back("masken");
    z.bereiche.push_back({k.von, k.bis});
    return MaskenLaeufe{{{"m0.mkv", "s0.mkv"}, {"m1.mkv", std::nullopt}}, {{1.0, 2.0}}};
  };
  s.maske_clip = [&z](const StufenKontext& k) {
    z.reihenfolge.push_back("maske_clip");
    z.bereiche.push_back({k.von, k.bis});
    return MaskeClip{{"m.mkv", "s.mkv"}, {{0.5, 0.75}}};
  };
  return s;
}

// The passed order is changed in place, so the checks read it after the run. Part 0 wishes
// sharpening and slow motion and part 2 a close-up, which together with the fade brings in all
// stages used for a part list.
TEST(Stufen, UebergabeInDieArbeitskopie) {
  testhilfe::TestApp t;
  const fs::path ordner = t.ordner.pfad();
  auto a = folge_auftrag();
  (*a.folge)[0].tempo = 0.5;
  (*a.folge)[0].schaerfe = 1.0;
  (*a.folge)[2].nah = true;
  (*a.folge)[2].zoom = {{0, 2.0, 0.5, 0.5}};
  a.blende = BlendeAuftrag{};
  a.blende->spur_pfad = "/alt/spur.y";
  // Stale sharpened files of this mark and of another one (slow motion and close-ups clear their own).
  for (const char* name : {".ns-alt.mkv", ".ns-0.mkv"}) std::ofstream(ordner / (a.mark_id + name)) << "x";
  std::ofstream(ordner / "andere.ns-alt.mkv") << "x";

  Aufzeichnung z;
  const auto stufen = aufzeichnende(z);
  const QuelleInfo q{25, 320, 180, 8, true};
  auto e = stufen_laufen(stufen, t.app, a, q, ordner);
  EXPECT_EQ(z.reihenfolge, (std::vector<std::string>{"schaerfen", "zeitlupe", "nah", "nah_spur", "masken"}));
  ASSERT_EQ(z.bereiche.size(), 4u);
  // Slow motion ends at 0.35 + 0.55 * 0.65 = 0.7075. The close-ups take 0.6 of the rest and end at
  // 0.7075 + 0.6 * 0.2925 = 0.883, where the masks start; encoding starts where the masks end.
  const double c = 0.35 + 0.55 * 0.65, n = c + 0.6 * (1 - c);
  EXPECT_NEAR(z.bereiche[0].second, 0.35, 1e-12);
  EXPECT_NEAR(z.bereiche[1].second, c, 1e-12);
  EXPECT_NEAR(z.bereiche[2].second, n, 1e-12);
  EXPECT_NEAR(z.bereiche[3].first, n, 1e-12);
  EXPECT_NEAR(e.kodieren_ab, z.bereiche[3].second, 1e-12);
  EXPECT_GT(e.kodieren_ab, n);
  const auto& teile = *a.folge;
  EXPECT_EQ(teile[0].geschaerft_pfad, (ordner / (a.mark_id + ".ns-0.mkv")).string());
  EXPECT_FALSE(teile[1].geschaerft_pfad.has_value());
  EXPECT_EQ(teile[2].zeitlupe_pfad, (ordner / (a.mark_id + ".zl-2.mkv")).string());
  EXPECT_EQ(teile[2].nah_pfad, (ordner / (a.mark_id + ".nah-2.mkv")).string());
  EXPECT_EQ(a.blende->spur_pfad, (ordner / (a.mark_id + ".nah-spur.y")).string());
  EXPECT_EQ(a.blende->masken, (std::vector<std::string>{"m0.mkv", "m1.mkv"}));
  EXPECT_TRUE(a.blende->saele.empty());  // one run got no plate
  ASSERT_EQ(e.zweifel.size(), 1u);
  EXPECT_EQ(e.zweifel[0].von, 1.0);
  // The stale sharpened file is gone; the current one and other marks' stay.
  EXPECT_FALSE(fs::exists(ordner / (a.mark_id + ".ns-alt.mkv")));
  EXPECT_TRUE(fs::exists(ordner / (a.mark_id + ".ns-0.mkv")));
  EXPECT_TRUE(fs::exists(ordner / "andere.ns-alt.mkv"));
}

TEST(Stufen, FehlerUmhuelltMaskeNurGemeldet) {
  testhilfe::TestApp t;
  Aufzeichnung z;
  auto stufen = aufzeichnende(z);
  const QuelleInfo q{25, 320, 180, 8, true};
  struct Fall {
    std::function<void(ClipAuftrag&)> wunsch;
    std::function<void(Stufen&)> kaputt;
    std::string fehler;
  };
  // Accepts any arguments, so it fits both stages that return one file per part. The track step
  // returns an optional path instead and needs its own throwing function below.
  const auto wirft = [](const char* text) { return [text](auto&&...) -> TeilDateien { throw vesk::Fehler(text); }; };
  const std::vector<Fall> faelle = {
      {[](ClipAuftrag& a) { (*a.folge)[0].schaerfe = 1; }, [&](Stufen& s) { s.schaerfen = wirft("Quelle ohne Kennung"); },
       "Nachschärfen: Quelle ohne Kennung"},
      {[](ClipAuftrag& a) { (*a.folge)[0].tempo = 0.5; }, [&](Stufen& s) { s.zeitlupe = wirft("Teil ohne Lauf"); },
       "Zeitlupe: Teil ohne Lauf"},
      {[](ClipAuftrag& a) {
         (*a.folge)[0].nah = true;
         (*a.folge)[0].zoom = {{0, 2, 0.5, 0.5}};
       },
       [&](Stufen& s) {
         s.nah_spur = [](const ClipAuftrag&, const fs::path&) -> std::optional<std::string> {
           throw vesk::Fehler("Spur kaputt");
         };
       },
       "Ultranah: Spur kaputt"},
  };
  for (const auto& f : faelle) {
    auto a = folge_auftrag();
    f.wunsch(a);
    auto s = stufen;
    f.kaputt(s);
    try {
      stufen_laufen(s, t.app, a, q, t.ordner.pfad());
      ADD_FAILURE() << f.fehler;
    } catch (const vesk::Fehler& e) {
      EXPECT_EQ(std::string(e.what()), f.fehler);
    }
  }
  // A failed mask stage: one line, fields untouched, no doubts, encode from where it would start.
  for (bool mit_folge : {true, false}) {
    auto a = folge_auftrag();
    // The part list decides which mask function runs, masken_laeufe with it and maske_clip
    // without; both are broken below, so the loop covers each branch.
    if (!mit_folge) a.folge.reset();
    a.blende = BlendeAuftrag{};
    auto s = stufen;
    s.masken_laeufe = [](const StufenKontext&) -> MaskenLaeufe { throw vesk::Fehler("Modell fehlt"); };
    s.maske_clip = [](const StufenKontext&) -> MaskeClip { throw vesk::Fehler("Modell fehlt"); };
    ::testing::internal::CaptureStderr();
    auto e = stufen_laufen(s, t.app, a, q, t.ordner.pfad());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[clip] Maske nicht gerechnet, Blende nur mit der Spur: Modell fehlt\n");
    // No earlier stage ran, so the masks would have started at 0 and encoding gets the whole
    // scale.
    EXPECT_EQ(e.kodieren_ab, 0.0);
    EXPECT_TRUE(e.zweifel.empty());
    EXPECT_EQ(e.maske_fehler, "Modell fehlt");
    EXPECT_TRUE(a.blende->masken.empty());
    EXPECT_FALSE(a.blende->maske_pfad.has_value());
  }
  // The clip variant on success: 0–0.8, encode from 0.8.
  auto a = folge_auftrag();
  a.folge.reset();
  a.blende = BlendeAuftrag{};
  // The stages still hold a reference to this recorder, so it is emptied in place; entries left by
  // the runs above would break the exact comparison below.
  z = {};
  auto e = stufen_laufen(stufen, t.app, a, q, t.ordner.pfad());
  EXPECT_EQ(z.bereiche, (std::vector<std::pair<double, double>>{{0.0, 0.8}}));
  EXPECT_EQ(e.kodieren_ab, 0.8);
  EXPECT_FALSE(e.maske_fehler);
  EXPECT_EQ(a.blende->maske_pfad, "m.mkv");
  EXPECT_EQ(a.blende->saal_pfad, "s.mkv");
}

// The built sharpening stage's own refusal reaches the render under the stage's prefix.
TEST(Stufen, EingebauteStufeMitVorsatz) {
  testhilfe::TestApp t;
  auto a = folge_auftrag();
  // The missing id is what the sharpening stage refuses; the strength set next is what makes that
  // stage run at all.
  a.media_id.reset();
  (*a.folge)[1].schaerfe = 2.0;
  const QuelleInfo q{25, 320, 180, 8, true};
  try {
    stufen_laufen(vesk::befehle::eingebaute_stufen(), t.app, a, q, t.ordner.pfad());
    ADD_FAILURE();
  } catch (const vesk::Fehler& e) {
    EXPECT_EQ(std::string(e.what()), "Nachschärfen: Quelle ohne Kennung");
  }
}

}  // namespace
