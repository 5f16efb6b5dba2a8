// The source track's files: profile form and reading, re-use or fresh start of a track, the doubt
// lists, the quarter map, and windows of the quarter plane (also through the dispatcher).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <numeric>
#include <sstream>

#include "hilfen/fehler.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"
#include "spur_quelle/block.hpp"
#include "spur_quelle/fenster.hpp"
#include "spur_quelle/steckbrief.hpp"

namespace {

using testhilfe::fehler_von;
namespace fs = std::filesystem;
namespace sq = vesk::spur_quelle;
using vesk::blende::Zweifel;

const std::string ID = "0a1b2c3d-0000-4000-8000-00000000abcd";


std::string text(const fs::path& p) {
  std::ifstream ein(p, std::ios::binary);
  std::stringstream s;
  s << ein.rdbuf();
  return s.str();
}

std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>> tupel(const std::vector<Zweifel>& z) {
  std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>> aus;
  for (const auto& e : z) aus.emplace_back(e.von_bild, e.bis_bild, e.grund);
  return aus;
}

TEST(SpurSteckbrief, SchreibtKompaktInReihe) {
  sq::QuellSteckbrief p;
  p.media_id = ID;
  p.quelle_pfad = "/q/a.mp4";
  p.quelle_breite = 1920;
  p.quelle_hoehe = 1080;
  p.breite = 518;
  p.hoehe = 294;
  p.klein_breite = 130;
  p.klein_hoehe = 74;
  p.bilder = 151;
  p.bloecke_fertig = {true, false};
  p.zweifel = {{3, 4, "sprung"}};
  p.sekunden_je_block = 2.5;
  p.hinweise = {{1, 2, 1, 0.25f, 0.1f}};
  const std::string erwartet =
      R"({"media_id":")" + ID +
      R"(","quelle_pfad":"/q/a.mp4","quelle_breite":1920,"quelle_hoehe":1080,"breite":518,"hoehe":294,)"
      R"("klein_breite":130,"klein_hoehe":74,"fps":15,"bilder":151,"block_bilder":150,)"
      R"("bloecke_fertig":[true,false],"zweifel":[{"von_bild":3,"bis_bild":4,"grund":"sprung"}],)"
      R"("beschleuniger":"","sekunden_je_block":2.5,)"
      R"("ableitung":"tiefe+personen@birefnet-lite-1024+glatt+objektiv+abstand","fehler":null,)"
      R"("hinweise":[{"von_bild":1,"bis_bild":2,"bild":1,"x":0.25,"y":0.1}]})";
  EXPECT_EQ(nlohmann::ordered_json(p).dump(), erwartet);
  // The status leaves out the source size and the derivation and adds `laeuft` and the running
  // block (none in the profile's own status; a job fills it in).
  const std::string stand_anfang =
      R"({"media_id":")" + ID +
      R"(","quelle_pfad":"/q/a.mp4","breite":518,"hoehe":294,"klein_breite":130,"klein_hoehe":74,)"
      R"("fps":15,"bilder":151,"block_bilder":150,"bloecke_fertig":[true,false],"laeuft":true,)"
      R"("zweifel":[{"von_bild":3,"bis_bild":4,"grund":"sprung"}],"beschleuniger":"",)"
      R"("sekunden_je_block":2.5,"fehler":null,"hinweise":[{"von_bild":1,"bis_bild":2,"bild":1,"x":0.25,"y":0.1}],)";
  auto stand = p.stand(true);
  EXPECT_EQ(nlohmann::ordered_json(stand).dump(),
            stand_anfang + R"("laufender_block":null,"laufender_block_bilder":0})");
  stand.laufender_block = 1;
  stand.laufender_block_bilder = 7;
  EXPECT_EQ(nlohmann::ordered_json(stand).dump(), stand_anfang + R"("laufender_block":1,"laufender_block_bilder":7})");
  // What is written reads back the same.
  auto zurueck = sq::steckbrief_aus_text(erwartet);
  ASSERT_TRUE(zurueck);
  EXPECT_EQ(nlohmann::ordered_json(*zurueck).dump(), erwartet);

  // On disk: exactly these bytes, and the temporary sibling does not stay.
  testhilfe::TempOrdner tmp;
  const fs::path datei = sq::pfade(tmp.pfad(), ID).steckbrief;
  sq::steckbrief_schreiben(datei, p);
  EXPECT_EQ(text(datei), erwartet);
  EXPECT_FALSE(fs::exists(tmp.pfad() / (ID + ".spur.json.teil")));
  // A source path that is not UTF-8 is still written, U+FFFD in place of the bad byte.
  p.quelle_pfad = "/q/\xff.mp4";
  sq::steckbrief_schreiben(datei, p);
  EXPECT_NE(text(datei).find("\"quelle_pfad\":\"/q/\xEF\xBF\xBD.mp4\""), std::string::npos) << text(datei);
  EXPECT_TRUE(sq::steckbrief_lesen(datei));
}

