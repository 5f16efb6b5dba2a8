// Job shapes with prepared part files (sharpened, slowed, close-ups), rendered run by run: every
// frame of the clip is the frame its part calls for — the source's frame, the prepared file's
// frame, or inside a crossfade a blend of the two parts' frames — and the clip has exactly the
// frames the parts call for. The stages are stand-ins that write small prepared files the way the
// real ones do (FFV1, the part's frames, the sharpened file with the part's sound); the renders are
// lossless, so every frame outside a crossfade must match to the byte (luma).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "auftrag/auftrag.hpp"
#include "auftrag/stufen.hpp"
#include "auftrag/zeitachse.hpp"
#include "clips/args.hpp"
#include "clips/ffmpeg_lauf.hpp"
#include "clips/pruefen.hpp"
#include "clips/quelle_info.hpp"
#include "clips/rohbild.hpp"
#include "clips/rohbild_lauf.hpp"
#include "clips/vorpruefung.hpp"
#include "hilfen/fixturen.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/zahlen.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vesk::clips;
using vesk::auftrag::ClipAuftrag;
using vesk::auftrag::FolgeTeil;
using vesk::auftrag::QuelleInfo;
using vesk::auftrag::Uebergang;

constexpr int B = 160, H = 90, FPS = 25;
constexpr std::size_t EBENE = static_cast<std::size_t>(B) * H;

enum class Art { quelle, scharf, langsam, nah };

struct TeilFall {
  double von, bis;
  Uebergang uebergang;
  Art art = Art::quelle;
  bool zoom = false;
};

struct FormFall {
  const char* name;
  std::vector<TeilFall> teile;
  bool tiefe = false;  // depth of field over a moving focus track, a person mask and a plate per blurred run
  bool ton = false;    // music and a segment of the source's own sound
};

void ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {testhilfe::bin("ffmpeg"), "-v", "error", "-y"});
  const auto lauf = testhilfe::starten(args);
  ASSERT_EQ(lauf.status, 0) << lauf.err;
}

// The luma planes of every frame of a video (160×90).
std::vector<std::string> ebenen(const fs::path& datei) {
  const auto lauf = testhilfe::starten({testhilfe::bin("ffmpeg"), "-v", "error", "-i", datei.string(), "-f", "rawvideo",
                                        "-pix_fmt", "gray", "pipe:1"});
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  std::vector<std::string> aus;
  for (std::size_t i = 0; i + EBENE <= lauf.aus.size(); i += EBENE) aus.push_back(lauf.aus.substr(i, EBENE));
  return aus;
}

double strom_dauer(const fs::path& datei, const char* strom) {
  const auto lauf = testhilfe::starten({testhilfe::bin("ffprobe"), "-v", "error", "-select_streams", strom,
                                        "-show_entries", "stream=duration", "-of", "csv=p=0", datei.string()});
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  return std::atof(lauf.aus.c_str());
}

std::string vf_von(const FolgeTeil& t) {
  const double h = 0.5 / FPS;
  return "trim=start=" + vesk::fest(t.von - h, 4) + ":end=" + vesk::fest(t.bis - h, 4) + ",setpts=PTS-STARTPTS";
}

// A prepared file of part `t` as its stage writes it: the part's frames, marked so that a frame
// taken from the source instead shows (sharpened: negated; slowed: each frame twice, mirrored;
// close-up: the centre enlarged), FFV1 at the clip's size; the sharpened file with the part's sound.
std::string vorbereiten(const fs::path& ordner, const std::string& name, const fs::path& quelle, const FolgeTeil& t,
                        Art art) {
  const fs::path ziel = ordner / (name + ".mkv");
  std::string vf = vf_von(t);
  if (art == Art::scharf) vf += ",negate";
  if (art == Art::langsam) vf += ",setpts=2*PTS,fps=25,hflip";
  if (art == Art::nah) vf += ",crop=80:46,scale=160:90";
  std::vector<std::string> args = {"-i", quelle.string()};
  if (art == Art::scharf) {
    const double ss = std::max(t.von - 0.5 / FPS, 0.0);
    args.insert(args.end(), {"-ss", vesk::fest(ss, 4), "-t", vesk::fest(t.bis - ss, 4), "-i", quelle.string(), "-map",
                             "0:v", "-map", "1:a:0", "-c:a", "pcm_f32le"});
  }
  args.insert(args.end(), {"-vf", vf + ",format=yuv420p", "-c:v", "ffv1", ziel.string()});
  ffmpeg(args);
  return ziel.string();
}

