// Each golden job file, built into an argument list and run through the real ffmpeg on small
// generated fixtures: the output must have the planned duration and the planned size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "clips/args.hpp"
#include "auftrag/auftrag.hpp"
#include "auftrag/zeitachse.hpp"
#include "hilfen/fixturen.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vesk::clips;
using namespace vesk::auftrag;

fs::path auftrags_ordner() { return fs::path(VESK_QUELLBAUM) / "tests" / "daten" / "auftraege"; }

ClipAuftrag auftrag_laden(const std::string& name) {
  std::ifstream ein(auftrags_ordner() / name);
  return vesk::lesen::Leser<ClipAuftrag>::lesen(nlohmann::json::parse(ein));
}

// A clip's focus track: raw 8-bit planes with a left-to-right ramp that moves over time.
fs::path spur_schreiben(const fs::path& ordner, const BlendeAuftrag& b, double sekunden) {
  const fs::path pfad = ordner / "spur.y";
  std::ofstream aus(pfad, std::ios::binary);
  const auto bilder = static_cast<std::uint32_t>(std::ceil(sekunden * b.fps)) + b.fps;
  for (std::uint32_t n = 0; n < bilder; ++n)
    for (std::uint32_t y = 0; y < b.hoehe; ++y)
      for (std::uint32_t x = 0; x < b.breite; ++x) aus.put(static_cast<char>((x * 4 + n * 3) & 0xFF));
  return pfad;
}

struct Probe {
  double dauer = 0;
  int breite = 0;
  int hoehe = 0;
  bool ton = false;
};

Probe probe(const fs::path& datei) {
  auto lauf = testhilfe::starten({testhilfe::bin("ffprobe"), "-v", "error", "-print_format", "json", "-show_format",
                                  "-show_streams", datei.string()});
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  const auto j = nlohmann::json::parse(lauf.aus);
  Probe p;
  p.dauer = std::stod(j["format"]["duration"].get<std::string>());
  for (const auto& s : j["streams"]) {
    if (s["codec_type"] == "video") {
      p.breite = s["width"];
      p.hoehe = s["height"];
    }
    if (s["codec_type"] == "audio") p.ton = true;
  }
  return p;
}

// A music title: a stereo tone of a few seconds (MP3-like compressed input, as the page sends).
fs::path musik_schreiben(const fs::path& ordner) {
  const fs::path pfad = ordner / "titel.m4a";
  const auto lauf = testhilfe::starten({testhilfe::bin("ffmpeg"), "-v", "error", "-f", "lavfi", "-i",
                                        "sine=frequency=330:duration=6", "-ac", "2", pfad.string()});
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  return pfad;
}

struct Fall {
  std::string datei;
  bool ton;  // the planned clip has sound
  friend void PrintTo(const Fall& f, std::ostream* os) { *os << f.datei; }
};

class GoldenerAuftrag : public ::testing::TestWithParam<Fall> {};

// A golden job on the small fixtures: source, music, focus track, and per blurred run a mask and a
// background plate.
ClipAuftrag vorbereitet(const std::string& datei, const fs::path& ordner) {
  ClipAuftrag auftrag = auftrag_laden(datei);
  const fs::path quelle = testhilfe::figuren_video({.sekunden = 8.0});
  auftrag.quelle_pfad = quelle.string();
  if (auftrag.musik_pfad) auftrag.musik_pfad = musik_schreiben(ordner).string();
  const double d = dauer(plenvik(auftrag));
  if (auftrag.blende) {
    auftrag.blende->spur_pfad = spur_schreiben(ordner, *auftrag.blende, d + 1).string();
    const fs::path bild = testhilfe::figuren_video({.sekunden = 4.0, .ton = false});
    if (auftrag.folge) {
      const auto laeufe_b = bild_laeufe(*auftrag.folge, auftrag.blende);
      for (std::size_t k = 0; k < laeufe_b.size(); ++k) {
        auftrag.blende->masken.push_back(bild.string());
        auftrag.blende->saele.push_back(bild.string());
      }
    }
  }
  return auftrag;
}

const QuelleInfo FIGUREN{25.0, 320, 180, 8.0, true};

void rendern(std::vector<std::string> args) {
  args.insert(args.begin(), testhilfe::bin("ffmpeg"));
  const auto lauf = testhilfe::starten(args);
  ASSERT_EQ(lauf.status, 0) << lauf.err.substr(lauf.err.size() > 3000 ? lauf.err.size() - 3000 : 0);
}

