// The picture of crossfaded runs through a pipe, run by run: the clip must be the one the single
// filter graph gives (the same decoded frames, the same sound), and a failing run or encoder must
// end every ffmpeg with an error that names its step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "auftrag/auftrag.hpp"
#include "auftrag/zeitachse.hpp"
#include "clips/args.hpp"
#include "clips/ffmpeg_lauf.hpp"
#include "clips/pruefen.hpp"
#include "clips/quelle_info.hpp"
#include "clips/rohbild.hpp"
#include "clips/rohbild_lauf.hpp"
#include "hilfen/fixturen.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vesk::clips;
using vesk::auftrag::ClipAuftrag;
using vesk::auftrag::FolgeTeil;
using vesk::auftrag::QuelleInfo;
using vesk::auftrag::Uebergang;

const QuelleInfo FIGUREN{25.0, 320, 180, 8.0, true};

ClipAuftrag golden(const std::string& name) {
  std::ifstream ein(fs::path(VESK_QUELLBAUM) / "tests" / "daten" / "auftraege" / name);
  return vesk::lesen::Leser<ClipAuftrag>::lesen(nlohmann::json::parse(ein));
}

std::string framemd5(const fs::path& datei, const std::string& strom) {
  const auto lauf = testhilfe::starten({testhilfe::bin("ffmpeg"), "-v", "error", "-i", datei.string(), "-map",
                                        "0:" + strom, "-f", "framemd5", "-"});
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  return lauf.aus;
}

std::string farben(const fs::path& datei) {
  const auto lauf = testhilfe::starten({testhilfe::bin("ffprobe"), "-v", "error", "-select_streams", "v", "-show_entries",
                                        "stream=color_range,color_space,color_transfer,color_primaries,sample_aspect_ratio",
                                        "-of", "compact", datei.string()});
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  return lauf.aus;
}

// The figure clip with BT.709 colour tags in its stream.
fs::path getaggt(const fs::path& ordner) {
  const fs::path ziel = ordner / "getaggt.mp4";
  const auto lauf = testhilfe::starten(
      {testhilfe::bin("ffmpeg"), "-v", "error", "-i", testhilfe::figuren_video({.sekunden = 8.0}).string(), "-c", "copy",
       "-bsf:v", "h264_metadata=colour_primaries=1:transfer_characteristics=1:matrix_coefficients=1", ziel.string()});
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  return ziel;
}

void einzeln_rendern(const ClipAuftrag& auftrag, const QuelleInfo& quelle, const fs::path& ziel) {
  auto args = args_bauen(auftrag, ziel.string(), ENCODER_SOFTWARE, quelle, Clip{});
  args.insert(args.begin(), testhilfe::bin("ffmpeg"));
  const auto lauf = testhilfe::starten(args);
  ASSERT_EQ(lauf.status, 0) << lauf.err.substr(lauf.err.size() > 3000 ? lauf.err.size() - 3000 : 0);
}

std::array<std::string, 2> zwischen_in(const fs::path& ordner) {
  std::array<std::string, 2> pfade = {(ordner / "a.roh").string(), (ordner / "b.roh").string()};
  for (const auto& p : pfade) std::ofstream(p).flush();
  return pfade;
}

FfmpegLauf kodierer_lauf(const RohPlan& plan, const std::array<std::string, 2>& zwischen) {
  FfmpegLauf lauf{plan.kodierer, "m", "clip-fortschritt", 10, 0, 1, std::nullopt, {}};
  lauf.zufuhr = [&plan, zwischen](int fd) { rohbild_zufuehren(plan, zwischen, fd, testhilfe::bin("ffmpeg")); };
  return lauf;
}

// ffmpeg processes whose command line holds `text`.
int ffmpeg_mit(const std::string& text) {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream ein(e.path() / "cmdline", std::ios::binary);
    const std::string zeile((std::istreambuf_iterator<char>(ein)), std::istreambuf_iterator<char>());
    if (zeile.find("ffmpeg") != std::string::npos && zeile.find(text) != std::string::npos) ++n;
  }
  return n;
}

