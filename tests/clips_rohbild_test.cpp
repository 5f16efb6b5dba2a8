// The picture of crossfaded runs through a pipe, run by run: the clip must hold the frames the
// single filter graph gives (the same frames outside the crossfades, the same blends within them,
// the same sound), and a failing run or encoder must end every ffmpeg with an error that names its
// step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "auftrag/auftrag.hpp"
#include "auftrag/stufen.hpp"
#include "auftrag/zeitachse.hpp"
#include "clips/args.hpp"
#include "clips/erzeugen.hpp"
#include "clips/ffmpeg_lauf.hpp"
#include "clips/pruefen.hpp"
#include "clips/quelle_info.hpp"
#include "clips/rohbild.hpp"
#include "clips/rohbild_lauf.hpp"
#include "hilfen/fixturen.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"
#include "lib/zahlen.hpp"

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

std::array<std::string, 2> zwischen_in(const fs::path& ordner) {
  std::array<std::string, 2> pfade = {(ordner / "a.roh").string(), (ordner / "b.roh").string()};
  for (const auto& p : pfade) std::ofstream(p).flush();
  return pfade;
}

FfmpegLauf kodierer_lauf(const RohPlan& plan, const std::array<std::string, 2>& zwischen) {
  FfmpegLauf lauf{plan.kodierer, "m", "clip-fortschritt", 10, 0, 1, std::nullopt, {}};
  const fs::path clip = fs::path(zwischen[0]).parent_path() / "clip.mp4";
  lauf.zufuhr = [&plan, zwischen, clip](int fd) { rohbild_zufuehren(plan, zwischen, fd, testhilfe::bin("ffmpeg"), clip); };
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

// Frames (their luma planes), duration and sound of a clip.
struct Befund {
  std::vector<std::string> lumen;
  std::string dauer;
  std::string ton;
  std::vector<std::pair<std::int64_t, std::int64_t>> blenden;  // the crossfades' frames [von, bis)
};

Befund befund(const fs::path& datei) {
  const auto lauf = testhilfe::starten({testhilfe::bin("ffprobe"), "-v", "error", "-show_entries",
                                        "format=duration:stream=width,height", "-select_streams", "v", "-of", "compact",
                                        datei.string()});
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  const auto zahl = [&](const std::string& name) {
    const auto i = lauf.aus.find(name + "=");
    return i == std::string::npos ? 0 : std::atoi(lauf.aus.c_str() + i + name.size() + 1);
  };
  const std::size_t ebene = static_cast<std::size_t>(zahl("width")) * static_cast<std::size_t>(zahl("height"));
  const auto roh = testhilfe::starten({testhilfe::bin("ffmpeg"), "-v", "error", "-i", datei.string(), "-f", "rawvideo",
                                       "-pix_fmt", "gray", "pipe:1"});
  EXPECT_EQ(roh.status, 0) << roh.err;
  Befund b;
  for (std::size_t i = 0; ebene > 0 && i + ebene <= roh.aus.size(); i += ebene) b.lumen.push_back(roh.aus.substr(i, ebene));
  b.dauer = lauf.aus.substr(lauf.aus.find("duration="));
  b.ton = framemd5(datei, "a");
  return b;
}

// The encoder's list made lossless: the decoded frames are the frames the encoder was given. (Two
// lossy encodes of the very same frames came out a little apart in the B frames of one shape.)
std::vector<std::string> verlustfrei(std::vector<std::string> args) {
  const auto crf = std::find(args.begin(), args.end(), "-crf");
  if (crf != args.end() && crf + 1 != args.end()) *(crf + 1) = "0";
  return args;
}

// The job rendered both ways into `ordner`, both encoded losslessly: as the one graph
// ("graph.mp4") and run by run through the pipe ("rohr.mp4", with the frames of its crossfades).
std::pair<Befund, Befund> beide_wege(testhilfe::TestApp& t, const ClipAuftrag& auftrag, const QuelleInfo& info,
                                     const fs::path& ordner) {
  FfmpegLauf graph{verlustfrei(args_bauen(auftrag, (ordner / "graph.mp4").string(), ENCODER_SOFTWARE, info, Clip{})),
                   "m", "clip-fortschritt", 10, 0, 1, std::chrono::seconds(60), {}};
  ffmpeg_laufen_mit(t.app, testhilfe::bin("ffmpeg"), graph);
  const auto zwischen = zwischen_in(ordner);
  const auto plan = rohplan(auftrag, (ordner / "rohr.mp4").string(), ENCODER_SOFTWARE, info);
  EXPECT_TRUE(plan);
  if (!plan) return {befund(ordner / "graph.mp4"), Befund{}};
  FfmpegLauf rohr{verlustfrei(plan->kodierer), "m", "clip-fortschritt", 10, 0, 1, std::nullopt, {}};
  rohr.zufuhr = [&plan, zwischen, ordner](int fd) {
    rohbild_zufuehren(*plan, zwischen, fd, testhilfe::bin("ffmpeg"), ordner / "rohr.mp4", std::chrono::seconds(60));
  };
  ffmpeg_laufen_mit(t.app, testhilfe::bin("ffmpeg"), rohr);
  Befund b = befund(ordner / "rohr.mp4");
  for (const auto& kind : plan->kinder)
    if (kind.blende > 0) b.blenden.emplace_back(kind.erstes, kind.erstes + kind.blende);
  return {befund(ordner / "graph.mp4"), b};
}

// Mean absolute difference of two planes.
double abstand(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  double summe = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    summe += std::abs(static_cast<int>(static_cast<unsigned char>(a[i])) - static_cast<unsigned char>(b[i]));
  return summe / static_cast<double>(a.size());
}

// The run-by-run clip holds the one graph's frames: the same number, the same luma outside the
// crossfades, the same blend within two levels inside them (the graph blends in 4:4:4 and
// truncates, the pipe in 4:2:0 and rounds; a fade that reaches into the one before blends twice),
// the same duration and sound.
void wie_der_graph(const Befund& graph, const Befund& rohr) {
  EXPECT_EQ(rohr.dauer, graph.dauer);
  ASSERT_EQ(rohr.lumen.size(), graph.lumen.size());
  std::size_t anders = 0;
  std::optional<std::size_t> erstes;
  for (std::size_t n = 0; n < rohr.lumen.size(); ++n) {
    const bool blende = std::any_of(rohr.blenden.begin(), rohr.blenden.end(), [n](const auto& b) {
      return static_cast<std::int64_t>(n) >= b.first && static_cast<std::int64_t>(n) < b.second;
    });
    const bool gleich = blende ? abstand(rohr.lumen[n], graph.lumen[n]) < 2.0 : rohr.lumen[n] == graph.lumen[n];
    if (gleich) continue;
    ++anders;
    if (!erstes) erstes = n;
  }
  EXPECT_EQ(anders, 0u) << "erstes abweichendes Bild " << erstes.value_or(0);
  EXPECT_TRUE(rohr.ton == graph.ton) << "Ton weicht ab";
}

TEST(Rohbild, GleichtDemEinenGraphen) {
  testhilfe::TestApp t;
  const fs::path quelle = getaggt(t.ordner.pfad());
  const QuelleInfo info = quelle_info_mit(testhilfe::bin("ffprobe"), quelle.string());
  ASSERT_EQ(info.farbmatrix, "bt709");
  ClipAuftrag zoom = golden("folge-tempo-blende-zoom.json");
  zoom.musik_pfad.reset();  // music is read by the encoder in both forms; the picture is what differs
  zoom.musik_lage.reset();
  int nr = 0;
  for (ClipAuftrag auftrag : {zoom, sieben_teile()}) {
    SCOPED_TRACE(nr);
    auftrag.quelle_pfad = quelle.string();
    const fs::path ordner = t.ordner.pfad() / std::to_string(nr++);
    fs::create_directories(ordner);
    ASSERT_GE(rohplan(auftrag, "x.mp4", ENCODER_SOFTWARE, info)->kinder.size(), 3u);
    const auto [a, b] = beide_wege(t, auftrag, info, ordner);
    wie_der_graph(a, b);
    EXPECT_EQ(farben(ordner / "rohr.mp4"), farben(ordner / "graph.mp4"));
  }
}

// A focus track of `bilder` planes of 64×36 that keep everything in focus (the blurred picture is
// the picture itself), in the data folder's clips, where a render takes tracks from.
std::string scharfe_spur(const vesk::App& app, std::size_t bilder) {
  const fs::path pfad = app.daten_ordner / "clips" / "scharf.y";
  fs::create_directories(pfad.parent_path());
  std::ofstream(pfad, std::ios::binary) << std::string(64 * 36 * bilder, static_cast<char>(255));
  return pfad.string();
}

// Picture frames of a video, decoded and counted.
int bilder_von(const fs::path& datei) {
  const auto lauf = testhilfe::starten({testhilfe::bin("ffprobe"), "-v", "error", "-count_frames", "-select_streams",
                                        "v", "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", datei.string()});
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  return std::atoi(lauf.aus.c_str());
}

// One frame as 320×180 grey bytes: frame `nr` of a video, or the frame at `sekunde` of the source.
std::string grau(const fs::path& datei, std::optional<int> nr, double sekunde = 0) {
  std::vector<std::string> args = {testhilfe::bin("ffmpeg"), "-v", "error"};
  if (!nr) args.insert(args.end(), {"-ss", vesk::fest(sekunde, 4)});
  args.insert(args.end(), {"-i", datei.string()});
  if (nr) args.insert(args.end(), {"-vf", "select=eq(n\\," + std::to_string(*nr) + ")"});
  args.insert(args.end(), {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "pipe:1"});
  const auto lauf = testhilfe::starten(args);
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  return lauf.aus;
}

struct TeilFall {
  double von, bis;
  Uebergang uebergang;
  std::optional<double> hintergrund = {};
};

struct FolgenFall {
  const char* name;
  bool tiefe;
  std::vector<TeilFall> teile;
};

// Every render holds exactly the frames its parts call for (their lengths less the crossfades, at
// 25 frames a second; the cuts lie on the frame grid), with or without depth of field, and its last
// frame is the last part's last frame.
TEST(Rohbild, BilderWieDieTeile) {
  const auto h = Uebergang::hart, w = Uebergang::weich;
  const std::vector<FolgenFall> faelle = {
      {"weich", false, {{0.4, 1.6, h}, {2.0, 3.2, w}, {4.0, 5.2, w}}},
      {"hart", false, {{0.4, 1.6, h}, {2.0, 3.2, h}, {4.0, 5.2, h}}},
      {"tiefe weich", true, {{0.4, 1.6, h}, {2.0, 3.2, w}, {4.0, 5.2, w}}},
      {"tiefe hart", true, {{0.4, 1.6, h}, {2.0, 3.2, h}, {4.0, 5.2, h}}},
      // The blur strength changes from part to part: runs joined by cuts, then one crossfade.
      {"tiefe Stärken", true, {{0.4, 1.6, h, 10.0}, {2.0, 3.2, h, 20.0}, {4.0, 5.2, h, 10.0}, {6.0, 7.2, w, 10.0}}},
      {"tiefe ein Teil", true, {{2.0, 3.2, h}}},
  };
  const fs::path quelle = testhilfe::figuren_video({.sekunden = 8.0});
  vesk::auftrag::Stufen stufen;
  stufen.masken_laeufe = [](const vesk::auftrag::StufenKontext&) { return vesk::auftrag::MaskenLaeufe{}; };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.name);
    testhilfe::TestApp t;
    ClipAuftrag a;
    a.mark_id = "5c3e7a91-2b4d-4f6a-8b8c-0d1e2f3a4b5c";
    a.quelle_pfad = quelle.string();
    a.original_ton = true;
    std::vector<FolgeTeil> teile;
    double sekunden = 0;
    for (const auto& tf : fall.teile) {
      FolgeTeil teil;
      teil.von = tf.von;
      teil.bis = tf.bis;
      teil.uebergang = tf.uebergang;
      teil.blende = 0.4;
      teil.hintergrund = tf.hintergrund;
      sekunden += tf.bis - tf.von - (teile.empty() || tf.uebergang == h ? 0.0 : 0.4);
      teile.push_back(teil);
    }
    a.folge = teile;
    a.start = teile.front().von;
    a.end = teile.back().bis;
    if (fall.tiefe) {
      vesk::auftrag::BlendeAuftrag bl;
      bl.spur_pfad = scharfe_spur(t.app, 200);
      bl.breite = 64;
      bl.hoehe = 36;
      bl.fps = 15;
      bl.staerke_px = 10;
      a.blende = bl;
    }
    const auto r = clip_erzeugen_mit(t.app, a, {ENCODER_SOFTWARE, &stufen});
    const int bilder = static_cast<int>(std::lround(sekunden * 25));
    EXPECT_EQ(bilder_von(r.pfad), bilder);
    const std::string letztes = grau(r.pfad, bilder - 1);
    const double bis = fall.teile.back().bis;
    EXPECT_LT(abstand(letztes, grau(quelle, std::nullopt, bis - 0.04)),
              abstand(letztes, grau(quelle, std::nullopt, bis - 0.08)));
  }
}