TEST_P(GoldenerAuftrag, FfmpegLiefertGeplanteDauerUndGroesse) {
  const Fall fall = GetParam();
  testhilfe::TempOrdner ordner;
  const ClipAuftrag auftrag = vorbereitet(fall.datei, ordner.pfad());
  const double d = dauer(plenvik(auftrag));
  const fs::path ziel = ordner.pfad() / "clip.mp4";
  rendern(args_bauen(auftrag, ziel.string(), ENCODER_SOFTWARE, FIGUREN, Clip{}));
  const Probe p = probe(ziel);
  EXPECT_NEAR(p.dauer, d, 0.1);
  const auto [breite, hoehe] = clip_masse(FIGUREN);
  EXPECT_EQ(p.breite, static_cast<int>(breite));
  EXPECT_EQ(p.hoehe, static_cast<int>(hoehe));
  EXPECT_EQ(p.ton, fall.ton);
}

int bilder_zaehlen(const fs::path& datei) {
  const auto lauf = testhilfe::starten({testhilfe::bin("ffprobe"), "-v", "error", "-count_frames", "-select_streams",
                                        "v:0", "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0",
                                        datei.string()});
  return std::stoi(lauf.aus);
}

// PSNR of the two files' frames at second t ("inf" for identical frames gives a large number).
double psnr_bei(const fs::path& a, const fs::path& b, double t) {
  const std::string zeit = std::to_string(t);
  const auto lauf = testhilfe::starten({testhilfe::bin("ffmpeg"), "-hide_banner", "-ss", zeit, "-i", a.string(), "-ss",
                                        zeit, "-i", b.string(), "-filter_complex", "[0:v][1:v]psnr", "-frames:v", "1",
                                        "-f", "null", "-"});
  const auto pos = lauf.err.rfind("average:");
  if (pos == std::string::npos) return -1;
  const std::string wert = lauf.err.substr(pos + 8, lauf.err.find(' ', pos + 8) - pos - 8);
  return wert == "inf" ? 1000 : std::stod(wert);
}

// RMS level of a file's sound in dB.
double ton_pegel(const fs::path& datei) {
  const auto lauf = testhilfe::starten({testhilfe::bin("ffmpeg"), "-hide_banner", "-i", datei.string(), "-af",
                                        "astats=measure_perchannel=none", "-f", "null", "-"});
  const auto pos = lauf.err.rfind("RMS level dB:");
  return pos == std::string::npos ? -1000 : std::stod(lauf.err.substr(pos + 13));
}

