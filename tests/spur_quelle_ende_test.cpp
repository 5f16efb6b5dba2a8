// The source track end to end with the stand-in models and real ffmpeg: a job started at 15 s on a
// 3-block source computes blocks 1, 2, 0; every quarter frame is the quarter map of its full frame;
// a second start reuses everything; then `vesk-befehl` cuts a clip track from the finished track
// without computing anything, and a depth-of-field render uses that track.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "blende/modelldateien.hpp"
#include "personen/personen.hpp"
#include "hilfen/fixturen.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"
#include "spur_quelle/bereich.hpp"
#include "spur_quelle/block.hpp"
#include "spur_quelle/job.hpp"

namespace {

namespace fs = std::filesystem;
namespace sq = vesk::spur_quelle;
using ojson = nlohmann::ordered_json;

const std::string ID = "0a1b2c3d-0000-4000-8000-0000000000f1";
const std::string MARK = "0a1b2c3d-0000-4000-8000-0000000000f2";

struct Umgebungswert {
  Umgebungswert(const char* name, const char* wert) : name(name) { setenv(name, wert, 1); }
  ~Umgebungswert() { unsetenv(name); }
  const char* name;
};

std::string inhalt(const fs::path& p) {
  std::ifstream ein(p, std::ios::binary);
  std::stringstream s;
  s << ein.rdbuf();
  return s.str();
}

bool bis(const std::function<bool()>& b, int sekunden) {
  for (int i = 0; i < sekunden * 20; ++i) {
    if (b()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return b();
}

TEST(SpurEnde, HintergrundJobSchnittUndRender) {
  testhilfe::TestApp t;
  const fs::path modelle = t.app.daten_ordner / "modelle";
  fs::create_directories(modelle / "birefnet-lite.mlmodelc");
  fs::copy_file(fs::path(VESK_TESTMODELLE) / "personen.onnx", modelle / "birefnet-lite.mlmodelc" / "model.onnx");
  fs::copy_file(fs::path(VESK_TESTMODELLE) / "tiefe_dynamisch.onnx", modelle / "depth-anything-v2-small.onnx");
  const std::map<std::string, std::string> env = {{"VESK_MODELL_MINDEST", "10"},
                                                  {"VESK_MODELL_HOST", "https://127.0.0.1:9"},
                                                  {"VESK_MODELL_HUB", "https://127.0.0.1:9"},
                                                  {"PLENVIK_KANTE", "48"}};
  std::vector<std::unique_ptr<Umgebungswert>> gesetzt;
  for (const auto& [n, w] : env) gesetzt.push_back(std::make_unique<Umgebungswert>(n.c_str(), w.c_str()));
  vesk::personen::personen_vergessen();
  const auto video = testhilfe::figuren_video({160, 90, "15", 20.1, false});

  const auto stand = sq::spur_quelle_starten(t.app, ID, video.string(), 160, 90, 15.0);
  EXPECT_TRUE(stand.laeuft);
  const std::uint32_t bilder = stand.bilder;  // the container's duration: 302 or 303 frames
  EXPECT_GE(bilder, 302u);
  EXPECT_LE(bilder, 303u);
  auto staende = [&] { return t.sender.namens("spur-quelle-fortschritt"); };
  ASSERT_TRUE(bis([&] { return !staende().empty() && !staende().back().nutzlast["laeuft"].get<bool>(); }, 240));
  // The block order from the priority: each event adds one done block.
  std::vector<int> folge;
  std::vector<bool> vorher(3, false);
  for (const auto& e : staende()) {
    const auto f = e.nutzlast["bloecke_fertig"].get<std::vector<bool>>();
    for (int b = 0; b < 3; ++b)
      if (f[b] && !vorher[b]) folge.push_back(b);
    vorher = f;
  }
  EXPECT_EQ(folge, (std::vector<int>{1, 2, 0}));
  const auto ende = staende().back().nutzlast;
  EXPECT_EQ(ende["fehler"], nullptr);
  EXPECT_EQ(ende["beschleuniger"], "CPU");
  const std::uint32_t b = ende["breite"], h = ende["hoehe"], kb = ende["klein_breite"], kh = ende["klein_hoehe"];
  EXPECT_EQ(b, 48u);
  const auto pf = sq::pfade(t.app.daten_ordner / "quellen", ID);
  const std::string voll = inhalt(pf.spur), klein = inhalt(pf.klein);
  ASSERT_EQ(voll.size(), std::size_t(bilder) * b * h);
  for (std::size_t f = 0; f < bilder; ++f) {
    const auto k = sq::klein_bild({reinterpret_cast<const std::uint8_t*>(voll.data()) + f * b * h, b * h}, b, h);
    ASSERT_EQ(std::string(k.begin(), k.end()), klein.substr(f * kb * kh, kb * kh)) << "Bild " << f;
  }
  // The framing file got the boxes of the red figure.
  const auto rahmen = vesk::rahmen::lesen(vesk::rahmen::datei_pfad(t.app.daten_ordner / "quellen", ID));
  ASSERT_TRUE(rahmen);
  EXPECT_EQ(rahmen->bloecke_fertig, std::vector<bool>(3, true));

  // A second start re-uses the finished track: no block, planes untouched, a final event at once.
  const auto zeit = fs::last_write_time(pf.spur);
  const std::size_t n = staende().size();
  const auto wieder = sq::spur_quelle_starten(t.app, ID, video.string(), 160, 90, 0.0);
  EXPECT_TRUE(wieder.laeuft);
  EXPECT_EQ(wieder.bloecke_fertig, std::vector<bool>(3, true));
  ASSERT_TRUE(bis([&] { return staende().size() == n + 1; }, 60));
  EXPECT_FALSE(staende().back().nutzlast["laeuft"].get<bool>());
  EXPECT_EQ(fs::last_write_time(pf.spur), zeit);
  EXPECT_EQ(inhalt(pf.spur), voll);

  // A range recompute with a focus hint on the figure: the span measured at frame 130 holds over
  // 100–180, which keeps no doubts and stores the hint; the quarter plane still matches.
  const auto r = sq::spur_bereich_nachrechnen(t.app, ID, 100, 180, sq::Hinweis{130, 0.3f, 0.5f});
  EXPECT_EQ(r.lauf.zweifel_nachher, 0u);
  EXPECT_EQ(r.lauf.beschleuniger, "CPU");
  const auto fort = t.sender.namens("spur-bereich-fortschritt");
  ASSERT_FALSE(fort.empty());
  EXPECT_EQ(fort.back().nutzlast.dump(),
            R"({"media_id":")" + ID + R"(","von_bild":100,"bis_bild":180,"bild":81,"gesamt":81,"text":"fertig"})");
  const auto nach = *sq::steckbrief_lesen(pf.steckbrief);
  ASSERT_EQ(nach.hinweise.size(), 1u);
  EXPECT_EQ(nach.hinweise[0].von_bild, 100u);
  EXPECT_EQ(nach.hinweise[0].bis_bild, 180u);
  for (const auto& z : nach.zweifel) EXPECT_TRUE(z.bis_bild < 100 || z.von_bild > 180) << z.von_bild;
  const std::string voll2 = inhalt(pf.spur), klein2 = inhalt(pf.klein);
  EXPECT_EQ(voll2.substr(0, 100 * b * h), voll.substr(0, 100 * b * h));
  for (std::size_t f = 100; f <= 180; ++f) {
    const auto k = sq::klein_bild({reinterpret_cast<const std::uint8_t*>(voll2.data()) + f * b * h, b * h}, b, h);
    ASSERT_EQ(std::string(k.begin(), k.end()), klein2.substr(f * kb * kh, kb * kh)) << "Bild " << f;
  }
  EXPECT_EQ(t.sender.namens("spur-quelle-fortschritt").back().nutzlast["hinweise"].size(), 1u);

  // The clip track through the command-line harness: nothing to wait for, nothing computed.
  std::map<std::string, std::string> kind_env = env;
  kind_env["XDG_DATA_HOME"] = t.app.daten_ordner.parent_path().string();
  kind_env["XDG_CONFIG_HOME"] = t.app.konfig_ordner.parent_path().string();
  const ojson stuecke = ojson::parse(R"([{"von":2,"bis":4},{"von":10,"bis":11,"tempo":0.5}])");
  const auto schnitt = testhilfe::starten(
      {testhilfe::bin("vesk-befehl"), "spur_clip_bereitstellen",
       ojson{{"mediaId", ID}, {"markId", MARK}, {"stuecke", stuecke}}.dump()},
      kind_env);
  ASSERT_EQ(schnitt.status, 0) << schnitt.aus << schnitt.err;
  EXPECT_EQ(schnitt.err.find("spur-quelle-fortschritt"), std::string::npos) << schnitt.err;
  const auto clip = nlohmann::json::parse(schnitt.aus)["ok"];
  EXPECT_EQ(clip["bilder"], 30 + 30);
  const fs::path spur_pfad = clip["spur_pfad"].get<std::string>();
  ASSERT_EQ(fs::file_size(spur_pfad), 60u * b * h);
  // Clip frame 0 is source frame 30.
  EXPECT_EQ(inhalt(spur_pfad).substr(0, b * h), voll.substr(30 * b * h, b * h));

  // A depth-of-field render with that track: the track is used as it is; no depth model runs.
  const ojson auftrag = {{"mark_id", MARK}, {"media_id", ID}, {"quelle_pfad", video.string()}, {"start", 2},
                         {"end", 4}, {"original_ton", false}, {"musik_lautstaerke", 1},
                         {"blende", {{"spur_pfad", spur_pfad.string()}, {"breite", b}, {"hoehe", h}, {"fps", 15},
                                     {"staerke_px", 6}, {"maske", "schnell"}}}};
  const auto render = testhilfe::starten({testhilfe::bin("vesk-befehl"), "clip_erzeugen", ojson{{"auftrag", auftrag}}.dump()},
                                         kind_env);
  ASSERT_EQ(render.status, 0) << render.aus << render.err;
  EXPECT_EQ(render.err.find("[blende]"), std::string::npos) << render.err;
  EXPECT_EQ(render.err.find("spur-quelle"), std::string::npos) << render.err;
  vesk::personen::personen_vergessen();
}

}  // namespace