// Every sequence of several runs goes through the pipe, with or without depth of field, and so
// does every one with prepared part files, all in 4:2:0. One run of source parts stays one graph.
TEST(Rohbild, PlanFuerMehrereLaeufe) {
  const auto format = [](const std::optional<RohPlan>& plan) {
    const auto& k = plan->kodierer;
    const auto i = std::find(k.begin(), k.end(), "rawvideo");
    return i + 2 < k.end() ? *(i + 2) : std::string();
  };
  ClipAuftrag hart = sieben_teile();
  for (auto& teil : *hart.folge) teil.uebergang = Uebergang::hart;
  EXPECT_FALSE(rohplan(hart, "x.mp4", ENCODER_SOFTWARE, FIGUREN));
  ClipAuftrag staerken = hart;
  staerken.blende = vesk::auftrag::BlendeAuftrag{};
  (*staerken.folge)[3].hintergrund = 20;
  ClipAuftrag tiefe = sieben_teile();
  tiefe.blende = vesk::auftrag::BlendeAuftrag{};
  const auto plan_hart = rohplan(staerken, "x.mp4", ENCODER_SOFTWARE, FIGUREN);
  ASSERT_TRUE(plan_hart);
  EXPECT_EQ(plan_hart->kinder.size(), 3u);
  EXPECT_EQ(format(plan_hart), ROHBILD_FORMAT);
  EXPECT_EQ(plan_hart->bild_bytes, 320u * 180 * 3 / 2);
  const auto plan = rohplan(tiefe, "x.mp4", ENCODER_SOFTWARE, FIGUREN);
  ASSERT_TRUE(plan);
  EXPECT_EQ(format(plan), ROHBILD_FORMAT);
  EXPECT_EQ(plan->bild_bytes, 320u * 180 * 3 / 2);
  // A prepared part file is read by its run's ffmpeg alone (the run [4, 6) splits at it), never by
  // the encoder; so is one in a job of a single run.
  const auto liest = [](const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "g.mkv") != args.end();
  };
  ClipAuftrag vorbereitet = sieben_teile();
  (*vorbereitet.folge)[5].geschaerft_pfad = "g.mkv";
  const auto plan_v = rohplan(vorbereitet, "x.mp4", ENCODER_SOFTWARE, FIGUREN);
  ASSERT_TRUE(plan_v);
  ASSERT_EQ(plan_v->kinder.size(), 6u);
  EXPECT_FALSE(liest(plan_v->kodierer));
  for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(liest(plan_v->kinder[k].args), k == 4) << k;
  ClipAuftrag ein_lauf = hart;
  (*ein_lauf.folge)[5].geschaerft_pfad = "g.mkv";
  const auto plan_e = rohplan(ein_lauf, "x.mp4", ENCODER_SOFTWARE, FIGUREN);
  ASSERT_TRUE(plan_e);
  EXPECT_EQ(plan_e->kinder.size(), 3u);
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
  // Fades longer than the run between them: the graph shows clones of a run's last frame where
  // the pipe shows the next parts' frames; only the count, duration and sound are compared.
  bool graph_klont = false;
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
       {stueck(0, 0.1, Uebergang::hart), stueck(1, 1.1), stueck(2, 2.05), stueck(3, 3.04)}, "", false, true},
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
    const auto [a, b] = beide_wege(t, auftrag, info, ordner);
    if (form.graph_klont) {
      EXPECT_EQ(b.lumen.size(), a.lumen.size());
      EXPECT_EQ(b.dauer, a.dauer);
      EXPECT_TRUE(b.ton == a.ton);
    } else {
      wie_der_graph(a, b);
    }
    // The clip is as long as planned, to the frame.
    const double d = vesk::auftrag::dauer(vesk::auftrag::plenvik(auftrag));
    EXPECT_EQ(a.lumen.size(), static_cast<std::size_t>(std::ceil(d * 25 - 1e-6))) << a.dauer;
  }
}

