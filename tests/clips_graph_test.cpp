#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include <nlohmann/json.hpp>

#include "auftrag/auftrag.hpp"
#include "auftrag/stufen.hpp"
#include "befehle/stufen.hpp"
#include "clips/args.hpp"
#include "clips/erzeugen.hpp"
#include "clips/graphdatei.hpp"
#include "clips/quelle_info.hpp"
#include "clips/vorpruefung.hpp"
#include "hilfen/fixturen.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"

namespace {

namespace fs = std::filesystem;
using vesk::auftrag::ClipAuftrag;
using vesk::auftrag::FolgeTeil;
using vesk::clips::GraphDatei;

std::string lesen(const fs::path& p) {
  std::ifstream ein(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(ein), {}};
}

std::vector<std::string> dateien_in(const fs::path& ordner) {
  std::vector<std::string> namen;
  for (const auto& e : fs::directory_iterator(ordner)) namen.push_back(e.path().filename().string());
  std::sort(namen.begin(), namen.end());
  return namen;
}

TEST(GraphDatei, GraphGehtInEineDateiNebenDemClip) {
  testhilfe::TempOrdner ordner;
  const fs::path clip = ordner.pfad() / "m.mp4";
  std::vector<std::string> args = {"-i", "q.mp4", "-filter_complex", "[0:v]scale=2:2[vout]", "-map", "[vout]", "o.mp4"};
  {
    const GraphDatei graph(args, clip);
    ASSERT_TRUE(graph.pfad());
    EXPECT_EQ(graph.pfad()->parent_path(), ordner.pfad());
    EXPECT_EQ(graph.pfad()->filename().string().rfind("m.teil-", 0), 0u);
    EXPECT_EQ(graph.pfad()->extension(), ".graph");
    EXPECT_EQ(lesen(*graph.pfad()), "[0:v]scale=2:2[vout]");
    EXPECT_EQ(args, (std::vector<std::string>{"-i", "q.mp4", "-filter_complex_script", "file:" + graph.pfad()->string(),
                                              "-map", "[vout]", "o.mp4"}));
  }
  EXPECT_TRUE(dateien_in(ordner.pfad()).empty());

  // A list without a graph stays as it is; no file.
  std::vector<std::string> ohne = {"-i", "q.mp4", "-vf", "scale=2:2", "o.mp4"};
  const auto vorher = ohne;
  const GraphDatei keine(ohne, clip);
  EXPECT_FALSE(keine.pfad());
  EXPECT_EQ(ohne, vorher);
  EXPECT_TRUE(dateien_in(ordner.pfad()).empty());

  // A folder that cannot be written names the step.
  try {
    std::vector<std::string> a = {"-filter_complex", "x"};
    GraphDatei(a, ordner.pfad() / "fehlt" / "m.mp4");
    ADD_FAILURE() << "kein Fehler";
  } catch (const vesk::Fehler& e) {
    EXPECT_EQ(std::string(e.what()), "Filtergraph schreiben: No such file or directory");
  }
}

// Long jobs whose filter graph is longer than one command-line argument may be (128 KiB): each
// renders end to end to a file that decodes without an error, at a small frame size.
constexpr std::size_t ARGUMENT_GRENZE = 128 * 1024;

struct LangerFall {
  const char* name;
  testhilfe::FigurenVideo quelle;
  std::function<void(ClipAuftrag&)> auftrag;
  std::optional<double> dauer;  // seconds of clip
  bool ton;
};

ClipAuftrag grund(const fs::path& quelle) {
  ClipAuftrag a;
  a.mark_id = "0c4e7a12-5b3d-4f6e-9a1b-2c3d4e5f6a7b";
  a.quelle_pfad = quelle.string();
  return a;
}

// A ten-minute clip with a following camera: a key point every 0.2 s.
void kamera_zehn_minuten(ClipAuftrag& a) {
  a.start = 0;
  a.end = 600;
  std::vector<vesk::auftrag::ZoomPunkt> punkte;
  for (int k = 0; k <= 3000; ++k) {
    const double t = k * 0.2;
    punkte.push_back({t, 1.5 + 0.5 * std::sin(t / 7), 0.5 + 0.2 * std::sin(t / 3), 0.5 + 0.1 * std::cos(t / 5)});
  }
  a.zoom = punkte;
}

// 400 hard-cut parts of 0.3 s from all over the source, with its own sound.
void vierhundert_teile(ClipAuftrag& a) {
  a.original_ton = true;
  std::vector<FolgeTeil> teile;
  for (int k = 0; k < 400; ++k) {
    FolgeTeil t;
    t.von = std::fmod(k * 7.3, 55.0);
    t.bis = t.von + 0.3;
    teile.push_back(t);
  }
  a.folge = teile;
  a.start = teile.front().von;
  a.end = teile.back().bis;
}

// 48 parts of 0.5 s, each blurred with another strength than its neighbour: 48 runs, each with a
// depth-of-field chain of its own.
void achtundvierzig_unscharf(ClipAuftrag& a, const fs::path& spur) {
  std::vector<FolgeTeil> teile;
  for (int k = 0; k < 48; ++k) {
    FolgeTeil t;
    t.von = 0.5 * k;
    t.bis = t.von + 0.5;
    t.hintergrund = k % 2 ? 12.0 : 6.0;
    teile.push_back(t);
  }
  a.folge = teile;
  a.start = 0;
  a.end = 24;
  vesk::auftrag::BlendeAuftrag b;
  b.spur_pfad = spur.string();
  b.breite = 16;
  b.hoehe = 9;
  b.fps = 15;  // the rate focus tracks are made at
  b.staerke_px = 8;
  b.maske = vesk::auftrag::MaskeStufe::schnell;
  a.blende = b;
  // A focus track of a near and a far half, long enough for every part.
  std::string ebene(16 * 9, static_cast<char>(40));
  std::fill(ebene.begin(), ebene.begin() + 8 * 9, static_cast<char>(220));
  std::ofstream aus(spur, std::ios::binary);
  for (int i = 0; i < 15 * 26; ++i) aus << ebene;
}

// The stages of this build with a mask stage that gives nothing: the depth of field then works
// from the focus track alone (as after a failed mask stage), and no model runs.
vesk::auftrag::Stufen ohne_masken() {
  auto s = vesk::befehle::eingebaute_stufen();
  s.masken_laeufe = [](const vesk::auftrag::StufenKontext&) -> vesk::auftrag::MaskenLaeufe {
    throw vesk::Fehler("im Test ohne Masken");
  };
  return s;
}

TEST(LangerGraph, RendertBisZumEnde) {
  testhilfe::TestApp t;
  const fs::path spur = t.app.daten_ordner / "clips" / "spur.y";
  fs::create_directories(spur.parent_path());
  const std::vector<LangerFall> faelle = {
      {"Kamera 10 min", {.breite = 160, .hoehe = 90, .fps = "5", .sekunden = 602, .ton = false}, kamera_zehn_minuten,
       600, false},
      {"400 Teile mit Ton", {.breite = 160, .hoehe = 90, .fps = "10", .sekunden = 60}, vierhundert_teile, 120, true},
      {"48 unscharfe Teile", {.breite = 160, .hoehe = 90, .fps = "10", .sekunden = 26, .ton = false},
       [&](ClipAuftrag& a) { achtundvierzig_unscharf(a, spur); }, 24, false},
  };
  const auto stufen = ohne_masken();
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    ClipAuftrag a = grund(testhilfe::figuren_video(f.quelle));
    f.auftrag(a);
    const auto info = vesk::clips::quelle_info(t.app, a.quelle_pfad);
    const auto args = vesk::clips::args_bauen(vesk::clips::fuer_ffmpeg(a), "x.mp4", "libx264", info, vesk::clips::Clip{});
    const auto graph = std::find(args.begin(), args.end(), "-filter_complex");
    ASSERT_NE(graph, args.end());
    std::printf("%s: Graph %zu Bytes\n", f.name, (graph + 1)->size());
    if (std::string(f.name) != "48 unscharfe Teile") {
      EXPECT_GT((graph + 1)->size(), ARGUMENT_GRENZE);
    }

    const auto anfang = std::chrono::steady_clock::now();
    const auto r = vesk::clips::clip_erzeugen_mit(t.app, a, {vesk::clips::ENCODER_SOFTWARE, &stufen});
    std::printf("%s: %.1f s\n", f.name,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - anfang).count());
    if (f.dauer) {
      EXPECT_NEAR(r.dauer, *f.dauer, 0.3);
    }
    EXPECT_GT(r.dauer, 0);
    EXPECT_EQ(r.breite, 160u);
    const auto probe = testhilfe::starten({testhilfe::bin("ffprobe"), "-v", "error", "-show_entries",
                                           "stream=codec_type", "-of", "csv=p=0", r.pfad});
    EXPECT_EQ(probe.aus, f.ton ? "video\naudio\n" : "video\n");
    const auto pruefung = testhilfe::starten({testhilfe::bin("ffmpeg"), "-v", "error", "-i", r.pfad, "-f", "null", "-"});
    EXPECT_EQ(pruefung.status, 0);
    EXPECT_EQ(pruefung.err, "");
    // Nothing of the render is left beside the clip.
    for (const auto& name : dateien_in(t.app.daten_ordner / "clips"))
      EXPECT_EQ(name.find(".teil-"), std::string::npos) << name;
  }
}

}  // namespace
