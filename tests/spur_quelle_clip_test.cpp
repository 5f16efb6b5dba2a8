// The clip track cut out of a source track: sections and their blocks, doubts on clip frames,
// copied and blended frames, uncomputed blocks as 255, the write through a temporary sibling, the
// waiting loop, and the command's argument errors.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "hilfen/fehler.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"
#include "ablage/ablage.hpp"
#include "spur_quelle/clip.hpp"

namespace {

using testhilfe::fehler_von;
namespace fs = std::filesystem;
namespace sq = vesk::spur_quelle;
using vesk::blende::Zweifel;

const std::string ID = "0a1b2c3d-0000-4000-8000-0000000000c1";
const std::string MARK = "0a1b2c3d-0000-4000-8000-0000000000d1";


// Source frame i, pixel x: a value that differs between neighbouring frames and pixels.
std::uint8_t wert(std::uint64_t i, std::size_t x) { return static_cast<std::uint8_t>((i * 3 + x * 50) % 250); }

// A source track of `bilder` frames of 4 × 1 bytes whose done blocks are `fertig`.
struct Quelle {
  testhilfe::TempOrdner tmp;
  fs::path ordner = tmp.pfad() / "quellen";
  sq::Pfade pf = sq::pfade(ordner, ID);
  sq::QuellSteckbrief p;
  Quelle(std::uint32_t bilder, std::vector<bool> fertig, std::vector<Zweifel> zweifel = {}) {
    fs::create_directories(ordner);
    p = sq::spur_anlegen(ordner, ID, "/q.mp4", 1280, 720, 4, 1, bilder);
    p.bloecke_fertig = std::move(fertig);
    p.zweifel = std::move(zweifel);
    sq::steckbrief_schreiben(pf.steckbrief, p);
    std::ofstream aus(pf.spur, std::ios::binary);
    for (std::uint32_t i = 0; i < bilder; ++i)
      for (std::size_t x = 0; x < 4; ++x) aus.put(static_cast<char>(wert(i, x)));
  }
  std::vector<std::uint8_t> schneiden(const std::vector<sq::SpurStueck>& stuecke, sq::ClipSpur* spur = nullptr) {
    const fs::path ziel = tmp.pfad() / "clip.spur.y";
    auto c = sq::clip_spur_aus_quelle(ordner, ID, stuecke, ziel);
    if (spur) *spur = c;
    std::ifstream ein(ziel, std::ios::binary);
    std::stringstream s;
    s << ein.rdbuf();
    const std::string t = s.str();
    return {t.begin(), t.end()};
  }
};

TEST(SpurClip, AbschnitteBloeckeUndZweifel) {
  // 10–12 s at ½ as the first piece: 60 clip frames from source frame 150 in steps of ½, block 1 only.
  const auto a = sq::abschnitte_fuer({{10, 12, 0.5}}, 900);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].quell_start, 150.0);
  EXPECT_EQ(a[0].quell_schritt, 0.5);
  EXPECT_EQ(a[0].clip_bilder, 60u);
  EXPECT_EQ(sq::noetige_bloecke(a, 900, 150), std::vector<std::uint32_t>{1});
  // A blended last position needs the following frame; a whole one does not.
  EXPECT_EQ(sq::noetige_bloecke({{148, 0.5, 4}}, 900, 150), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(sq::noetige_bloecke({{148, 0.5, 5}}, 900, 150), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(sq::noetige_bloecke({{147, 0.5, 5}}, 900, 150), (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(sq::noetige_bloecke({{10, 1, 5}, {600, 1, 300}, {20, 1, 1}}, 700, 150), (std::vector<std::uint32_t>{0, 4}));
  // Doubts 20–29 under a section from frame 15 with 30 frames, after 40 clip frames elsewhere.
  const std::vector<vesk::auftrag::SpurAbschnitt> abschnitte = {{100, 1, 40}, {15, 1, 30}};
  const auto z = sq::zweifel_fuer_abschnitte({{20, 29, "sprung"}}, abschnitte);
  ASSERT_EQ(z.size(), 1u);
  EXPECT_EQ(z[0], (Zweifel{45, 54, "sprung"}));
  // In a slowed section each source frame covers two clip frames.
  EXPECT_EQ(sq::zweifel_fuer_abschnitte({{151, 151, "gehalten"}}, {{150, 0.5, 60}}),
            (std::vector<Zweifel>{{2, 3, "gehalten"}}));
}

TEST(SpurClip, HalbesTempoKopiertUndMischt) {
  Quelle q(450, {false, true, false});
  sq::ClipSpur c;
  const auto t = q.schneiden({{10, 12, 0.5}}, &c);
  ASSERT_EQ(t.size(), 60u * 4);
  EXPECT_EQ(c.bilder, 60u);
  EXPECT_EQ(c.breite, 4u);
  EXPECT_EQ(c.fps, 15u);
  for (std::uint32_t k = 0; k < 60; ++k) {
    for (std::size_t x = 0; x < 4; ++x) {
      const std::uint64_t i = 150 + k / 2;
      const int soll = k % 2 == 0 ? wert(i, x) : static_cast<int>(std::round(0.5 * wert(i, x) + 0.5 * wert(i + 1, x)));
      ASSERT_EQ(t[k * 4 + x], soll) << "Bild " << k << " Pixel " << x;
    }
  }
  // Frames of blocks not done are 255, also inside a blend; a slowed piece past the end repeats the
  // last frame without blending.
  const auto rand = q.schneiden({{9.9, 10.0, 1}, {29.9, 31, 0.5}});
  ASSERT_EQ(rand.size(), (2u + 33u) * 4);
  EXPECT_EQ(rand[0], 255);  // frame 148, block 0 not done
  EXPECT_EQ(rand[4], 255);
  const std::size_t langsam = 2 * 4;  // the slowed section starts at source frame 448.5 (block 2: 255)
  EXPECT_EQ(rand[langsam], 255);
  EXPECT_EQ(rand.back(), 255);
  Quelle alle(450, {true, true, true});
  const auto ende = alle.schneiden({{29.75, 31, 0.5}});
  // Positions 446.25, 446.75, …, 448.75, then 449 (the last frame) for every later clip frame.
  ASSERT_EQ(ende.size(), 38u * 4);
  EXPECT_EQ(ende[0], static_cast<int>(std::round(0.75 * wert(446, 0) + 0.25 * wert(447, 0))));
  EXPECT_EQ(ende[5 * 4], static_cast<int>(std::round(0.25 * wert(448, 0) + 0.75 * wert(449, 0))));
  for (std::size_t k = 6; k < 38; ++k) ASSERT_EQ(ende[k * 4], wert(449, 0)) << k;
}

TEST(SpurClip, SchnittUeberTeildateiUndAltesProfilWeg) {
  Quelle q(300, {true, true});
  const fs::path ziel = q.tmp.pfad() / "clip.spur.y";
  std::ofstream(q.tmp.pfad() / "clip.spur.json") << R"({"alt":true})";
  std::ofstream(ziel) << "alt";
  EXPECT_EQ(q.schneiden({{0, 1, 1}}).size(), 15u * 4);
  EXPECT_FALSE(fs::exists(q.tmp.pfad() / "clip.spur.json"));
  // A short plane: the cut fails, the earlier track stays as it was and no partial file is left.
  std::ofstream(ziel, std::ios::trunc) << "alt";
  fs::resize_file(q.pf.spur, 4 * 200);
  EXPECT_EQ(fehler_von([&] { sq::clip_spur_aus_quelle(q.ordner, ID, {{0, 19, 1}}, ziel); }),
            "Schärfe-Spur passt nicht zu ihren Dateien — bitte neu rechnen");
  std::ifstream ein(ziel);
  std::string inhalt;
  ein >> inhalt;
  EXPECT_EQ(inhalt, "alt");
  for (const auto& e : fs::directory_iterator(q.tmp.pfad()))
    EXPECT_EQ(e.path().filename().string().find(".teil-"), std::string::npos) << e.path();
  EXPECT_EQ(fehler_von([&] { sq::clip_spur_aus_quelle(q.ordner, ID, {{30, 40, 1}}, ziel); }),
            "Die Stücke liegen außerhalb der Quelle");
  fs::remove(q.pf.spur);
  EXPECT_EQ(fehler_von([&] { sq::clip_spur_aus_quelle(q.ordner, ID, {{0, 1, 1}}, ziel); }),
            "Schärfe-Spur passt nicht zu ihren Dateien — bitte neu rechnen");
}

TEST(SpurClip, WartenStartetEinmalUndMeldetDenStillstand) {
  Quelle q(450, {false, false, false});
  std::vector<std::uint32_t> gestartet;
  int geschlafen = 0;
  sq::ClipWarten w;
  // The stand-in job finishes block 2 on its first sleep, then stops with an error.
  w.starten = [&](const sq::QuellSteckbrief& p, std::uint32_t b) {
    EXPECT_EQ(p.quelle_pfad, "/q.mp4");
    gestartet.push_back(b);
  };
  w.schlafen = [&] {
    ++geschlafen;
    auto p = *sq::steckbrief_lesen(q.pf.steckbrief);
    if (geschlafen == 1) p.bloecke_fertig[2] = true;
    else p.fehler = "Bild lesen: kaputt";
    sq::steckbrief_schreiben(q.pf.steckbrief, p);
  };
  EXPECT_EQ(fehler_von([&] { sq::bloecke_abwarten(ID, q.pf.steckbrief, q.p, {1, 2}, w); }),
            "Die Rechnung der Schärfe-Spur ist stehen geblieben, bevor alle Blöcke fertig waren");
  EXPECT_EQ(gestartet, std::vector<std::uint32_t>{1});
  // The error of the job is named; blocks already done need no job at all.
  gestartet.clear();
  EXPECT_EQ(fehler_von([&] { sq::bloecke_abwarten(ID, q.pf.steckbrief, q.p, {1}, w); }),
            "Die Rechnung der Schärfe-Spur ist stehen geblieben, bevor alle Blöcke fertig waren: Bild lesen: kaputt");
  EXPECT_EQ(sq::bloecke_abwarten(ID, q.pf.steckbrief, *sq::steckbrief_lesen(q.pf.steckbrief), {2}, w).bloecke_fertig[2],
            true);
  // A profile that disappears while waiting.
  w.schlafen = [&] { fs::remove(q.pf.steckbrief); };
  EXPECT_EQ(fehler_von([&] { sq::bloecke_abwarten(ID, q.pf.steckbrief, q.p, {0}, w); }),
            "Schärfe-Spur der Quelle ist noch nicht angelegt — erst spur_quelle_starten");
}

TEST(SpurClip, BefehlPrueftSeineArgumente) {
  testhilfe::TestApp t;
  auto bef = [&](const std::string& media, const std::string& mark, nlohmann::json stuecke) {
    return testhilfe::befehl(t.app, "spur_clip_bereitstellen", {{"mediaId", media}, {"markId", mark}, {"stuecke", stuecke}});
  };
  const auto j = [](const char* t) { return nlohmann::json::parse(t); };
  const std::tuple<std::string, std::string, nlohmann::json, std::string> faelle[] = {
      {"x", MARK, j("[[0,1]]"), "Ungültige media_id"},
      {ID, "x", j("[[0,1]]"), "Ungültige mark_id"},
      {ID, MARK, j("[]"), "Kein Stück gewählt"},
      {ID, MARK, j(R"([{"von":0,"bis":1},[3,2]])"), "Stück 2: Ende muss hinter dem Anfang liegen"},
      {ID, MARK, j("[[0,1,0.3]]"), "Stück 1: Tempo 0.3 gibt es nicht (1, ½, ¼, ⅛)"},
      {ID, MARK, j("[[0,1,0.5],[1,2,2]]"), "Stück 2: Tempo 2 gibt es nicht (1, ½, ¼, ⅛)"},
      {ID, MARK, j("[[0,1],[2,86401]]"), "Stück 2: Zeiten müssen innerhalb von 24 Stunden liegen"},
      {ID, MARK, j("[[0,1]]"), "Schärfe-Spur der Quelle ist noch nicht angelegt — erst spur_quelle_starten"},
  };
  for (const auto& [media, mark, stuecke, text] : faelle) {
    const auto a = bef(media, mark, stuecke);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.fehler, text) << stuecke.dump();
  }
  EXPECT_NE(bef(ID, MARK, j("[[0,1,0.5,1]]")).fehler.find("invalid args `stuecke`"), std::string::npos);
  // A track whose blocks are done: the cut is answered at once.
  const auto ordner = vesk::ablage::ablage_ordner(t.app, "quellen");
  auto p = sq::spur_anlegen(ordner, ID, "/q.mp4", 1280, 720, 4, 2, 300);
  p.bloecke_fertig = {true, true};
  p.zweifel = {{16, 17, "sprung"}};
  sq::steckbrief_schreiben(sq::pfade(ordner, ID).steckbrief, p);
  EXPECT_EQ(bef(ID, MARK, j("[[30,40]]")).fehler, "Die Stücke liegen außerhalb der Quelle");
  const auto a = bef(ID, MARK, j(R"([{"von":1,"bis":2},{"von":3,"bis":3.5,"tempo":0.25}])"));
  ASSERT_TRUE(a.ok) << a.fehler;
  const auto ziel = t.app.daten_ordner / "clips" / (MARK + ".spur.y");
  EXPECT_EQ(testhilfe::als_text(a), R"({"spur_pfad":")" + ziel.string() +
                                        R"(","breite":4,"hoehe":2,"fps":15,"bilder":45,"zweifel":[{"von_bild":1,"bis_bild":2,"grund":"sprung"}]})");
  EXPECT_EQ(fs::file_size(ziel), 45u * 8);
}

