// The last step of the argument builder: source cuts read inside the graph, joins split into a
// picture and a sound join, crossfades lengthened behind their end; and the escaping that keeps a
// file name one option value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "clips/args.hpp"
#include "clips/args_quellen.hpp"
#include "auftrag/zeitachse.hpp"
#include "hilfen/fixturen.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vesk::clips;
using namespace vesk::auftrag;
using Liste = std::vector<std::string>;

const QuelleInfo HD{25, 1920, 1080, 60, true};
const std::string S1920 =
    "scale=w='min(1920,iw)':h='min(1920,ih)':force_original_aspect_ratio=decrease,scale=w='trunc(iw/2)*2':"
    "h='trunc(ih/2)*2',setsar=1";
const std::string FMT = "aformat=sample_fmts=fltp:sample_rates=48000:channel_layouts=stereo";

ClipAuftrag bereich() {
  ClipAuftrag a;
  a.mark_id = "m";
  a.quelle_pfad = "q.mp4";
  a.start = 1;
  a.end = 4;
  a.original_ton = true;
  a.musik_lautstaerke = 0.7;
  return a;
}

FolgeTeil teil(double von, double bis, Uebergang u = Uebergang::hart) {
  FolgeTeil t;
  t.von = von;
  t.bis = bis;
  t.uebergang = u;
  return t;
}

std::string graph_von(const Liste& args) {
  auto it = std::find(args.begin(), args.end(), "-filter_complex");
  return it == args.end() ? "" : *(it + 1);
}

TEST(QuellenImGraph, BereichLiestBildUndTonEinzeln) {
  const Liste erwartet = {
      "-y", "-hide_banner", "-nostats", "-progress", "pipe:1", "-filter_complex",
      R"(movie=filename=file\\\:q.mp4:seek_point=1.0000:streams=dv:dec_threads=2,setpts=PTS-1.000000/TB,)"
      "tpad=stop=1:stop_mode=clone,trim=start=0:end=3.0000[quelle0v];"
      R"(amovie=filename=file\\\:q.mp4:seek_point=1.0000:streams=da,asetpts=PTS-1.000000/TB,)"
      "atrim=start=0:end=3.0000[quelle1a];"
      "[quelle0v]" + S1920 + "[vout];[quelle1a]" + FMT + ",afade=t=in:d=0.400,afade=t=out:st=2.250:d=0.750[aout];[aout]asetnsamples=n=1024:p=0[aenc]",
      "-map", "[vout]", "-map", "[aenc]", "-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-ac", "2", "-c:v", "libx264",
      "-preset", "veryfast", "-crf", "21", "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-t", "3.0000", "out.mp4"};
  EXPECT_EQ(args_bauen(bereich(), "out.mp4", ENCODER_SOFTWARE, HD, Clip{}), erwartet);

  // A source whose clock starts late and that stands on its side: the same cut of its own time,
  // turned upright as ffmpeg turns it when it reads the file as an input.
  QuelleInfo hoch = HD;
  hoch.start = 1.4;
  hoch.drehung = -90;
  const auto g = graph_von(args_bauen(bereich(), "out.mp4", ENCODER_SOFTWARE, hoch, Clip{}));
  EXPECT_NE(g.find("dec_threads=2,transpose=clock,setpts=PTS-2.400000/TB,tpad=stop=1:stop_mode=clone,trim"), std::string::npos) << g;
  EXPECT_NE(g.find("streams=da,asetpts=PTS-2.400000/TB,atrim"), std::string::npos) << g;
  hoch.drehung = 90;
  EXPECT_NE(graph_von(args_bauen(bereich(), "o", "", hoch, Clip{})).find(",transpose=cclock,"), std::string::npos);
  hoch.drehung = 180;
  EXPECT_NE(graph_von(args_bauen(bereich(), "o", "", hoch, Clip{})).find(",hflip,vflip,"), std::string::npos);
}