// Seven parts on the 8 s figure clip: runs of hard cuts joined by crossfades of the default
// length, one explicit long fade that reaches into the fade before it, and a slowed part.
ClipAuftrag sieben_teile() {
  ClipAuftrag a;
  a.mark_id = "4b2d6f80-1a3c-4e5f-8a7b-9c0d1e2f3a4b";
  a.original_ton = true;
  const auto teil = [](double von, double bis, Uebergang u, std::optional<double> blende = {}, double tempo = 1) {
    FolgeTeil t;
    t.von = von;
    t.bis = bis;
    t.uebergang = u;
    t.blende = blende;
    t.tempo = tempo;
    return t;
  };
  a.folge = std::vector<FolgeTeil>{teil(0.3, 1.5, Uebergang::hart),      teil(2.0, 2.9, Uebergang::hart),
                                   teil(1.0, 2.2, Uebergang::weich),     teil(5.0, 5.8, Uebergang::weich, 0.7),
                                   teil(3.1, 3.9, Uebergang::weich, {}, 0.5), teil(6.0, 7.9, Uebergang::hart),
                                   teil(4.0, 4.6, Uebergang::weich)};
  a.start = 0.3;
  a.end = 4.6;
  return a;
}

TEST(Rohbild, GleichtDemEinenGraphen) {
  testhilfe::TestApp t;
  const fs::path quelle = getaggt(t.ordner.pfad());
  const QuelleInfo info = quelle_info_mit(testhilfe::bin("ffprobe"), quelle.string());
  ASSERT_EQ(info.farbmatrix, "bt709");
  ClipAuftrag zoom = golden("folge-tempo-blende-zoom.json");
  zoom.musik_pfad.reset();  // music is read by the encoder in both forms; the picture is what differs
  zoom.musik_lage.reset();
  for (ClipAuftrag auftrag : {zoom, sieben_teile()}) {
    SCOPED_TRACE(auftrag.folge->size());
    auftrag.quelle_pfad = quelle.string();
    const fs::path ordner = t.ordner.pfad() / std::to_string(auftrag.folge->size());
    fs::create_directories(ordner);
    einzeln_rendern(auftrag, info, ordner / "graph.mp4");
    const auto zwischen = zwischen_in(ordner);
    const auto plan = rohplan(auftrag, (ordner / "rohr.mp4").string(), ENCODER_SOFTWARE, info, zwischen);
    ASSERT_TRUE(plan);
    ASSERT_GE(plan->kinder.size(), 3u);
    ffmpeg_laufen_mit(t.app, testhilfe::bin("ffmpeg"), kodierer_lauf(*plan, zwischen));
    EXPECT_EQ(framemd5(ordner / "rohr.mp4", "v"), framemd5(ordner / "graph.mp4", "v"));
    EXPECT_EQ(framemd5(ordner / "rohr.mp4", "a"), framemd5(ordner / "graph.mp4", "a"));
    EXPECT_EQ(farben(ordner / "rohr.mp4"), farben(ordner / "graph.mp4"));
  }
}

TEST(Rohbild, NurFuerUeberblendeteLaeufeOhneTiefe) {
  ClipAuftrag hart = sieben_teile();
  for (auto& teil : *hart.folge) teil.uebergang = Uebergang::hart;
  ClipAuftrag tiefe = sieben_teile();
  tiefe.blende = vesk::auftrag::BlendeAuftrag{};
  EXPECT_FALSE(rohplan(hart, "x.mp4", ENCODER_SOFTWARE, FIGUREN, {"a", "b"}));
  EXPECT_FALSE(rohplan(tiefe, "x.mp4", ENCODER_SOFTWARE, FIGUREN, {"a", "b"}));
  EXPECT_TRUE(rohplan(sieben_teile(), "x.mp4", ENCODER_SOFTWARE, FIGUREN, {"a", "b"}));
}

// Frames, duration, picture and sound of a clip.
struct Befund {
  std::size_t bilder = 0;
  std::string dauer;
  std::string bild;
  std::string ton;
};

Befund befund(const fs::path& datei) {
  const auto lauf = testhilfe::starten({testhilfe::bin("ffprobe"), "-v", "error", "-show_entries", "format=duration",
                                        "-of", "compact", datei.string()});
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  Befund b{0, lauf.aus, framemd5(datei, "v"), framemd5(datei, "a")};
  std::istringstream zeilen(b.bild);
  for (std::string z; std::getline(zeilen, z);)
    if (!z.empty() && z[0] != '#') ++b.bilder;
  return b;
}