// A small lossless video of 160×90 at 25 frames a second: `filter` behind a grey frame.
std::string ebene(const fs::path& ziel, double sekunden, const std::string& filter) {
  ffmpeg({"-f", "lavfi", "-i", "color=c=gray:s=160x90:r=25:d=" + vesk::fest(sekunden, 2) + "," + filter, "-c:v", "ffv1",
          ziel.string()});
  return ziel.string();
}

// A person mask and a plate per blurred run, as long as the run, each frame different from the one
// before: a stretch of a run that read them from the wrong frame shows it.
vesk::auftrag::MaskenLaeufe masken(const vesk::auftrag::StufenKontext& k) {
  vesk::auftrag::MaskenLaeufe m;
  const auto& teile = *k.auftrag.folge;
  for (const auto& lauf : vesk::auftrag::bild_laeufe(teile, k.auftrag.blende)) {
    double d = 0;
    for (std::size_t i = lauf.von; i < lauf.bis; ++i) d += vesk::auftrag::teil_laenge(teile[i]);
    const std::string nr = std::to_string(m.laeufe.size());
    const auto maske = ebene(k.ordner / ("maske" + nr + ".mkv"), d, "format=gray,geq=lum='255*mod(floor((Y+2*N)/5),2)'");
    const auto saal = ebene(k.ordner / ("saal" + nr + ".mkv"), d, "format=rgb24,geq=r='40':g='X+N':b='Y+3*N'");
    m.laeufe.push_back({maske, saal});
  }
  return m;
}

// Stand-in stages: each writes the files of the parts that ask for it.
vesk::auftrag::Stufen stufen(const fs::path& quelle) {
  const auto stufe = [quelle](Art art, auto wer) {
    return [quelle, art, wer](const vesk::auftrag::StufenKontext& k) {
      vesk::auftrag::TeilDateien dateien;
      const auto& teile = *k.auftrag.folge;
      for (std::size_t i = 0; i < teile.size(); ++i) {
        if (!wer(teile[i])) {
          dateien.emplace_back();
          continue;
        }
        const char* kurz = art == Art::scharf ? "ns" : art == Art::langsam ? "zl" : "nah";
        dateien.push_back(vorbereiten(k.ordner, k.auftrag.mark_id + "." + kurz + "-" + std::to_string(i), quelle, teile[i], art));
      }
      return dateien;
    };
  };
  vesk::auftrag::Stufen s;
  s.schaerfen = stufe(Art::scharf, [](const FolgeTeil& t) { return t.schaerfe.has_value(); });
  s.zeitlupe = stufe(Art::langsam, [](const FolgeTeil& t) { return t.tempo < 1; });
  s.nah = stufe(Art::nah, [](const FolgeTeil& t) { return t.nah; });
  s.nah_spur = [](const ClipAuftrag&, const fs::path&) { return std::optional<std::string>(); };
  s.masken_laeufe = masken;
  return s;
}