// The list that the `n`-th reader of a kind ("movie=" / "amovie=") reads, decoded from its
// "data:…;base64,…" name inside the graph; empty when there is none.
std::string liste_von(const std::string& g, const std::string& kopf, int n = 0) {
  auto anfang = std::string::npos;
  for (std::size_t von = 0; n >= 0; von = anfang + 1) {
    anfang = g.find(kopf + "filename=data", von);
    if (anfang == std::string::npos) return "";
    if (kopf == "movie=" && anfang > 0 && g[anfang - 1] == 'a') continue;
    --n;
  }
  const auto b64 = g.find("base64", anfang) + 6;
  const auto ende = g.find(":f=concat", b64);
  std::string roh;
  for (std::size_t i = b64; i < ende; ++i)
    if (g[i] != '\\' && g[i] != ',') roh += g[i];
  const std::string zeichen = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string aus;
  std::uint32_t puffer = 0;
  int bits = 0;
  for (const char c : roh) {
    if (c == '=') break;
    puffer = (puffer << 6) | static_cast<std::uint32_t>(zeichen.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      aus += static_cast<char>((puffer >> bits) & 0xFF);
    }
  }
  return aus;
}

TEST(QuellenImGraph, FolgeOhneTeileingaenge) {
  auto a = bereich();
  a.musik_pfad = "t.mp3";
  a.folge = std::vector<FolgeTeil>{teil(10, 12), teil(20, 23, Uebergang::weich), teil(30, 31)};
  a.o_ton = {{40, 41, 0.5, 1, 0.1, 0.1}};
  const auto args = args_bauen(a, "out.mp4", ENCODER_SOFTWARE, HD, Clip{});
  // only the music is left as an input: it is input 0 now
  EXPECT_EQ(std::count(args.begin(), args.end(), "-i"), 1);
  EXPECT_EQ(Liste(args.begin() + 5, args.begin() + 11), (Liste{"-stream_loop", "-1", "-t", "5.500", "-i", "t.mp3"}));
  const auto g = graph_von(args);
  EXPECT_NE(g.find("[0:a]" + FMT + ",volume=0.700[bed]"), std::string::npos) << g;
  // The parts' pictures share two readers that take turns (a crossfade reads two parts at once),
  // each with one decoder: a list of the source's stretches, each opened at its part (part 2
  // from 29.98), read 1.1 s past its end, on a clock a whole number of seconds ahead of the
  // file's (2 and 19 s), the clocks further apart than an entry is long. The first entry only
  // places the second one's clock.
  EXPECT_EQ(liste_von(g, "movie="),
            "ffconcat version 1.0\n"
            "file 'file:q.mp4'\noutpoint 0\nduration 11.980000\n"
            "file 'file:q.mp4'\ninpoint 9.980000\noutpoint 13.080000\nduration 37.000000\n"
            "file 'file:q.mp4'\ninpoint 29.980000\noutpoint 32.080000\n");
  EXPECT_EQ(liste_von(g, "movie=", 1),
            "ffconcat version 1.0\n"
            "file 'file:q.mp4'\noutpoint 0\nduration 21.980000\n"
            "file 'file:q.mp4'\ninpoint 19.980000\noutpoint 24.080000\n");
  EXPECT_NE(g.find(":f=concat:format_opts=safe=0:streams=dv:dec_threads=2,split=2[strecke0v][strecke1v]"),
            std::string::npos) << g;
  EXPECT_NE(g.find(":f=concat:format_opts=safe=0:streams=dv:dec_threads=2,split=1[wechsel0v]"), std::string::npos)
      << g;
  // each part takes its own stretch back onto its cut's clock and ends before the next entry's
  // frames
  EXPECT_NE(g.find("[strecke0v]setpts=PTS-2/TB-9.980000/TB,trim=end=6.020000,trim=start=0:end=2.0200[quelle0v]"),
            std::string::npos) << g;
  EXPECT_NE(g.find("[wechsel0v]setpts=PTS-2/TB-19.980000/TB,trim=start=0:end=3.0200[quelle2v]"), std::string::npos)
      << g;
  EXPECT_NE(g.find("[strecke1v]setpts=PTS-19/TB-29.980000/TB,trim=start=0:end=1.0200[quelle4v]"), std::string::npos)
      << g;
  // the parts' sound likewise, each entry opened at the cut's own start
  EXPECT_EQ(liste_von(g, "amovie="),
            "ffconcat version 1.0\n"
            "file 'file:q.mp4'\noutpoint 0\nduration 11.980000\n"
            "file 'file:q.mp4'\ninpoint 9.980000\noutpoint 13.100000\nduration 37.000000\n"
            "file 'file:q.mp4'\ninpoint 29.980000\noutpoint 32.100000\n");
  EXPECT_NE(g.find("[wechsel0a]asetpts=PTS-2/TB-19.980000/TB,atrim=start=0:end=3.0200[quelle3a]"), std::string::npos)
      << g;
  // the sound segment is mixed over the parts, not after them: a reader of its own from 40
  EXPECT_NE(g.find("seek_point=40.0000:streams=da,asetpts=PTS-40.000000/TB,atrim=start=0:end=1.0000["),
            std::string::npos) << g;
  EXPECT_EQ(g.find(":v]"), std::string::npos) << g;
  // picture and sound of a run are joined apart
  EXPECT_NE(g.find("[folge1v][folge2v]concat=n=2:v=1:a=0[lauf1v];[folge1a][folge2a]concat=n=2:v=0:a=1[lauf1a]"),
            std::string::npos) << g;
  EXPECT_EQ(g.find("v=1:a=1"), std::string::npos) << g;
  // both runs of the fade are lengthened behind their ends: the one that fades out for the whole
  // fade, the one that fades in (the clip's last) so that the fade never waits on its end
  EXPECT_NE(g.find(",setsar=1,tpad=stop=5:stop_mode=clone[lauf0x]"), std::string::npos) << g;
  EXPECT_NE(g.find(",setsar=1,tpad=stop=5:stop_mode=clone[lauf1x]"), std::string::npos) << g;
  EXPECT_NE(g.find("[lauf0x][lauf1x]xfade=transition=fade:duration=0.520000:offset=1.520000[vout]"), std::string::npos)
      << g;
}

