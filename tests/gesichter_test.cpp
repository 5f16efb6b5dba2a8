// Faces: decoding the detector's strides, overlap suppression and the final choice, the crop
// geometry and read sizes, the face file, the stand-in detector through ONNX Runtime, and the
// command end to end through vesk-befehl.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include <nlohmann/json.hpp>

#include "gesichter/gesichter.hpp"
#include "hilfen/fehler.hpp"
#include "hilfen/paar.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"

namespace {

using testhilfe::ereignisse;
using testhilfe::fehler_von;
namespace fs = std::filesystem;
namespace gesichter = vesk::gesichter;
using gesichter::Gesicht;
const std::string ID = "0a1b2c3d-0000-4000-8000-00000000fac3";


gesichter::StufenAusgabe stufe(std::uint32_t s) {
  const std::size_t n = (640 / s) * (640 / s);
  return {s, std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f), std::vector<float>(4 * n, 0.0f)};
}

TEST(Gesichter, DekodierenNachPunktzahl) {
  auto s8 = stufe(8);
  auto s16 = stufe(16);
  // Stride 16, row 3, column 5: centre offset (0.5, 0.25) cells, size (2, 1) strides.
  const std::size_t i = 3 * 40 + 5;
  s16.cls[i] = 0.81f;
  s16.obj[i] = 0.5f;  // sqrt(0.405) = 0.636
  s16.bbox[4 * i] = 0.5f;
  s16.bbox[4 * i + 1] = 0.25f;
  s16.bbox[4 * i + 2] = std::log(2.0f);
  s16.cls[7] = 0.5f;  // sqrt(0.35) = 0.59: below the threshold
  s16.obj[7] = 0.7f;
  s8.cls[0] = 1.2f;  // clamped to 1, obj clamped to 0: score 0
  s8.obj[0] = -0.1f;
  s8.cls[1] = 1.0f;  // a full score at cell 1 of stride 8
  s8.obj[1] = 1.0f;
  const std::array<gesichter::StufenAusgabe, 2> stufen{s8, s16};
  const auto k = gesichter::dekodieren(stufen);
  ASSERT_EQ(k.size(), 2u);
  EXPECT_EQ(k[0], (Gesicht{8 - 4, 0 - 4, 8 + 4, 0 + 4, 1.0f}));  // collected in stride order
  const float mx = 5.5f * 16, my = 3.25f * 16;
  EXPECT_NEAR(k[1][0], mx - 16, 1e-4);
  EXPECT_NEAR(k[1][1], my - 8, 1e-4);
  EXPECT_NEAR(k[1][2], mx + 16, 1e-4);
  EXPECT_NEAR(k[1][3], my + 8, 1e-4);
  EXPECT_NEAR(k[1][4], std::sqrt(0.405f), 1e-6);
  // A box list too short for a cell leaves that cell out.
  auto kurz = stufe(32);
  kurz.cls[399] = kurz.obj[399] = 1;
  kurz.bbox.resize(4 * 399 + 3);
  EXPECT_TRUE(gesichter::dekodieren(std::span(&kurz, 1)).empty());
}

TEST(Gesichter, UeberlappungUndAuswahl) {
  // IoU 0.31 drops the weaker one, 0.30 keeps both; the higher score goes first.
  EXPECT_EQ(gesichter::nms({{0, 0, 100, 31, 0.8f}, {0, 0, 100, 100, 0.9f}}),
            (std::vector<Gesicht>{{0, 0, 100, 100, 0.9f}}));
  EXPECT_EQ(gesichter::nms({{0, 0, 100, 30, 0.8f}, {0, 0, 100, 100, 0.9f}}),
            (std::vector<Gesicht>{{0, 0, 100, 100, 0.9f}, {0, 0, 100, 30, 0.8f}}));
  // Equal scores keep their order; empty boxes never suppress.
  EXPECT_EQ(gesichter::nms({{5, 5, 5, 5, 0.7f}, {0, 0, 10, 10, 0.7f}, {300, 0, 310, 10, 0.7f}}).size(), 3u);
  // Heights 0.3, 0.12, 0.09: the last is below a third of the tallest.
  const auto h = gesichter::sichten({{0, 0.5f, 0.1f, 0.62f, 0.9f}, {0, 0, 0.1f, 0.3f, 0.7f}, {0, 0, 0.1f, 0.09f, 0.99f}});
  EXPECT_EQ(h, (std::vector<Gesicht>{{0, 0, 0.1f, 0.3f, 0.7f}, {0, 0.5f, 0.1f, 0.62f, 0.9f}}));
  // Six equally tall faces in score order: the first four.
  std::vector<Gesicht> sechs;
  for (int i = 0; i < 6; ++i) sechs.push_back({0.1f * i, 0, 0.1f * i + 0.05f, 0.2f, 0.95f - 0.05f * i});
  const auto vier = gesichter::sichten(sechs);
  ASSERT_EQ(vier.size(), 4u);
  EXPECT_FLOAT_EQ(vier[3][4], 0.8f);
  // A candidate that lies left of the crop collapses after clamping and is dropped.
  gesichter::Ausschnitt a;
  a.W = 100, a.H = 100, a.cx = 0, a.cy = 0, a.f = 1;
  const auto weg = gesichter::im_bild({-30, 10, -10, 20, 0.9f}, a);
  EXPECT_EQ(weg[0], 0.0f);
  EXPECT_EQ(weg[2], 0.0f);
  EXPECT_TRUE(gesichter::sichten({weg}).empty());
  EXPECT_EQ(gesichter::runden({0.123449f, 0.5f, 0.99996f, 0.25f, 0.876f}), (Gesicht{0.1234f, 0.5f, 1.0f, 0.25f, 0.88f}));
}