ClipAuftrag auftrag_von(const FormFall& fall, testhilfe::TestApp& t, const fs::path& quelle) {
  ClipAuftrag a;
  a.mark_id = "7d1f3b5c-9e2a-4c6b-8d0f-1a2b3c4d5e6f";
  a.quelle_pfad = quelle.string();
  a.original_ton = true;
  std::vector<FolgeTeil> teile;
  for (const auto& tf : fall.teile) {
    FolgeTeil teil;
    teil.von = tf.von;
    teil.bis = tf.bis;
    teil.uebergang = tf.uebergang;
    teil.blende = 0.4;
    if (tf.art == Art::scharf) teil.schaerfe = 0.5;
    if (tf.art == Art::langsam) teil.tempo = 0.5;
    if (tf.art == Art::nah) teil.nah = true;
    if (tf.zoom || tf.art == Art::nah)
      teil.zoom = {{0, 1, 0.5, 0.5}, {teil.bis - teil.von, 2, 0.4, 0.6}};
    teile.push_back(teil);
  }
  a.folge = teile;
  a.start = teile.front().von;
  a.end = teile.back().bis;
  if (fall.tiefe) {
    // A left-to-right ramp that moves with every frame: a stretch that read its track from the
    // wrong frame, or smoothed it over the wrong neighbours, shows it.
    const fs::path spur = t.app.daten_ordner / "clips" / "spur.y";
    fs::create_directories(spur.parent_path());
    std::ofstream aus(spur, std::ios::binary);
    for (std::uint32_t n = 0; n < 200; ++n)
      for (std::uint32_t y = 0; y < 36; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) aus.put(static_cast<char>((x * 4 + n * 7) & 0xFF));
    vesk::auftrag::BlendeAuftrag bl;
    bl.spur_pfad = spur.string();
    bl.breite = 64;
    bl.hoehe = 36;
    bl.fps = 15;
    bl.staerke_px = 10;
    a.blende = bl;
  }
  if (fall.ton) {
    const fs::path musik = t.app.daten_ordner / "musik" / "musik.m4a";
    fs::create_directories(musik.parent_path());
    ffmpeg({"-f", "lavfi", "-i", "sine=f=330:d=12", "-ac", "2", musik.string()});
    a.musik_pfad = musik.string();
    a.musik_lautstaerke = 0.5;
    a.o_ton = {{1.0, 2.0, 0.5, 1.0, 0.1, 0.1}};
  }
  return a;
}

// Mean absolute difference of two planes.
double abstand(const std::string& a, const std::string& b) {
  double summe = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    summe += std::abs(static_cast<int>(static_cast<unsigned char>(a[i])) - static_cast<unsigned char>(b[i]));
  return summe / static_cast<double>(a.size());
}

// The blend share of `b` in `bild` (least difference over steps of 1/100) and that difference.
std::pair<double, double> mischung(const std::string& bild, const std::string& a, const std::string& b) {
  std::pair<double, double> beste{0, 1e9};
  for (int p = 0; p <= 100; ++p) {
    double summe = 0;
    for (std::size_t i = 0; i < bild.size(); ++i) {
      const double m = (1 - p / 100.0) * static_cast<unsigned char>(a[i]) + p / 100.0 * static_cast<unsigned char>(b[i]);
      summe += std::abs(static_cast<unsigned char>(bild[i]) - m);
    }
    if (summe / static_cast<double>(bild.size()) < beste.second) beste = {p / 100.0, summe / static_cast<double>(bild.size())};
  }
  return beste;
}

// What each frame of the clip must show: the frame of one part, or in a crossfade a blend of two.
struct Soll {
  const std::string* a = nullptr;
  const std::string* b = nullptr;
  bool vom_graph = false;  // a zoomed or blurred part: its frames are the one graph's
  std::size_t blende = 0;  // the part the crossfade leads into
};