TEST(QuellenImGraph, StueckeAusEinerListe) {
  auto a = bereich();
  a.stuecke = std::vector<vesk::auftrag::Stueck>{{3, 4}, {1, 2.5}};
  const auto g = graph_von(args_bauen(a, "out.mp4", ENCODER_SOFTWARE, HD, Clip{}));
  // pieces have no -t: an entry ends 1.1 s after its piece's trim; the picture's entry opens at
  // the piece's first frame, the sound's at the common seek 0.98, as one input of the pieces did
  EXPECT_EQ(liste_von(g, "movie="),
            "ffconcat version 1.0\n"
            "file 'file:q.mp4'\noutpoint 0\nduration 4.980000\n"
            "file 'file:q.mp4'\ninpoint 2.980000\noutpoint 5.080000\n");
  EXPECT_EQ(liste_von(g, "movie=", 1),
            "ffconcat version 1.0\n"
            "file 'file:q.mp4'\noutpoint 0\nduration 2.980000\n"
            "file 'file:q.mp4'\ninpoint 0.980000\noutpoint 3.580000\n");
  EXPECT_EQ(liste_von(g, "amovie=", 1),
            "ffconcat version 1.0\n"
            "file 'file:q.mp4'\noutpoint 0\nduration 2.980000\n"
            "file 'file:q.mp4'\ninpoint 0.980000\noutpoint 3.600000\n");
  // one clock for all pieces (the common seek 0.98) behind each entry's own offset
  EXPECT_NE(g.find("[strecke0v]setpts=PTS-2/TB-0.980000/TB,trim=start=0:end=3.0000[quelle0v]"), std::string::npos)
      << g;
  EXPECT_NE(g.find("[strecke0a]asetpts=PTS-2/TB-0.980000/TB,atrim=start=0:end=3.0200[quelle1a]"), std::string::npos) << g;
  EXPECT_NE(g.find("[quelle0v]trim=start=2.0000:end=3.0000,setpts=PTS-STARTPTS[plenvik0v]"), std::string::npos) << g;
  EXPECT_NE(g.find("concat=n=2:v=1:a=0[vsrc];[plenvik0a][plenvik1a]concat=n=2:v=0:a=1[asrc]"), std::string::npos) << g;
}