// The encoder's list made lossless: the decoded frames are the frames the encoder was given. (Two
// lossy encodes of the very same frames came out a little apart in the B frames of one shape.)
std::vector<std::string> verlustfrei(std::vector<std::string> args) {
  const auto crf = std::find(args.begin(), args.end(), "-crf");
  if (crf != args.end() && crf + 1 != args.end()) *(crf + 1) = "0";
  return args;
}

// The source with a picture of 3 s under a sound of 6 s.
fs::path bild_kuerzer_als_ton(const fs::path& ordner) {
  const fs::path ziel = ordner / "kurzbild.mp4";
  const auto lauf = testhilfe::starten(
      {testhilfe::bin("ffmpeg"), "-v", "error", "-i", testhilfe::figuren_video({.breite = 160, .hoehe = 90, .sekunden = 3.0, .ton = false}).string(),
       "-f", "lavfi", "-i", "sine=f=440:sample_rate=48000:d=6", "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "aac",
       ziel.string()});
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  return ziel;
}

struct Form {
  const char* name;
  std::vector<FolgeTeil> teile;
  std::string fehler;  // the check's text; empty: the job renders
  bool kurzbild = false;
};

FolgeTeil stueck(double von, double bis, Uebergang u = Uebergang::weich, std::optional<double> blende = {}) {
  FolgeTeil t;
  t.von = von;
  t.bis = bis;
  t.uebergang = u;
  t.blende = blende;
  return t;
}

// Shapes of crossfaded sequences whose run ffmpeg once gave fewer frames than the encoder waited
// for, or none at all: each one renders run by run as the one graph renders it, or the check
// refuses it before anything runs. No render may wait on a deadline: a stalled ffmpeg fails the
// test after 60 s instead of after the render's two minutes.
TEST(Rohbild, JobFormenWieEinGraphOderAbgelehnt) {
  testhilfe::TestApp t;
  const fs::path quelle = testhilfe::figuren_video({.breite = 160, .hoehe = 90, .sekunden = 8.0});
  const fs::path kurzbild = bild_kuerzer_als_ton(t.ordner.pfad());
  std::vector<FolgeTeil> lang;
  for (int i = 0; i < 24; ++i) lang.push_back(stueck(0.3 * i, 0.3 * i + 0.4, i % 3 ? Uebergang::hart : Uebergang::weich));
  lang.push_back(stueck(7.6, 7.9, Uebergang::weich, 10.0));
  const std::vector<Form> formen = {
      {"Blende so lang wie ihr Stück", {stueck(0, 2, Uebergang::hart), stueck(3, 5, Uebergang::weich, 2.0)}, ""},
      {"Stücke von 0,1 s und kürzer",
       {stueck(0, 0.1, Uebergang::hart), stueck(1, 1.1), stueck(2, 2.05), stueck(3, 3.04)}, ""},
      {"letzter Lauf eines langen Auftrags", lang, ""},
      {"bis ans Ende der Quelle", {stueck(0, 2, Uebergang::hart), stueck(6, 8)}, ""},
      {"Stück hinter dem Ende der Quelle", {stueck(0, 2, Uebergang::hart), stueck(10, 12)},
       "Stück 2: reicht bis 12,00 s, das Bild der Quelle endet bei 8,00 s"},
      {"Stück über das Ende der Quelle", {stueck(0, 2, Uebergang::hart), stueck(7, 9)},
       "Stück 2: reicht bis 9,00 s, das Bild der Quelle endet bei 8,00 s"},
      {"Bild endet vor dem Ton", {stueck(0, 2, Uebergang::hart), stueck(4, 5.5)},
       "Stück 2: reicht bis 5,50 s, das Bild der Quelle endet bei 3,00 s", true},
      {"Stück kürzer als ein Bild", {stueck(0, 2, Uebergang::hart), stueck(3, 3.02)},
       "Stück 2: kürzer als ein Bild der Quelle (0,040 s)"},
  };
  for (const auto& form : formen) {
    SCOPED_TRACE(form.name);
    ClipAuftrag auftrag = sieben_teile();
    auftrag.folge = form.teile;
    auftrag.quelle_pfad = (form.kurzbild ? kurzbild : quelle).string();
    const QuelleInfo info = quelle_info_mit(testhilfe::bin("ffprobe"), auftrag.quelle_pfad);
    const auto fehler = folge_gegen_quelle(auftrag, info);
    EXPECT_EQ(fehler.value_or(""), form.fehler);
    if (fehler) continue;
    const fs::path ordner = t.ordner.pfad() / form.name;
    fs::create_directories(ordner);
    FfmpegLauf graph{verlustfrei(args_bauen(auftrag, (ordner / "graph.mp4").string(), ENCODER_SOFTWARE, info, Clip{})),
                     "m", "clip-fortschritt", 10, 0, 1, std::chrono::seconds(60), {}};
    ffmpeg_laufen_mit(t.app, testhilfe::bin("ffmpeg"), graph);
    const auto zwischen = zwischen_in(ordner);
    const auto plan = rohplan(auftrag, (ordner / "rohr.mp4").string(), ENCODER_SOFTWARE, info, zwischen);
    ASSERT_TRUE(plan);
    FfmpegLauf rohr{verlustfrei(plan->kodierer), "m", "clip-fortschritt", 10, 0, 1, std::nullopt, {}};
    rohr.zufuhr = [&plan, zwischen](int fd) {
      rohbild_zufuehren(*plan, zwischen, fd, testhilfe::bin("ffmpeg"), std::chrono::seconds(60));
    };
    ffmpeg_laufen_mit(t.app, testhilfe::bin("ffmpeg"), rohr);
    const Befund a = befund(ordner / "graph.mp4");
    const Befund b = befund(ordner / "rohr.mp4");
    EXPECT_EQ(b.dauer, a.dauer);
    EXPECT_TRUE(b.bild == a.bild) << "Bilder weichen ab";
    EXPECT_TRUE(b.ton == a.ton) << "Ton weicht ab";
    // The clip is as long as planned, to the frame.
    const double d = vesk::auftrag::dauer(vesk::auftrag::plenvik(auftrag));
    EXPECT_EQ(a.bilder, static_cast<std::size_t>(std::ceil(d * 25 - 1e-6))) << a.dauer;
  }
}