TEST(SpurSteckbrief, LesenFormenUndFehlbilder) {
  const std::string kern =
      R"("media_id":"m","quelle_pfad":"/a","quelle_breite":1,"quelle_hoehe":2,"breite":8,"hoehe":4,)"
      R"("klein_breite":2,"klein_hoehe":1,"fps":15,"bilder":3,"block_bilder":150,"bloecke_fertig":[false],)"
      R"("zweifel":[[0,1,"eigener Grund"]],"beschleuniger":"CPU","sekunden_je_block":0,"ableitung":"x")";
  // Without "hinweise" and "fehler", with an unknown key.
  auto p = sq::steckbrief_aus_text("{" + kern + R"(,"neu":{"a":1}})");
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->fehler);
  EXPECT_TRUE(p->hinweise.empty());
  EXPECT_EQ(tupel(p->zweifel), (decltype(tupel({})){{0, 1, "eigener Grund"}}));
  auto mit_fehler = sq::steckbrief_aus_text("{" + kern + R"(,"fehler":"kaputt","hinweise":[]})");
  ASSERT_TRUE(mit_fehler);
  EXPECT_EQ(mit_fehler->fehler, "kaputt");
  // The array form of the 18 values (and of 16, the optional two left off at the end).
  const std::string reihe = R"(["m","/a",1,2,8,4,2,1,15,3,150,[true],[],"CPU",1.5,"x")";
  auto a = sq::steckbrief_aus_text(reihe + R"(,"f",[[0,2,1,0.5,0.5]]])");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->fehler, "f");
  ASSERT_EQ(a->hinweise.size(), 1u);
  EXPECT_EQ(a->hinweise[0].bis_bild, 2u);
  EXPECT_EQ(a->bloecke_fertig, std::vector<bool>{true});
  EXPECT_TRUE(sq::steckbrief_aus_text(reihe + "]"));
  // Unreadable: a missing required key, a wrong type, a grid of 0, broken JSON, and sizes that do
  // not hold together (planes beyond any model, a quarter plane of another size, flags of another
  // block count).
  const auto ersetzt = [&](const std::string& alt, const std::string& neu) {
    return "{" + std::string(kern).replace(kern.find(alt), alt.size(), neu) + "}";
  };
  const std::string masse = R"("breite":8,"hoehe":4,"klein_breite":2,"klein_hoehe":1)";
  for (const std::string& schlecht :
       {ersetzt(masse, R"("breite":100000,"hoehe":100000,"klein_breite":25000,"klein_hoehe":25000)"),
        ersetzt(masse, R"("breite":0,"hoehe":4,"klein_breite":0,"klein_hoehe":1)"),
        ersetzt(masse, R"("breite":8,"hoehe":4,"klein_breite":3,"klein_hoehe":1)"),
        ersetzt("[false]", "[false,false]"), ersetzt("[false]", "[]"),
        std::string(R"({"media_id":"m"})"), "{" + kern + R"(,"fehler":5})",
        "{" + std::string(kern).replace(kern.find("\"fps\":15"), 8, "\"fps\":-1") + "}",
        "{" + std::string(kern).replace(kern.find("\"block_bilder\":150"), 18, "\"block_bilder\":0") + "}",
        "{" + std::string(kern).replace(kern.find("[false]"), 7, "[0]") + "}", std::string("{"), std::string("[]")}) {
    EXPECT_FALSE(sq::steckbrief_aus_text(schlecht)) << schlecht;
  }
}