TEST(Gesichter, AusschnittUndLesegroesse) {
  struct Fall {
    vesk::rahmen::Kasten kasten;
    std::uint32_t W, H;
    std::uint32_t cx, cy, cw, ch, rw, rh;
    float f;
  } faelle[] = {
      {{0, 0, 1, 1}, 1920, 1080, 0, 0, 1920, 1080, 640, 360, 640.0f / 1920},  // widening clamped at the edges
      {{0.5f, 0.5f, 0.6f, 0.65f}, 1000, 1000, 490, 485, 120, 180, 240, 360, 2.0f},  // enlarged at most twice
      {{0.9f, 0.2f, 1.0f, 0.4f}, 1000, 1000, 890, 180, 110, 240, 220, 480, 2.0f},
      {{1.0f, 1.0f, 1.0f, 1.0f}, 100, 100, 99, 99, 1, 1, 2, 2, 2.0f},           // a point at the corner
      {{0.1f, 0.1f, 0.9f, 0.9f}, 1000, 1000, 20, 20, 960, 960, 640, 640, 640.0f / 960},
  };
  for (const auto& f : faelle) {
    const auto a = gesichter::ausschnitt(f.kasten, f.W, f.H);
    EXPECT_EQ((std::array<std::uint32_t, 6>{a.cx, a.cy, a.cw, a.ch, a.rw, a.rh}),
              (std::array<std::uint32_t, 6>{f.cx, f.cy, f.cw, f.ch, f.rw, f.rh}))
        << f.kasten[0] << " " << f.W;
    EXPECT_FLOAT_EQ(a.f, f.f);
  }
  using M = std::pair<std::uint32_t, std::uint32_t>;
  EXPECT_EQ(gesichter::lese_masse(1280, 720), (M{1280, 720}));
  EXPECT_EQ(gesichter::lese_masse(3840, 2160), (M{1920, 1080}));
  EXPECT_EQ(gesichter::lese_masse(1081, 1921), (M{1080, 1920}));
  EXPECT_EQ(gesichter::lese_masse(641, 361), (M{640, 360}));
}

TEST(Gesichter, EingabeEbenen) {
  // A 4 × 2 frame: the crop of its right half, enlarged twice, lands top-left in B, G, R planes.
  std::vector<std::uint8_t> bild(4 * 2 * 3, 0);
  for (int p = 0; p < 8; ++p) {
    bild[3 * p] = 200;       // R
    bild[3 * p + 1] = 100;   // G
    bild[3 * p + 2] = 10;    // B
  }
  gesichter::Ausschnitt a;
  a.W = 4, a.H = 2, a.cx = 2, a.cy = 0, a.cw = 2, a.ch = 2, a.f = 2, a.rw = 4, a.rh = 4;
  std::vector<float> e(7, 1.0f);
  gesichter::eingabe_fuellen(bild, a, e);
  ASSERT_EQ(e.size(), 3u * 640 * 640);
  const std::size_t ebene = 640 * 640;
  EXPECT_EQ(e[0], 10.0f);
  EXPECT_EQ(e[ebene + 3 * 640 + 3], 100.0f);
  EXPECT_EQ(e[2 * ebene + 640 + 2], 200.0f);
  EXPECT_EQ(e[4], 0.0f);           // right of the crop
  EXPECT_EQ(e[4 * 640], 0.0f);     // below it
  a.cx = 3;
  EXPECT_EQ(fehler_von([&] { gesichter::eingabe_fuellen(bild, a, e); }), "Bildpuffer");
}