TEST(QuellenImGraph, RahmenartenUndNurTon) {
  auto a = bereich();
  a.original_ton = false;
  a.blende = BlendeAuftrag{};
  a.blende->spur_pfad = "s.y";
  a.blende->breite = 64;
  a.blende->hoehe = 36;
  a.blende->fps = 15;
  const auto maske = args_bauen(a, "", "", HD, Maskenbilder{64, 36, std::nullopt});
  EXPECT_EQ(Liste(maske.begin(), maske.begin() + 7),
            (Liste{"-y", "-loglevel", "error", "-nostdin", "-hide_banner", "-nostats", "-filter_complex"}));
  EXPECT_EQ(graph_von(maske).find("amovie"), std::string::npos);
  // the focus track stays an input, now input 0
  const auto clip = args_bauen(a, "out.mp4", "", HD, Clip{});
  EXPECT_NE(graph_von(clip).find("[0:v]format=gray,fps=25.0000"), std::string::npos);
  a.o_ton = {{2, 3, 0.5, 1, 0.1, 0.1}};
  const auto ton = args_bauen(a, "out.mp4", "", HD, NurTon{});
  EXPECT_EQ(std::count(ton.begin(), ton.end(), "-i"), 0);
  EXPECT_EQ(graph_von(ton).find("streams=dv"), std::string::npos);
  EXPECT_NE(graph_von(ton).find("amovie=filename="), std::string::npos);
}

TEST(QuellenImGraph, VerbundTrennen) {
  struct Fall {
    std::string ein, aus;
  };
  const std::vector<Fall> faelle = {
      {"[a][b]concat=n=1:v=1:a=1[x][y]", "[a]concat=n=1:v=1:a=0[x];[b]concat=n=1:v=0:a=1[y]"},
      {"[a][b][c][d]concat=n=2:v=1:a=1[x][y]", "[a][c]concat=n=2:v=1:a=0[x];[b][d]concat=n=2:v=0:a=1[y]"},
      {"[a][c]concat=n=2:v=1:a=0[x]", "[a][c]concat=n=2:v=1:a=0[x]"},
      {"[a]scale=2:2[x]", "[a]scale=2:2[x]"},
  };
  for (const auto& f : faelle) EXPECT_EQ(verbund_trennen(f.ein), f.aus) << f.ein;
}

TEST(QuellenImGraph, GraphWert) {
  EXPECT_EQ(graph_wert("/a/b-c_d.mp4"), "/a/b-c_d.mp4");
  EXPECT_EQ(graph_wert("a:b"), R"(a\\\:b)");
  EXPECT_EQ(graph_wert("a'b"), R"(a\\\'b)");
  EXPECT_EQ(graph_wert(R"(a\b)"), R"(a\\\\b)");
  EXPECT_EQ(graph_wert("ä b"), R"(ä\\\ b)");
}

// The md5 of every decoded frame of a file's picture, with its time.
std::vector<std::pair<double, std::string>> bild_md5(const fs::path& datei) {
  const auto lauf = testhilfe::starten({testhilfe::bin("ffmpeg"), "-v", "error", "-i", datei.string(), "-map", "0:v",
                                        "-f", "framemd5", "-"});
  std::vector<std::pair<double, std::string>> bilder;
  std::istringstream zeilen(lauf.aus);
  double takt = 0;  // seconds per tick of the time base ("#tb 0: 1/12800")
  for (std::string zeile; std::getline(zeilen, zeile);) {
    if (zeile.rfind("#tb 0: ", 0) == 0) takt = std::stod(zeile.substr(7)) / std::stod(zeile.substr(zeile.find('/') + 1));
    if (zeile.empty() || zeile[0] == '#') continue;
    std::vector<std::string> feld;
    std::istringstream teile(zeile);
    for (std::string f; std::getline(teile, f, ',');) feld.push_back(f.substr(f.find_first_not_of(' ')));
    bilder.emplace_back(std::stod(feld.at(2)) * takt, feld.back());
  }
  return bilder;
}