TEST(SpurZweifel, ErsetzenUndZusammenziehen) {
  using T = decltype(tupel({}));
  const std::vector<Zweifel> lang = {{100, 400, "gehalten"}};
  EXPECT_EQ(tupel(sq::zweifel_ersetzen(lang, 150, 299, {})), (T{{100, 149, "gehalten"}, {300, 400, "gehalten"}}));
  EXPECT_EQ(tupel(sq::zweifel_ersetzen(lang, 150, 299, {{200, 210, "sprung"}})),
            (T{{100, 149, "gehalten"}, {200, 210, "sprung"}, {300, 400, "gehalten"}}));
  EXPECT_EQ(tupel(sq::zweifel_ersetzen({{0, 149, "keine_personen"}}, 150, 299, {{150, 299, "keine_personen"}})),
            (T{{0, 299, "keine_personen"}}));
  // Ranges touching the replaced range at frame 0 and at the largest frame number.
  EXPECT_EQ(tupel(sq::zweifel_ersetzen({{0, 10, "sprung"}, {4294967290u, 4294967295u, "sprung"}}, 0, 4294967295u, {})),
            T{});
  EXPECT_EQ(tupel(sq::zweifel_zusammenziehen(
                {{10, 20, "gehalten"}, {21, 30, "gehalten"}, {25, 40, "sprung"}, {5, 9, "gehalten"}})),
            (T{{5, 30, "gehalten"}, {25, 40, "sprung"}}));
  EXPECT_EQ(tupel(sq::zweifel_zusammenziehen({{4294967295u, 4294967295u, "a"}, {0, 4294967295u, "a"}})),
            (T{{0, 4294967295u, "a"}}));
  EXPECT_EQ(tupel(sq::zweifel_zusammenziehen({{5, 6, "a"}, {8, 9, "a"}})), (T{{5, 6, "a"}, {8, 9, "a"}}));
}

// ---- creating and re-using ---------------------------------------------------------------------

struct Ordner {
  testhilfe::TempOrdner tmp;
  sq::Pfade pf = sq::pfade(tmp.pfad(), ID);
  sq::QuellSteckbrief anlegen(const std::string& quelle = "/q/a.mp4", std::uint32_t b = 10, std::uint32_t h = 6,
                              std::uint32_t bilder = 301, std::uint32_t qb = 1920, std::uint32_t qh = 1080) {
    return sq::spur_anlegen(tmp.pfad(), ID, quelle, qb, qh, b, h, bilder);
  }
};

TEST(SpurAnlegen, NeuDuennInVollerLaenge) {
  Ordner o;
  const auto p = o.anlegen();
  EXPECT_EQ(p.klein_breite, 3u);
  EXPECT_EQ(p.klein_hoehe, 2u);
  EXPECT_EQ(p.bloecke_fertig, std::vector<bool>(3, false));
  EXPECT_EQ(fs::file_size(o.pf.spur), 10u * 6 * 301);
  EXPECT_EQ(fs::file_size(o.pf.klein), 3u * 2 * 301);
  const auto inhalt = text(o.pf.spur);
  EXPECT_EQ(std::count(inhalt.begin(), inhalt.end(), '\0'), static_cast<long>(inhalt.size()));
  EXPECT_EQ(text(o.pf.steckbrief), nlohmann::ordered_json(p).dump());
  EXPECT_FALSE(fs::exists(o.pf.steckbrief.string() + ".teil"));
  // The example sizes: 900 frames of 518 × 294 (the correct product) and their quarter plane.
  EXPECT_EQ(std::uint64_t(518) * 294 * 900, 137062800u);
  Ordner gross;
  sq::spur_anlegen(gross.tmp.pfad(), ID, "/q", 1920, 1080, 518, 294, 900);
  EXPECT_EQ(fs::file_size(gross.pf.spur), 137062800u);
  EXPECT_EQ(fs::file_size(gross.pf.klein), 8658000u);
  EXPECT_EQ(sq::block_zahl(900), 6u);
  EXPECT_EQ(sq::block_zahl(901), 7u);
}