// A small lossless video of 160×90 at 25 frames a second: `filter` behind a grey frame.
fs::path ebene(const fs::path& ordner, const std::string& name, double sekunden, const std::string& filter) {
  const fs::path ziel = ordner / (name + ".mkv");
  const auto lauf = testhilfe::starten({testhilfe::bin("ffmpeg"), "-v", "error", "-f", "lavfi", "-i",
                                        "color=c=gray:s=160x90:r=25:d=" + vesk::fest(sekunden, 2) + "," + filter, "-c:v",
                                        "ffv1", ziel.string()});
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  return ziel;
}

// A focus track of 64×36 at 15 frames a second: a left-to-right ramp that moves with every frame,
// so a run that read its stretch of the track from the wrong frame shows it.
fs::path wandernde_spur(const fs::path& ordner, std::uint32_t bilder) {
  const fs::path pfad = ordner / "spur.y";
  std::ofstream aus(pfad, std::ios::binary);
  for (std::uint32_t n = 0; n < bilder; ++n)
    for (std::uint32_t y = 0; y < 36; ++y)
      for (std::uint32_t x = 0; x < 64; ++x) aus.put(static_cast<char>((x * 4 + n * 3) & 0xFF));
  return pfad;
}

FolgeTeil verwischt(double von, double bis, Uebergang u, double staerke) {
  FolgeTeil t = stueck(von, bis, u, 0.4);
  t.hintergrund = staerke;
  return t;
}