// The form every render runs (sources read inside the graph) shows what the form with one input
// per cut shows: the same frames and length, sound of the same level.
TEST_P(GoldenerAuftrag, GleichtDerFormMitEingaengen) {
  const Fall fall = GetParam();
  testhilfe::TempOrdner ordner;
  const ClipAuftrag auftrag = vorbereitet(fall.datei, ordner.pfad());
  const fs::path neu = ordner.pfad() / "neu.mp4", alt = ordner.pfad() / "alt.mp4";
  rendern(args_bauen(auftrag, neu.string(), ENCODER_SOFTWARE, FIGUREN, Clip{}));
  rendern(args_mit_eingaengen(auftrag, alt.string(), ENCODER_SOFTWARE, FIGUREN, Clip{}));
  EXPECT_EQ(bilder_zaehlen(neu), bilder_zaehlen(alt));
  EXPECT_NEAR(probe(neu).dauer, probe(alt).dauer, 0.001);
  const double d = dauer(plenvik(auftrag));
  for (const double anteil : {0.1, 0.35, 0.6, 0.9}) {
    const double t = std::floor(anteil * d * 25) / 25 + 0.01;
    const double psnr = psnr_bei(neu, alt, t);
    EXPECT_GE(psnr, 45.0) << "bei " << t << " s";
  }
  if (fall.ton) {
    EXPECT_NEAR(ton_pegel(neu), ton_pegel(alt), 0.5);
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, GoldenerAuftrag,
                         ::testing::Values(Fall{"bereich-musik-asetrate.json", true}, Fall{"drei-stuecke.json", true},
                                           Fall{"folge-tempo-blende-zoom.json", true},
                                           Fall{"bereich-schaerfe-spur.json", false},
                                           Fall{"folge-maske-saal.json", true}),
                         [](const auto& info) {
                           std::string name = info.param.datei.substr(0, info.param.datei.size() - 5);
                           std::erase(name, '-');
                           return name;
                         });

// The sound-only preview and the two frame kinds of the same builder, through the real ffmpeg.
TEST(GoldenerAuftrag, NurTonUndRahmenarten) {
  testhilfe::TempOrdner ordner;
  const QuelleInfo info{25.0, 320, 180, 8.0, true};
  const std::string quelle = testhilfe::figuren_video({.sekunden = 8.0}).string();

  ClipAuftrag ton = auftrag_laden("bereich-musik-asetrate.json");
  ton.quelle_pfad = quelle;
  ton.musik_pfad = musik_schreiben(ordner.pfad()).string();
  const fs::path ziel = ordner.pfad() / "ton.mp4";
  auto args = args_bauen(ton, ziel.string(), "", info, NurTon{});
  args.insert(args.begin(), testhilfe::bin("ffmpeg"));
  auto lauf = testhilfe::starten(args);
  ASSERT_EQ(lauf.status, 0) << lauf.err;
  const Probe p = probe(ziel);
  EXPECT_NEAR(p.dauer, dauer(plenvik(ton)), 0.1);
  EXPECT_TRUE(p.ton);
  EXPECT_EQ(p.breite, 0);

  struct Rahmen {
    std::string datei;
    Ausgabeart art;
    std::size_t bildgroesse;
  };
  const std::vector<Rahmen> faelle = {
      {"drei-stuecke.json", Maskenbilder{64, 36, std::nullopt}, 64 * 36 * 3},
      {"folge-tempo-blende-zoom.json", Nahbilder{"bt709", "tv"}, 320 * 180 * 3},
  };
  for (const auto& f : faelle) {
    ClipAuftrag a = auftrag_laden(f.datei);
    a.quelle_pfad = quelle;
    a.musik_pfad.reset();  // frame jobs carry no music
    auto rahmen_args = args_bauen(a, "", "", info, f.art);
    rahmen_args.insert(rahmen_args.begin(), testhilfe::bin("ffmpeg"));
    const auto r = testhilfe::starten(rahmen_args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_EQ(r.aus.size() % f.bildgroesse, 0u) << f.datei;
    const double bilder = static_cast<double>(r.aus.size() / f.bildgroesse);
    EXPECT_NEAR(bilder, dauer(plenvik(a)) * 25, 2.0) << f.datei;
  }
}

}  // namespace

namespace {

// Times (s) where the file's sound starts a click: a sample above half scale after 50 ms below it.
std::vector<double> klicks(const fs::path& datei) {
  const auto lauf = testhilfe::starten({testhilfe::bin("ffmpeg"), "-v", "error", "-i", datei.string(), "-map", "0:a",
                                        "-ac", "1", "-ar", "48000", "-f", "f32le", "-"});
  std::vector<float> x(lauf.aus.size() / sizeof(float));
  std::memcpy(x.data(), lauf.aus.data(), x.size() * sizeof(float));
  std::vector<double> t;
  std::size_t still = 2400;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const bool laut = std::fabs(x[i]) > 0.5f;
    if (laut && still >= 2400) t.push_back(double(i) / 48000);
    still = laut ? 0 : still + 1;
  }
  return t;
}

// The pieces' sound sits under their pictures: a source clicking every 250 ms is cut into the
// three pieces, and every click of the clip comes where its piece puts it, to the sample (AAC
// frames of 1024 samples; a cut inside one once shifted the whole sound late).
TEST(GoldenerAuftrag, TonDerStueckeLiegtAmSchnitt) {
  testhilfe::TempOrdner ordner;
  const fs::path quelle = ordner.pfad() / "klicks.mp4";
  const auto q = testhilfe::starten({testhilfe::bin("ffmpeg"), "-v", "error", "-f", "lavfi", "-i",
                                     "testsrc2=s=320x180:r=25:d=8", "-f", "lavfi", "-i",
                                     "aevalsrc=if(lt(mod(t-0.1\\,0.25)\\,0.002)\\,0.9\\,0):s=48000:d=8", "-c:v",
                                     "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k", "-shortest",
                                     quelle.string()});
  ASSERT_EQ(q.status, 0) << q.err;
  ClipAuftrag auftrag = auftrag_laden("drei-stuecke.json");
  auftrag.quelle_pfad = quelle.string();
  std::vector<double> erwartet;
  double ab = 0;
  for (const auto& s : *auftrag.stuecke) {
    for (double c = 0.1; c < 8; c += 0.25)
      if (c >= s.von && c < s.bis) erwartet.push_back(ab + c - s.von);
    ab += s.bis - s.von;
  }
  for (const bool in_graph : {true, false}) {
    const fs::path ziel = ordner.pfad() / (in_graph ? "neu.mp4" : "alt.mp4");
    rendern(in_graph ? args_bauen(auftrag, ziel.string(), ENCODER_SOFTWARE, FIGUREN, Clip{})
                     : args_mit_eingaengen(auftrag, ziel.string(), ENCODER_SOFTWARE, FIGUREN, Clip{}));
    const auto gefunden = klicks(ziel);
    EXPECT_GE(gefunden.size(), erwartet.size() - 4) << "Quellen im Graph: " << in_graph;
    for (const double t : gefunden) {
      const auto naechster = std::min_element(erwartet.begin(), erwartet.end(), [&](double a, double b) {
        return std::fabs(a - t) < std::fabs(b - t);
      });
      EXPECT_NEAR(t, *naechster, 0.0005) << "Quellen im Graph: " << in_graph;
    }
  }
}

}  // namespace