// Parts in any order of the source, overlapping, read by the two readers of lists: every part
// shows exactly the source frames of its stretch, in order, no frame of another entry in between.
TEST(QuellenImGraph, TeileAusEinerListeZeigenIhreBilder) {
  testhilfe::TempOrdner ordner;
  ClipAuftrag a = bereich();
  a.original_ton = false;
  a.quelle_pfad = testhilfe::figuren_video({.sekunden = 6.0}).string();
  a.folge = std::vector<FolgeTeil>{teil(3, 4.4), teil(0.52, 2), teil(2.48, 3.2), teil(0.6, 1.2), teil(4.6, 5.96)};
  const fs::path ziel = ordner.pfad() / "bilder.nut";
  auto args = args_bauen(a, ziel.string(), ENCODER_SOFTWARE, QuelleInfo{25, 320, 180, 6, false}, Clip{});
  ASSERT_NE(graph_von(args).find("split=3[strecke0v]"), std::string::npos) << graph_von(args);
  ASSERT_NE(graph_von(args).find("split=2[wechsel0v]"), std::string::npos) << graph_von(args);
  // the graph's frames as they are, without the lossy encoder
  std::replace(args.begin(), args.end(), std::string("libx264"), std::string("rawvideo"));
  args.insert(args.begin(), testhilfe::bin("ffmpeg"));
  const auto lauf = testhilfe::starten(args);
  ASSERT_EQ(lauf.status, 0) << lauf.err.substr(lauf.err.size() > 2000 ? lauf.err.size() - 2000 : 0);

  std::vector<std::string> erwartet;
  const auto quelle = bild_md5(a.quelle_pfad);
  for (const auto& t : *a.folge)
    for (const auto& [zeit, md5] : quelle)
      if (zeit >= t.von - 0.02 && zeit < t.bis - 0.02) erwartet.push_back(md5);
  std::vector<std::string> gefunden;
  for (const auto& [zeit, md5] : bild_md5(ziel)) gefunden.push_back(md5);
  ASSERT_EQ(gefunden.size(), erwartet.size());
  for (std::size_t i = 0; i < gefunden.size(); ++i) EXPECT_EQ(gefunden[i], erwartet[i]) << "Bild " << i;
}

// A file whose name holds every character that the graph and option parsers treat specially is
// read as that file: the render succeeds and has the planned length.
TEST(QuellenImGraph, DateinameMitSonderzeichen) {
  testhilfe::TempOrdner ordner;
  const fs::path seltsam = ordner.pfad() / "a'b:c,d;e[f]g\\h i=j%k movie=x.mp4";
  fs::copy_file(testhilfe::figuren_video({.sekunden = 4.0}), seltsam);
  ClipAuftrag a = bereich();
  a.quelle_pfad = seltsam.string();
  a.folge = std::vector<FolgeTeil>{teil(0.5, 1.5), teil(2, 3.5, Uebergang::weich)};
  const fs::path ziel = ordner.pfad() / "clip.mp4";
  auto args = args_bauen(a, ziel.string(), ENCODER_SOFTWARE, QuelleInfo{25, 320, 180, 4, true}, Clip{});
  args.insert(args.begin(), testhilfe::bin("ffmpeg"));
  const auto lauf = testhilfe::starten(args);
  ASSERT_EQ(lauf.status, 0) << lauf.err.substr(lauf.err.size() > 2000 ? lauf.err.size() - 2000 : 0);
  const auto probe = testhilfe::starten({testhilfe::bin("ffprobe"), "-v", "error", "-show_entries", "format=duration",
                                         "-of", "csv=p=0", ziel.string()});
  EXPECT_NEAR(std::stod(probe.aus), dauer(plenvik(a)), 0.1);
}

}  // namespace