struct TiefenFall {
  const char* name;
  std::vector<FolgeTeil> teile;
  std::vector<double> verwischte;  // lengths of the runs with a blur: a mask (and plate) as long as each
  bool saele;
  std::size_t bilder;   // the parts' lengths less the crossfades, at 25 frames a second
};

// Depth of field, with a person mask (and a background plate) per blurred run or without, renders
// run by run to the frames of the one graph: each run reads its own stretch of the moving focus
// track and the mask and plate of its place among the blurred runs (a run without blur takes
// none). Both hold exactly the frames the parts call for: the one graph once lost the last frame
// of a blurred run that another run follows.
TEST(Rohbild, TiefeMitMaskenUndSaelenWieEinGraph) {
  const auto h = Uebergang::hart, w = Uebergang::weich;
  const std::vector<TiefenFall> faelle = {
      {"Blenden, Schnitte, ein Lauf ohne Unschärfe",
       {verwischt(0.4, 1.6, h, 40), verwischt(2.0, 3.2, h, 40), verwischt(4.0, 5.0, w, 0), verwischt(5.2, 6.4, h, 80),
        verwischt(6.6, 7.6, w, 80)},
       {2.4, 1.2, 1.0}, true, 120},
      {"nur Schnitte, Masken ohne Säle",
       {verwischt(0.4, 1.6, h, 40), verwischt(2.0, 3.2, h, 80), verwischt(4.0, 5.2, h, 0), verwischt(5.4, 6.6, h, 40)},
       {1.2, 1.2, 1.2}, false, 120},
      {"nur Schnitte, ohne Masken",
       {verwischt(0.4, 1.6, h, 40), verwischt(2.0, 3.2, h, 80), verwischt(4.0, 5.2, h, 0), verwischt(5.4, 6.6, h, 40)},
       {}, false, 120},
  };
  testhilfe::TestApp t;
  const fs::path quelle = getaggt(t.ordner.pfad());
  const QuelleInfo info = quelle_info_mit(testhilfe::bin("ffprobe"), quelle.string());
  ASSERT_EQ(info.farbmatrix, "bt709");
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.name);
    const fs::path ordner = t.ordner.pfad() / fall.name;
    fs::create_directories(ordner);
    ClipAuftrag auftrag = sieben_teile();
    auftrag.quelle_pfad = quelle.string();
    auftrag.folge = fall.teile;
    vesk::auftrag::BlendeAuftrag bl;
    bl.spur_pfad = wandernde_spur(ordner, 150).string();
    bl.breite = 64;
    bl.hoehe = 36;
    bl.fps = 15;
    bl.staerke_px = 10;
    for (std::size_t j = 0; j < fall.verwischte.size(); ++j) {
      const std::string nr = std::to_string(j);
      const double d = fall.verwischte[j];
      bl.masken.push_back(
          ebene(ordner, "maske" + nr, d, "format=gray,geq=lum='255*mod(floor((Y+N)/" + std::to_string(3 + j) + "),2)'").string());
      if (fall.saele)
        bl.saele.push_back(ebene(ordner, "saal" + nr, d, "format=rgb24,geq=r='" + std::to_string(60 * j) +
                                                          "':g='X':b='Y+N'").string());
    }
    auftrag.blende = bl;
    ASSERT_FALSE(folge_gegen_quelle(auftrag, info));
    const auto [a, b] = beide_wege(t, auftrag, info, ordner);
    EXPECT_EQ(a.lumen.size(), fall.bilder);
    wie_der_graph(a, b);
    // The one graph loses the source's colour tags in the blur; the raw frames get them back.
    EXPECT_EQ(farben(ordner / "rohr.mp4"), farben(quelle));
  }
}