// Every fact the re-use test looks at breaks re-use; the source's own size and the id do not.
TEST(SpurAnlegen, WiederverwendenOderVonVorn) {
  struct Fall {
    const char* was;
    std::function<void(Ordner&)> stoeren;
    bool wieder;
    bool meldet = true;  // a profile whose sizes do not hold together reads as none: no message
  };
  auto steckbrief_aendern = [](std::function<void(sq::QuellSteckbrief&)> f) {
    return [f](Ordner& o) {
      auto p = *sq::steckbrief_lesen(o.pf.steckbrief);
      f(p);
      sq::steckbrief_schreiben(o.pf.steckbrief, p);
    };
  };
  auto kuerzen = [](bool klein) {
    return [klein](Ordner& o) { fs::resize_file(klein ? o.pf.klein : o.pf.spur, 17); };
  };
  const Fall faelle[] = {
      {"unverändert", [](Ordner&) {}, true},
      {"Quellmaß", steckbrief_aendern([](auto& p) { p.quelle_breite = 7; p.quelle_hoehe = 9; }), true},
      {"Ableitung", steckbrief_aendern([](auto& p) { p.ableitung = "alt"; }), false},
      {"Bildzahl", steckbrief_aendern([](auto& p) { p.bilder = 300; p.bloecke_fertig.resize(2); }), false},
      {"Breite", steckbrief_aendern([](auto& p) { p.breite = 12; }), false},
      {"Pfad", steckbrief_aendern([](auto& p) { p.quelle_pfad = "/q/b.mp4"; }), false},
      {"Flaggen", steckbrief_aendern([](auto& p) { p.bloecke_fertig.push_back(false); }), false, false},
      {"fps", steckbrief_aendern([](auto& p) { p.fps = 30; }), false},
      {"volle Ebene", kuerzen(false), false},
      {"kleine Ebene", kuerzen(true), false},
      {"Ebene fehlt", [](Ordner& o) { fs::remove(o.pf.klein); }, false},
  };
  for (const auto& f : faelle) {
    Ordner o;
    o.anlegen();
    // A track with history: done blocks, doubts, hints and a stored error.
    steckbrief_aendern([](auto& p) {
      p.bloecke_fertig[1] = true;
      p.zweifel = {{150, 160, "sprung"}};
      p.hinweise = {{150, 299, 155, 0.5f, 0.5f}};
      p.fehler = "alt";
    })(o);
    std::ofstream(o.pf.spur, std::ios::binary | std::ios::in | std::ios::out).write("\x07", 1);
    f.stoeren(o);
    const std::string vorher = text(o.pf.steckbrief);
    testing::internal::CaptureStderr();
    const auto p = o.anlegen();
    const std::string err = testing::internal::GetCapturedStderr();
    if (f.wieder) {
      EXPECT_EQ(text(o.pf.steckbrief), vorher) << f.was;
      EXPECT_EQ(p.fehler, "alt") << f.was;
      EXPECT_EQ(p.hinweise.size(), 1u) << f.was;
      EXPECT_EQ(text(o.pf.spur)[0], '\x07') << f.was;
      EXPECT_EQ(err, "") << f.was;
    } else {
      EXPECT_EQ(p.bloecke_fertig, std::vector<bool>(3, false)) << f.was;
      EXPECT_TRUE(p.hinweise.empty() && p.zweifel.empty() && !p.fehler) << f.was;
      EXPECT_EQ(text(o.pf.spur)[0], '\0') << f.was;
      EXPECT_EQ(fs::file_size(o.pf.klein), 3u * 2 * 301) << f.was;
      EXPECT_EQ(err, f.meldet ? "[spur-quelle] Steckbrief von " + ID +
                                    " passt nicht mehr (Ableitung/Maß/Dauer) — Spur beginnt von vorn\n"
                              : "")
          << f.was;
    }
  }
}