TEST(Gesichter, StandInDetektor) {
  auto netz = gesichter::YuNet::oeffnen(fs::path(VESK_TESTMODELLE) / "yunet-2023mar.onnx");
  std::vector<float> e(3 * 640 * 640, 90.0f);
  // A yellow 60 × 40 square at (200, 100) on grey: B low, G and R high.
  for (int y = 100; y < 140; ++y)
    for (int x = 200; x < 260; ++x) {
      e[y * 640 + x] = 0;
      e[640 * 640 + y * 640 + x] = 255;
      e[2 * 640 * 640 + y * 640 + x] = 255;
    }
  const auto k = netz.finden(e);
  ASSERT_EQ(k.size(), 3u);  // one per stride
  for (const auto& g : k) {
    EXPECT_NEAR(g[0], 200, 1e-3);
    EXPECT_NEAR(g[1], 100, 1e-3);
    EXPECT_NEAR(g[2], 260, 1e-3);
    EXPECT_NEAR(g[3], 140, 1e-3);
    EXPECT_NEAR(g[4], 0.9f, 1e-6);
  }
  EXPECT_EQ(gesichter::nms(k).size(), 1u);
  std::fill(e.begin(), e.end(), 90.0f);
  EXPECT_TRUE(netz.finden(e).empty());
  EXPECT_EQ(fehler_von([] { gesichter::YuNet::oeffnen("/gibt/es/nicht.onnx"); }).rfind("Gesichter-Modell öffnen: ", 0), 0u);
}

std::string text_von(const fs::path& p) {
  std::ifstream e(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(e)), {});
}

TEST(Gesichter, DateiLebenslauf) {
  testhilfe::TempOrdner t;
  const auto& o = t.pfad();
  auto d = gesichter::aktuell(o, ID, "/v/a.mp4", 188);
  EXPECT_EQ(d.quelle_breite, 0u);
  EXPECT_EQ(d.gesichter.size(), 188u);
  EXPECT_FALSE(fs::exists(gesichter::datei_pfad(o, ID)));
  d = gesichter::block_eintragen(o, ID, "/v/a.mp4", 188, 1, {{{0.12344f, 0.2f, 0.3f, 0.4f, 0.876f}}, {}});
  EXPECT_EQ(d.gesichter[150], (std::vector<Gesicht>{{0.1234f, 0.2f, 0.3f, 0.4f, 0.88f}}));
  const std::string text = text_von(gesichter::datei_pfad(o, ID));
  EXPECT_EQ(text.rfind(R"({"version":1,"media_id":")" + ID + R"(","quelle_pfad":"/v/a.mp4","fps":15,"bilder":188,)"
                       R"("block_bilder":150,"bloecke_fertig":[false,true],"gesichter":[[],)", 0), 0u);
  EXPECT_NE(text.find(R"([],[[0.1234,0.2,0.3,0.4,0.88]],[],)"), std::string::npos);
  const std::string schluss = R"([],[]],"quelle_breite":0,"quelle_hoehe":0})";
  EXPECT_EQ(text.substr(text.size() - schluss.size()), schluss);
  // Without the size keys the file still reads, with 0, and stays valid.
  std::string ohne = text.substr(0, text.find(",\"quelle_breite\"")) + "}";
  std::ofstream(gesichter::datei_pfad(o, ID), std::ios::binary) << ohne;
  EXPECT_EQ(gesichter::aktuell(o, ID, "/v/a.mp4", 188).bloecke_fertig, (std::vector<bool>{false, true}));
  // A stored size is kept.
  std::ofstream(gesichter::datei_pfad(o, ID), std::ios::binary)
      << ohne.substr(0, ohne.size() - 1) + R"(,"quelle_breite":1920,"quelle_hoehe":1080})";
  EXPECT_EQ(gesichter::aktuell(o, ID, "/v/a.mp4", 188).quelle_breite, 1920u);
  // Another path: fresh.
  EXPECT_EQ(gesichter::aktuell(o, ID, "/v/b.mp4", 188).bloecke_fertig, (std::vector<bool>{false, false}));
  EXPECT_EQ(fehler_von([&] { gesichter::block_eintragen(o, ID, "/v/a.mp4", 188, 2, {}); }),
            "Block 2 liegt hinter dem Ende der Quelle");
}

TEST(Gesichter, OhnePersonKeinGesicht) {
  auto netz = gesichter::YuNet::oeffnen(fs::path(VESK_TESTMODELLE) / "yunet-2023mar.onnx");
  const auto video = testhilfe::paar_video(3.0);
  // Boxes only for frames 0..9; frame 5 has none.
  std::vector<std::optional<vesk::rahmen::Kasten>> rahmen(10, vesk::rahmen::Kasten{0, 0, 1, 1});
  rahmen[5] = std::nullopt;
  const auto listen = gesichter::block_rechnen(video.string(), 640, 360, 45, 0, rahmen, netz);
  ASSERT_EQ(listen.size(), 45u);
  for (std::size_t i = 0; i < listen.size(); ++i) EXPECT_EQ(listen[i].size(), (i < 10 && i != 5) ? 1u : 0u) << i;
}