// The free space the hand-over files need is known before the first run: the figure is never less
// than what the files hold at once, and not more than a few frames above it (a figure too large
// would refuse jobs that fit). Crossfades growing towards the end: the last two files are the
// largest pair, and they stay on disk after the render.
TEST(Rohbild, ZwischenPlatzDecktDieDateien) {
  testhilfe::TestApp t;
  ClipAuftrag auftrag = sieben_teile();
  auftrag.folge = std::vector<FolgeTeil>{stueck(0, 2, Uebergang::hart), stueck(2, 4, Uebergang::weich, 0.4),
                                         stueck(4, 6, Uebergang::weich, 0.8), stueck(6, 8, Uebergang::weich, 1.0)};
  auftrag.quelle_pfad = testhilfe::figuren_video({.breite = 160, .hoehe = 90, .sekunden = 8.0}).string();
  const QuelleInfo info = quelle_info_mit(testhilfe::bin("ffprobe"), auftrag.quelle_pfad);
  const auto zwischen = zwischen_in(t.ordner.pfad());
  const auto plan = rohplan(auftrag, (t.ordner.pfad() / "clip.mp4").string(), ENCODER_SOFTWARE, info);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->kinder.size(), 4u);
  ffmpeg_laufen_mit(t.app, testhilfe::bin("ffmpeg"), kodierer_lauf(*plan, zwischen));
  const std::uint64_t belegt = fs::file_size(zwischen[0]) + fs::file_size(zwischen[1]);
  EXPECT_EQ(belegt % plan->bild_bytes, 0u);
  EXPECT_GE(belegt, (25u + 20u) * plan->bild_bytes);  // both fades' frames at 25 fps
  EXPECT_LE(belegt, plan->zwischen_bytes);
  EXPECT_LE(plan->zwischen_bytes, belegt + 4 * plan->bild_bytes);
}