TEST(RohbildFormen, JedesBildWieDieTeile) {
  const auto h = Uebergang::hart, w = Uebergang::weich;
  const std::vector<FormFall> faelle = {
      {"geschärft zwischen Schnitten, ein Lauf",
       {{0.4, 1.2, h}, {2.0, 2.8, h, Art::scharf}, {4.0, 4.8, h}, {5.0, 5.4, h, Art::scharf}}},
      {"geschärft und langsam zwischen Blenden, Musik und eigener Ton",
       {{0.4, 1.6, h, Art::scharf}, {2.0, 2.6, w, Art::langsam}, {4.0, 5.2, w}}, false, true},
      {"Blende in einen Lauf mit geschärftem Teil, dann Schnitt",
       {{0.4, 1.6, h}, {2.0, 2.8, w}, {3.0, 3.8, h, Art::scharf}, {5.0, 5.8, h}}},
      {"Ultranah zwischen Blenden", {{0.4, 1.6, h}, {2.0, 2.8, w, Art::nah}, {4.0, 5.2, w}}},
      {"Tiefenschärfe über langsamem Teil", {{0.4, 1.6, h}, {2.0, 2.6, h, Art::langsam}, {4.0, 5.2, w}}, true},
      {"Kamera über geschärftem Teil", {{0.4, 1.6, h, Art::quelle, true}, {2.0, 2.8, h, Art::scharf, true}, {4.0, 5.2, w}}},
      {"ein geschärfter Teil", {{2.0, 3.2, h, Art::scharf}}},
      {"Tiefenschärfe über geschärftem Teil zwischen anderen Teilen",
       {{0.4, 1.2, h}, {2.0, 2.8, h, Art::scharf}, {3.2, 4.0, h}, {4.4, 5.0, h, Art::langsam}, {5.4, 6.2, h}}, true},
      {"Kamera über langsamem und geschärftem Teil",
       {{0.4, 1.2, h, Art::quelle, true}, {2.0, 2.6, h, Art::langsam, true}, {3.0, 3.8, h, Art::scharf, true},
        {4.2, 5.0, h, Art::quelle, true}}},
      {"Tiefenschärfe, Kamera und Ultranah zwischen Blenden, Musik und eigener Ton",
       {{0.4, 1.2, h, Art::quelle, true}, {1.6, 2.4, h, Art::scharf, true}, {2.8, 3.6, w, Art::nah},
        {4.0, 4.6, w, Art::langsam, true}, {5.0, 5.8, h, Art::quelle, true}},
       true, true},
  };
  const fs::path quelle = testhilfe::figuren_video({.breite = B, .hoehe = H, .sekunden = 8.0});
  const auto quell_ebenen = ebenen(quelle);
  const auto stand_ins = stufen(quelle);
  const QuelleInfo info = quelle_info_mit(testhilfe::bin("ffprobe"), quelle.string());
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.name);
    testhilfe::TestApp t;
    ClipAuftrag arbeit = auftrag_von(fall, t, quelle);
    ASSERT_FALSE(folge_gegen_quelle(arbeit, info));
    const fs::path ordner = t.app.daten_ordner / "clips";
    fs::create_directories(ordner);
    vesk::auftrag::stufen_laufen(stand_ins, t.app, arbeit, info, ordner);
    const ClipAuftrag auftrag = fuer_ffmpeg(arbeit);

    // Run by run, lossless.
    const std::array<std::string, 2> zwischen = {(ordner / "a.roh").string(), (ordner / "b.roh").string()};
    for (const auto& p : zwischen) std::ofstream(p).flush();
    const fs::path clip = ordner / "rohr.mp4";
    const auto plan = rohplan(auftrag, clip.string(), ENCODER_SOFTWARE, info);
    ASSERT_TRUE(plan);
    // No ffmpeg opens more than one prepared file (each holds what it read ahead of every file it
    // has open until it ends), and the encoder none.
    std::vector<std::string> dateien;
    for (const auto& teil : *auftrag.folge)
      if (const auto& d = vesk::auftrag::ersatz_datei(teil)) dateien.push_back(*d);
    const auto geoeffnet = [&](const std::vector<std::string>& args) {
      return std::count_if(dateien.begin(), dateien.end(), [&](const std::string& d) {
        return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a.find(d) != std::string::npos; });
      });
    };
    for (std::size_t k = 0; k < plan->kinder.size(); ++k) EXPECT_LE(geoeffnet(plan->kinder[k].args), 1) << "Lauf " << k;
    EXPECT_EQ(geoeffnet(plan->kodierer), 0);
    auto kodierer = plan->kodierer;
    *(std::find(kodierer.begin(), kodierer.end(), "-crf") + 1) = "0";
    FfmpegLauf lauf{kodierer, "m", "clip-fortschritt", 10, 0, 1, std::chrono::seconds(60), {}};
    lauf.zufuhr = [&](int fd) {
      rohbild_zufuehren(*plan, zwischen, fd, testhilfe::bin("ffmpeg"), clip, std::chrono::seconds(60));
    };
    ffmpeg_laufen_mit(t.app, testhilfe::bin("ffmpeg"), lauf);
    const auto bilder = ebenen(clip);

    // Zoomed and blurred parts are compared with the one graph (the blur moves a sharp picture by a
    // level here and there), lossless too.
    std::vector<std::string> graph_bilder;
    if (fall.tiefe || std::any_of(fall.teile.begin(), fall.teile.end(), [](const TeilFall& tf) { return tf.zoom; })) {
      auto args = args_bauen(auftrag, (ordner / "graph.mp4").string(), ENCODER_SOFTWARE, info, Clip{});
      *(std::find(args.begin(), args.end(), "-crf") + 1) = "0";
      ffmpeg_laufen_mit(t.app, testhilfe::bin("ffmpeg"),
                        FfmpegLauf{args, "m", "clip-fortschritt", 10, 0, 1, std::chrono::seconds(60), {}});
      graph_bilder = ebenen(ordner / "graph.mp4");
    }

    // Each part's frames, and where they lie in the clip.
    const auto& teile = *arbeit.folge;
    std::vector<std::vector<std::string>> teil_bilder;
    for (const auto& teil : teile) {
      if (const auto& datei = vesk::auftrag::ersatz_datei(teil)) {
        teil_bilder.push_back(ebenen(*datei));
      } else {
        const auto erstes = static_cast<std::size_t>(std::lround(teil.von * FPS));
        const auto n = static_cast<std::size_t>(std::lround((teil.bis - teil.von) * FPS));
        teil_bilder.emplace_back(quell_ebenen.begin() + static_cast<std::ptrdiff_t>(erstes),
                                 quell_ebenen.begin() + static_cast<std::ptrdiff_t>(erstes + n));
      }
    }
    std::vector<Soll> soll;
    for (std::size_t i = 0; i < teile.size(); ++i) {
      const auto n = static_cast<std::size_t>(std::lround(vesk::auftrag::teil_laenge(teile[i]) * FPS));
      ASSERT_EQ(teil_bilder[i].size(), n) << "Teil " << i;
      const auto m = static_cast<std::size_t>(std::lround(vesk::auftrag::blende_laenge(teile, i) * FPS));
      const std::size_t anfang = soll.size() - m;
      for (std::size_t j = 0; j < n; ++j) {
        if (j < m) {
          soll[anfang + j].b = &teil_bilder[i][j];
          soll[anfang + j].blende = i;
          soll[anfang + j].vom_graph |= fall.teile[i].zoom || fall.tiefe;
        }
        else
          soll.push_back({&teil_bilder[i][j], nullptr, fall.teile[i].zoom || fall.tiefe});
      }
    }
    ASSERT_EQ(bilder.size(), soll.size());
    double anteil = -1;
    std::size_t blende = 0;
    for (std::size_t n = 0; n < soll.size(); ++n) {
      SCOPED_TRACE(n);
      if (soll[n].vom_graph && soll[n].b) {
        // A crossfade of a zoomed or blurred part: the graph's blend (in 4:4:4) within two levels.
        ASSERT_EQ(graph_bilder.size(), soll.size());
        EXPECT_LT(abstand(bilder[n], graph_bilder[n]), 2.0);
      } else if (soll[n].vom_graph) {
        ASSERT_EQ(graph_bilder.size(), soll.size());
        EXPECT_TRUE(bilder[n] == graph_bilder[n]) << abstand(bilder[n], graph_bilder[n]);
      } else if (!soll[n].b) {
        anteil = -1;
        EXPECT_TRUE(bilder[n] == *soll[n].a) << abstand(bilder[n], *soll[n].a);
      } else {
        // A crossfade: a blend of the two parts' frames, the incoming share growing.
        const auto [p, rest] = mischung(bilder[n], *soll[n].a, *soll[n].b);
        EXPECT_LT(rest, 1.0);
        if (soll[n].blende == blende) {
          EXPECT_GE(p, anteil);
        }
        anteil = p;
        blende = soll[n].blende;
      }
    }
    if (fall.ton) {
      EXPECT_NEAR(strom_dauer(clip, "a"), strom_dauer(clip, "v"), 0.05);
    }
  }
}

}  // namespace