TEST(Gesichter, BefehlEndeZuEnde) {
  testhilfe::TempOrdner t;
  const fs::path modelle = t.pfad() / "d" / "de.tarvelo.plenvik" / "modelle";
  fs::create_directories(modelle / "birefnet-lite.mlmodelc");
  fs::copy_file(fs::path(VESK_TESTMODELLE) / "personen.onnx", modelle / "birefnet-lite.mlmodelc" / "model.onnx");
  fs::copy_file(fs::path(VESK_TESTMODELLE) / "yunet-2023mar.onnx", modelle / "yunet-2023mar.onnx");
  const std::map<std::string, std::string> env{{"XDG_DATA_HOME", (t.pfad() / "d").string()},
                                               {"XDG_CONFIG_HOME", (t.pfad() / "k").string()},
                                               {"VESK_MODELL_HOST", "https://127.0.0.1:9"},
                                               {"VESK_MODELL_MINDEST", "1000"}};
  const auto video = testhilfe::paar_video(12.0);
  const nlohmann::json args = {{"mediaId", ID}, {"quellePfad", video.string()}, {"breite", 640}, {"hoehe", 360},
                               {"bereiche", {{{"von", 0}, {"bis", 12}}}}};
  auto lauf = testhilfe::starten({testhilfe::bin("vesk-befehl"), "gesichter_bereitstellen", args.dump()}, env);
  ASSERT_EQ(lauf.status, 0) << lauf.aus << lauf.err;
  const auto antwort = nlohmann::json::parse(lauf.aus)["ok"];
  EXPECT_EQ(antwort["bloecke_fertig"], nlohmann::json({true, true}));
  EXPECT_EQ(antwort["quelle_breite"], 0);
  ASSERT_EQ(antwort["gesichter"].size(), 180u);
  for (std::size_t i = 0; i < 180; ++i) {
    const auto& liste = antwort["gesichter"][i];
    ASSERT_EQ(liste.size(), 1u) << i;
    const auto w = testhilfe::paar_gesicht(i / 15.0);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(liste[0][k].get<double>(), w[k], 0.05) << "Bild " << i << " Wert " << k;
    EXPECT_EQ(liste[0][4].get<double>(), 0.9);
  }
  const auto fort = ereignisse(lauf.err, "gesichter-fortschritt");
  ASSERT_EQ(fort.size(), 3u);
  EXPECT_EQ(fort[0].dump(), R"({"fertig":0,"gesamt":2,"media_id":")" + ID + "\"}");
  EXPECT_FALSE(ereignisse(lauf.err, "rahmen-fortschritt").empty());
  EXPECT_NE(lauf.err.find("[gesichter] Block 0: 150 Bilder in "), std::string::npos);
  // Everything stored: nothing is computed again, no event of either kind.
  lauf = testhilfe::starten({testhilfe::bin("vesk-befehl"), "gesichter_bereitstellen", args.dump()}, env);
  ASSERT_EQ(lauf.status, 0) << lauf.err;
  EXPECT_EQ(nlohmann::json::parse(lauf.aus)["ok"], antwort);
  EXPECT_TRUE(ereignisse(lauf.err, "gesichter-fortschritt").empty());
  EXPECT_TRUE(ereignisse(lauf.err, "rahmen-fortschritt").empty());
  // Empty ranges on another source: the fresh file is answered and nothing is written.
  const auto anderes = testhilfe::paar_video(3.0);
  auto leer = args;
  leer["mediaId"] = "0a1b2c3d-0000-4000-8000-00000000fac4";
  leer["quellePfad"] = anderes.string();
  leer["bereiche"] = nlohmann::json::array();
  lauf = testhilfe::starten({testhilfe::bin("vesk-befehl"), "gesichter_bereitstellen", leer.dump()}, env);
  ASSERT_EQ(lauf.status, 0) << lauf.err;
  const auto frisch = nlohmann::json::parse(lauf.aus)["ok"];
  EXPECT_EQ(frisch["bloecke_fertig"], nlohmann::json({false}));
  EXPECT_EQ(frisch["gesichter"].size(), 45u);
  EXPECT_TRUE(ereignisse(lauf.err, "gesichter-fortschritt").empty());
  EXPECT_FALSE(fs::exists(t.pfad() / "d" / "de.tarvelo.plenvik" / "quellen" / "0a1b2c3d-0000-4000-8000-00000000fac4.gesichter.json"));
}

}  // namespace