// A stored profile is outside input: sizes no model gives, a quarter plane of another size, and
// planes that do not have the declared lengths (short, missing, a named pipe) are refused with a
// German text by both readers, before anything is allocated by them or anything is read.
TEST(SpurClip, GespeicherteMasseGegenDateienGeprueft) {
  testhilfe::TestApp t;
  const auto ordner = vesk::ablage::ablage_ordner(t.app, "quellen");
  const auto pf = sq::pfade(ordner, ID);
  const std::string nicht_angelegt = "Schärfe-Spur der Quelle ist noch nicht angelegt";
  const std::string passt_nicht = "Schärfe-Spur passt nicht zu ihren Dateien — bitte neu rechnen";
  struct Fall {
    std::string name;
    std::function<void(nlohmann::ordered_json&)> profil;
    std::function<void()> dateien;
    std::string fehler;
  };
  const Fall faelle[] = {
      {"riesige Ebenen",
       [](auto& j) { j.update({{"breite", 100000}, {"hoehe", 100000}, {"klein_breite", 25000}, {"klein_hoehe", 25000}}); },
       [] {}, nicht_angelegt},
      {"Viertel passt nicht", [](auto& j) { j["klein_breite"] = 1000; }, [] {}, nicht_angelegt},
      {"kurze Ebenen", [](auto&) {},
       [&] {
         fs::resize_file(pf.spur, 100);
         fs::resize_file(pf.klein, 10);
       },
       passt_nicht},
      {"Ebenen fehlen", [](auto&) {},
       [&] {
         fs::remove(pf.spur);
         fs::remove(pf.klein);
       },
       passt_nicht},
      {"Rohre statt Ebenen", [](auto&) {},
       [&] {
         for (const auto& e : {pf.spur, pf.klein}) {
           fs::remove(e);
           ASSERT_EQ(::mkfifo(e.c_str(), 0600), 0);
         }
       },
       passt_nicht},
  };
  for (const auto& f : faelle) {
    auto p = sq::spur_anlegen(ordner, ID, "/q.mp4", 1280, 720, 4, 2, 300);
    p.bloecke_fertig = {true, true};
    nlohmann::ordered_json j = p;
    f.profil(j);
    std::ofstream(pf.steckbrief, std::ios::trunc) << j.dump();
    f.dateien();
    const auto fenster = testhilfe::befehl(t.app, "spur_fenster", {{"mediaId", ID}, {"vonBild", 0u}, {"anzahl", 1500u}});
    EXPECT_EQ(fenster.fehler, f.fehler) << f.name;
    const auto clip = testhilfe::befehl(t.app, "spur_clip_bereitstellen",
                                        {{"mediaId", ID}, {"markId", MARK}, {"stuecke", nlohmann::json::parse("[[0,1]]")}});
    EXPECT_EQ(clip.fehler.substr(0, f.fehler.size()), f.fehler) << f.name << ": " << clip.fehler;
    EXPECT_FALSE(fs::exists(t.app.daten_ordner / "clips" / (MARK + ".spur.y"))) << f.name;
  }
}