TEST(SpurAnlegen, FehlerDerDateien) {
  Ordner o;
  const auto fehlt = o.tmp.pfad() / "fehlt";
  EXPECT_EQ(fehler_von([&] { sq::spur_anlegen(fehlt, ID, "/q", 1, 1, 4, 4, 10); }),
            "Spur-Datei anlegen: No such file or directory");
  // An unreadable profile counts as none: no message, a fresh track.
  std::ofstream(o.pf.steckbrief) << "{kaputt";
  testing::internal::CaptureStderr();
  o.anlegen();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(SpurSteckbrief, AktuellUndAendernNurFuerDieselbeSpur) {
  Ordner o;
  const auto p = o.anlegen();
  auto anders = p;
  anders.bilder = 999;
  anders.bloecke_fertig = {true};
  // Another track: the caller's copy.
  EXPECT_EQ(sq::steckbrief_aktuell(o.pf.steckbrief, anders).bilder, 999u);
  // Same track: the stored fields win, so a hint stored meanwhile is kept.
  sq::steckbrief_aendern(o.pf.steckbrief, p, [](auto& q) { q.hinweise = {{0, 1, 0, 0, 0}}; });
  auto alt = p;
  alt.beschleuniger = "veraltet";
  const auto neu = sq::steckbrief_aendern(o.pf.steckbrief, alt, [](auto& q) { q.bloecke_fertig[2] = true; });
  EXPECT_EQ(neu.hinweise.size(), 1u);
  EXPECT_EQ(neu.beschleuniger, "");
  EXPECT_EQ(sq::steckbrief_lesen(o.pf.steckbrief)->bloecke_fertig, (std::vector<bool>{false, false, true}));
  fs::remove_all(o.tmp.pfad());
  EXPECT_EQ(fehler_von([&] { sq::steckbrief_aendern(o.pf.steckbrief, p, [](auto&) {}); })
                .rfind("Steckbrief schreiben: ", 0),
            0u);
}

// ---- quarter map ---------------------------------------------------------------------------------

TEST(SpurKlein, MittelDerViererfelder) {
  // 518 × 294: 130 × 74; the last column averages 2 × 4, the last row 4 × 2, the corner 2 × 2.
  std::vector<std::uint8_t> karte(518 * 294);
  for (std::size_t i = 0; i < karte.size(); ++i) karte[i] = static_cast<std::uint8_t>((i * 7 + i / 518) % 256);
  const auto k = sq::klein_bild(karte, 518, 294);
  ASSERT_EQ(k.size(), 130u * 74);
  auto mittel = [&](std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1) {
    std::uint32_t s = 0, c = 0;
    for (auto y = y0; y < y1; ++y)
      for (auto x = x0; x < x1; ++x, ++c) s += karte[y * 518 + x];
    return static_cast<std::uint8_t>((s + c / 2) / c);
  };
  EXPECT_EQ(k[0], mittel(0, 4, 0, 4));
  EXPECT_EQ(k[129], mittel(516, 518, 0, 4));
  EXPECT_EQ(k[73 * 130 + 5], mittel(20, 24, 292, 294));
  EXPECT_EQ(k[73 * 130 + 129], mittel(516, 518, 292, 294));
  // Rounding: a half rounds up.
  const std::pair<std::vector<std::uint8_t>, std::uint8_t> faelle[] = {
      {{0, 0, 0, 1}, 0}, {{0, 1, 1, 1}, 1}, {{0, 0, 1, 1}, 1}, {{255, 255, 255, 254}, 255}};
  for (const auto& [werte, erwartet] : faelle) EXPECT_EQ(sq::klein_bild(werte, 2, 2), std::vector<std::uint8_t>{erwartet});
}

// ---- windows -------------------------------------------------------------------------------------

// A quarter plane of 2 × 1 bytes per frame whose frame i holds the byte i % 251 (never 255).
struct KleineEbene {
  testhilfe::TempOrdner tmp;
  fs::path pfad = tmp.pfad() / "k.y";
  explicit KleineEbene(std::uint32_t bilder) {
    std::ofstream aus(pfad, std::ios::binary);
    for (std::uint32_t i = 0; i < bilder; ++i) aus.put(static_cast<char>(i % 251)).put(static_cast<char>(i % 251));
  }
};

std::vector<int> bildwerte(const std::vector<std::uint8_t>& fenster) {
  std::vector<int> aus;
  for (std::size_t i = 0; i < fenster.size(); i += 2) aus.push_back(fenster[i]);
  return aus;
}

TEST(SpurFenster, BerechneteLaeufeUndLuecken) {
  KleineEbene e(450);
  const std::vector<bool> fertig = {true, false, true};
  const auto f = sq::fenster_lesen(e.pfad, 2, 1, 450, fertig, 150, 100, 300);
  ASSERT_EQ(f.size(), 600u);
  const auto w = bildwerte(f);
  for (int k = 0; k < 300; ++k) {
    const int bild = 100 + k;
    EXPECT_EQ(w[k], bild < 150 || bild >= 300 ? bild % 251 : 255) << bild;
  }
  // Past the end: filled up to the last frame, the rest 255.
  const auto ende = bildwerte(sq::fenster_lesen(e.pfad, 2, 1, 450, fertig, 150, 448, 4));
  EXPECT_EQ(ende, (std::vector<int>{448 % 251, 449 % 251, 255, 255}));
  // At or past the end, or nothing computed: all 255 without opening the (missing) plane.
  const auto fehlt = e.tmp.pfad() / "fehlt.y";
  EXPECT_EQ(bildwerte(sq::fenster_lesen(fehlt, 2, 1, 450, fertig, 150, 450, 3)), std::vector<int>(3, 255));
  EXPECT_EQ(bildwerte(sq::fenster_lesen(fehlt, 2, 1, 450, fertig, 150, 150, 150)), std::vector<int>(150, 255));
  EXPECT_EQ(fehler_von([&] { sq::fenster_lesen(fehlt, 2, 1, 450, fertig, 150, 0, 1); }),
            "Kleine Spur öffnen: „" + fehlt.string() + "“ gibt es nicht");
  // A computed block whose frames are missing from a short plane.
  fs::resize_file(e.pfad, 2 * 320);
  EXPECT_EQ(fehler_von([&] { sq::fenster_lesen(e.pfad, 2, 1, 450, fertig, 150, 299, 30); }),
            "Kleine Spur lesen: unerwartetes Dateiende");
}

TEST(SpurFenster, Befehl) {
  testhilfe::TestApp t;
  auto bef = [&](nlohmann::json args) { return testhilfe::befehl(t.app, "spur_fenster", args); };
  const auto ordner = t.app.daten_ordner / "quellen";
  for (const auto& [args, text] : std::vector<std::pair<nlohmann::json, std::string>>{
           {{{"mediaId", "x"}, {"vonBild", 0u}, {"anzahl", 1u}}, "Ungültige media_id"},
           {{{"mediaId", ID}, {"vonBild", 0u}, {"anzahl", 0u}}, "anzahl muss zwischen 1 und 1500 liegen"},
           {{{"mediaId", ID}, {"vonBild", 0u}, {"anzahl", 1501u}}, "anzahl muss zwischen 1 und 1500 liegen"},
           {{{"mediaId", ID}, {"vonBild", 0u}, {"anzahl", 1u}}, "Schärfe-Spur der Quelle ist noch nicht angelegt"}}) {
    const auto a = bef(args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.fehler, text) << args.dump();
  }
  EXPECT_FALSE(bef({{"mediaId", ID}, {"vonBild", -1}, {"anzahl", 1u}}).ok);
  fs::create_directories(ordner);
  auto p = sq::spur_anlegen(ordner, ID, "/q", 1, 1, 518, 294, 1600);
  p.bloecke_fertig[0] = true;
  sq::steckbrief_schreiben(sq::pfade(ordner, ID).steckbrief, p);
  for (std::uint32_t anzahl : {1u, 1500u}) {
    const auto a = bef({{"mediaId", ID}, {"vonBild", 100u}, {"anzahl", anzahl}});
    ASSERT_TRUE(a.ok) << a.fehler;
    const auto& bytes = std::get<vesk::Bytes>(a.wert);
    ASSERT_EQ(bytes.size(), std::size_t(anzahl) * 130 * 74);
    // Frames 100–149 come from the (sparse, zero) plane; later frames are not computed: 255.
    EXPECT_EQ(bytes.front(), 0);
    EXPECT_EQ(bytes.back(), anzahl == 1 ? 0 : 255);
  }
}

}  // namespace