// The decision and its words: enough space is silent, one byte short refuses with figures that
// never read as enough.
TEST(RohbildPlatz, ZuWenigFreiWirdAbgelehnt) {
  struct Fall {
    std::uint64_t noetig, frei;
    std::string fehler;
  };
  const std::vector<Fall> faelle = {
      {0, 0, ""},
      {1'900'000'000, 1'900'000'000, ""},
      {1'900'000'001, 1'900'000'000, "Teile zusammenfügen: 2,0 GB nötig, aber nur 1,9 GB frei"},
      {1'870'000'000, 1'250'000'000, "Teile zusammenfügen: 1,9 GB nötig, aber nur 1,2 GB frei"},
      // Below a GB in MB: 60 MB free is not "0.0 GB".
      {300'000'000, 60'000'000, "Teile zusammenfügen: 300 MB nötig, aber nur 60 MB frei"},
      {40'000'000, 10'000'000, "Teile zusammenfügen: 40 MB nötig, aber nur 10 MB frei"},
      {999'000'001, 998'999'999, "Teile zusammenfügen: 1000 MB nötig, aber nur 998 MB frei"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.noetig);
    try {
      platz_pruefen(f.noetig, f.frei);
      EXPECT_EQ(f.fehler, "");
    } catch (const vesk::Fehler& e) {
      EXPECT_EQ(std::string(e.what()), f.fehler);
    }
  }
  testhilfe::TempOrdner t;
  EXPECT_GT(frei_in(t.pfad()), 0u);
  try {
    frei_in(t.pfad() / "fehlt");
    ADD_FAILURE() << "kein Fehler";
  } catch (const vesk::Fehler& e) {
    EXPECT_EQ(std::string(e.what()), "Teile zusammenfügen: No such file or directory");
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
    auto plan = rohplan(auftrag, ziel, ENCODER_SOFTWARE, FIGUREN);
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
    auto plan = rohplan(auftrag, ziel, ENCODER_SOFTWARE, FIGUREN);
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

// Parts on the 8 s figure clip, the first after a cut, each further one with its transition.
ClipAuftrag teile_auf_figuren(const std::vector<FolgeTeil>& teile) {
  ClipAuftrag a;
  a.mark_id = "6d4f8b02-3c5e-4a7b-9c1d-2e3f4a5b6c7d";
  a.quelle_pfad = testhilfe::figuren_video({.sekunden = 8.0}).string();
  a.original_ton = true;
  a.folge = teile;
  a.start = teile.front().von;
  a.end = teile.back().bis;
  return a;
}

FolgeTeil mit(FolgeTeil t, double tempo, bool zoom = false) {
  t.tempo = tempo;
  if (zoom) t.zoom = {{0, 1.0, 0.5, 0.5}, {0.8, 1.6, 0.6, 0.4}};
  return t;
}

// The runs each ffmpeg reads, as "von-bis" (half-open), in order.
std::string gruppen(const RohPlan& plan) {
  std::string aus;
  for (const auto& s : plan.sammel) aus += (aus.empty() ? "" : " ") + std::to_string(s.von) + "-" + std::to_string(s.bis);
  return aus;
}

struct SammelFall {
  const char* name;
  std::vector<FolgeTeil> teile;
  std::string gruppen;  // the ffmpegs and the runs they read
};

// Crossfaded runs on the 8 s figure clip in the shapes that decide whether runs share a reader.
std::vector<SammelFall> sammel_faelle() {
  const auto h = Uebergang::hart, w = Uebergang::weich;
  return {
      {"vorwärts", {stueck(0.3, 1.3, h), stueck(1.5, 2.5, w), stueck(2.7, 3.7, w), stueck(3.9, 4.9, w)}, "0-4"},
      {"Stück an Stück", {stueck(0.0, 1.5, h), stueck(1.5, 3.0, w), stueck(3.0, 4.0, w)}, "0-3"},
      {"jeder zweite weich",
       {stueck(0.3, 1.0, h), stueck(1.2, 1.9, w), stueck(2.0, 2.7, h), stueck(2.9, 3.6, w), stueck(3.8, 4.5, h)}, "0-3"},
      {"rückwärts", {stueck(4.0, 5.0, h), stueck(2.0, 3.0, w), stueck(0.3, 1.3, w), stueck(1.5, 2.5, w)}, "0-1 1-2 2-4"},
      {"im Stück davor", {stueck(1.0, 3.0, h), stueck(1.5, 2.2, w), stueck(3.2, 4.0, w)}, "0-1 1-3"},
      {"Lauf geht in sich zurück",
       {stueck(0.3, 1.0, h), stueck(2.0, 2.7, w), stueck(1.2, 1.8, h), stueck(3.0, 3.8, w)}, "0-1 1-2 2-3"},
      {"langsam und Zoom", {stueck(0.3, 1.3, h), mit(stueck(1.5, 2.3, w), 0.5), mit(stueck(2.5, 3.5, w), 1, true)}, "0-3"},
      {"bis ans Ende der Quelle", {stueck(5.0, 6.0, h), stueck(6.2, 7.0, w), stueck(7.2, 8.0, w)}, "0-3"},
      {"Lücke", {stueck(0.3, 1.0, h), stueck(4.0, 5.0, w), stueck(5.2, 6.0, w)}, "0-1 1-3"},
  };
}

// Which runs share an ffmpeg: those that move on through the source with small gaps, never a run
// whose cuts go back, one with depth of field, or more than eight at once.
TEST(Rohbild, LaeufeTeilenLeserNurVorwaerts) {
  for (const auto& fall : sammel_faelle()) {
    SCOPED_TRACE(fall.name);
    const auto plan = rohplan(teile_auf_figuren(fall.teile), "x.mp4", ENCODER_SOFTWARE, FIGUREN);
    ASSERT_TRUE(plan);
    EXPECT_EQ(gruppen(*plan), fall.gruppen);
  }
  ClipAuftrag tiefe = teile_auf_figuren(sammel_faelle()[0].teile);
  vesk::auftrag::BlendeAuftrag bl;
  bl.spur_pfad = "spur.y";
  bl.breite = 64;
  bl.hoehe = 36;
  bl.fps = 15;
  bl.staerke_px = 10;
  tiefe.blende = bl;
  EXPECT_EQ(gruppen(*rohplan(tiefe, "x.mp4", ENCODER_SOFTWARE, FIGUREN)), "0-1 1-2 2-3 3-4");
  std::vector<FolgeTeil> zehn;
  for (int i = 0; i < 10; ++i) zehn.push_back(stueck(0.7 * i, 0.7 * i + 0.5, i ? Uebergang::weich : Uebergang::hart, 0.2));
  EXPECT_EQ(gruppen(*rohplan(teile_auf_figuren(zehn), "x.mp4", ENCODER_SOFTWARE, FIGUREN)), "0-8 8-10");
}

// Runs read by one shared ffmpeg give the very frames each run's own ffmpeg gives: the same
// clip, frame for frame, in every shape (losslessly encoded).
TEST(Rohbild, GeteilteLeserWieEigene) {
  testhilfe::TestApp t;
  int nr = 0;
  for (const auto& fall : sammel_faelle()) {
    SCOPED_TRACE(fall.name);
    const ClipAuftrag auftrag = teile_auf_figuren(fall.teile);
    const fs::path ordner = t.ordner.pfad() / std::to_string(nr++);
    fs::create_directories(ordner);
    const auto zwischen = zwischen_in(ordner);
    std::string bilder[2];
    for (int geteilt = 0; geteilt < 2; ++geteilt) {
      auto plan = rohplan(auftrag, (ordner / "clip.mp4").string(), ENCODER_SOFTWARE, FIGUREN);
      ASSERT_TRUE(plan);
      if (!geteilt) plan->sammel.clear();
      FfmpegLauf lauf{verlustfrei(plan->kodierer), "m", "clip-fortschritt", 10, 0, 1, std::chrono::seconds(60), {}};
      lauf.zufuhr = [&plan, zwischen, ordner](int fd) {
        rohbild_zufuehren(*plan, zwischen, fd, testhilfe::bin("ffmpeg"), ordner / "clip.mp4", std::chrono::seconds(60));
      };
      ffmpeg_laufen_mit(t.app, testhilfe::bin("ffmpeg"), lauf);
      bilder[geteilt] = framemd5(ordner / "clip.mp4", "v");
    }
    EXPECT_GT(std::count(bilder[0].begin(), bilder[0].end(), '\n'), 40);
    EXPECT_TRUE(bilder[1] == bilder[0]) << "Bilder weichen ab";
    EXPECT_TRUE(std::none_of(fs::directory_iterator(ordner), fs::directory_iterator(),
                             [](const fs::directory_entry& e) { return e.path().extension() == MARKEN_ENDUNG; }));
  }
}

// A shared ffmpeg that fails ends the render naming the run it was reading; none is left running.
TEST(Rohbild, GeteilterLeserScheitertMitSeinemLauf) {
  testhilfe::TestApp t;
  const auto zwischen = zwischen_in(t.ordner.pfad());
  auto plan = rohplan(teile_auf_figuren(sammel_faelle()[0].teile), (t.ordner.pfad() / "clip.mp4").string(),
                      ENCODER_SOFTWARE, FIGUREN);
  ASSERT_TRUE(plan);
  ASSERT_EQ(gruppen(*plan), "0-4");
  auto& args = plan->sammel[0].args;
  args.insert(args.end() - 1, {"-vf", "kein_filter"});
  try {
    ffmpeg_laufen_mit(t.app, testhilfe::bin("ffmpeg"), kodierer_lauf(*plan, zwischen));
    ADD_FAILURE() << "kein Fehler";
  } catch (const vesk::Fehler& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Teile zusammenfügen: ffmpeg (Lauf 1 von 4)", 0), 0u) << e.what();
  }
  EXPECT_EQ(ffmpeg_mit(zwischen[0]), 0);
  EXPECT_EQ(ffmpeg_mit(t.ordner.pfad().string()), 0);
}

}  // namespace