// The clip track is capped as a render is (24 hours) and by the free space beside it; a cut that
// runs removes what a killed earlier cut of the same mark left, and nothing else.
TEST(SpurClip, AusgabeGedeckeltUndTeilresteWeg) {
  testhilfe::TestApp t;
  const auto ordner = vesk::ablage::ablage_ordner(t.app, "quellen");
  const auto clips = vesk::ablage::ablage_ordner(t.app, "clips");
  const auto pf = sq::pfade(ordner, ID);
  const auto anlegen = [&](std::uint32_t seite, std::uint32_t bilder) {
    auto p = sq::spur_anlegen(ordner, ID, "/q.mp4", 1280, 720, seite, seite, bilder);
    p.bloecke_fertig.assign(p.bloecke_fertig.size(), true);
    sq::steckbrief_schreiben(pf.steckbrief, p);
  };
  const auto bef = [&](const char* stuecke) {
    return testhilfe::befehl(t.app, "spur_clip_bereitstellen",
                             {{"mediaId", ID}, {"markId", MARK}, {"stuecke", nlohmann::json::parse(stuecke)}});
  };
  const auto teile = [&] {
    std::vector<std::string> aus;
    for (const auto& e : fs::directory_iterator(clips)) aus.push_back(e.path().filename().string());
    std::sort(aus.begin(), aus.end());
    return aus;
  };
  // 14 h of source at tempo ½ are 28 h of clip.
  anlegen(4, 14 * 3600 * 15);
  EXPECT_EQ(bef("[[0,50400,0.5]]").fehler, "Clip-Spur anlegen: Der Clip wäre länger als 24 Stunden");
  EXPECT_TRUE(teile().empty());
  // Planes of 2048 × 2048 (sparse) long enough that the clip needs more than the free space.
  struct statvfs platz {};
  ASSERT_EQ(::statvfs(clips.c_str(), &platz), 0);
  const std::uint64_t bild = 2048ull * 2048;
  const auto bilder = static_cast<std::uint32_t>(std::uint64_t(platz.f_bavail) * platz.f_frsize / bild + 300);
  if (bilder > 24u * 3600 * 15) GTEST_SKIP() << "mehr freier Platz als ein Clip von 24 Stunden braucht";
  try {
    anlegen(2048, bilder);
  } catch (const vesk::Fehler& e) {
    GTEST_SKIP() << "das Dateisystem legt so lange dünne Dateien nicht an: " << e.what();
  }
  const std::string ganz = "[[0," + std::to_string(bilder / 15.0) + "]]";
  const auto zu_gross = bef(ganz.c_str()).fehler;
  EXPECT_EQ(zu_gross.rfind("Clip-Spur anlegen: ", 0), 0u) << zu_gross;
  EXPECT_NE(zu_gross.find("GB frei"), std::string::npos) << zu_gross;
  EXPECT_TRUE(teile().empty());
  // Left by a killed run: a partial of this mark goes; a partial of another mark and a file that
  // only looks similar stay.
  anlegen(4, 300);
  const std::string alt = MARK + ".spur.teil-0123456789abcdef.y";
  const std::string fremd = "0a1b2c3d-0000-4000-8000-0000000000d2.spur.teil-0123456789abcdef.y";
  const std::string aehnlich = MARK + ".spur.teil-notizen.y";
  for (const auto& n : {alt, fremd, aehnlich}) std::ofstream(clips / n) << "x";
  ASSERT_TRUE(bef("[[0,1]]").ok);
  EXPECT_EQ(teile(), (std::vector<std::string>{aehnlich, MARK + ".spur.y", fremd}));
}

}  // namespace