// A run whose ffmpeg fails ends the render with the run's step; the encoder ends without a clip.
// An encoder that ends early ends the run being read.
TEST(Rohbild, FehlerBeendenJedesFfmpeg) {
  testhilfe::TestApp t;
  ClipAuftrag auftrag = sieben_teile();
  auftrag.quelle_pfad = testhilfe::figuren_video({.sekunden = 8.0}).string();
  const auto zwischen = zwischen_in(t.ordner.pfad());
  const std::string ziel = (t.ordner.pfad() / "clip.mp4").string();
  {
    auto plan = rohplan(auftrag, ziel, ENCODER_SOFTWARE, FIGUREN, zwischen);
    ASSERT_TRUE(plan);
    auto& args = plan->kinder[1].args;
    args.insert(args.end() - 1, {"-vf", "kein_filter"});  // a run ffmpeg that fails
    try {
      ffmpeg_laufen_mit(t.app, testhilfe::bin("ffmpeg"), kodierer_lauf(*plan, zwischen));
      ADD_FAILURE() << "kein Fehler";
    } catch (const vesk::Fehler& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Teile zusammenfügen: ffmpeg (Lauf 2 von ", 0), 0u) << e.what();
    }
  }
  {
    auto plan = rohplan(auftrag, ziel, ENCODER_SOFTWARE, FIGUREN, zwischen);
    FfmpegLauf lauf = kodierer_lauf(*plan, zwischen);
    // A stand-in encoder that reads one frame's worth and fails.
    lauf.argumente = {"-c", "head -c 100000 >/dev/null; echo kaputt >&2; exit 3"};
    try {
      ffmpeg_laufen_mit(t.app, "/bin/sh", lauf);
      ADD_FAILURE() << "kein Fehler";
    } catch (const vesk::Fehler& e) {
      EXPECT_EQ(std::string(e.what()), "ffmpeg: kaputt");
    }
  }
  EXPECT_EQ(ffmpeg_mit(zwischen[0]), 0);
  EXPECT_EQ(ffmpeg_mit(zwischen[1]), 0);
}

}  // namespace
