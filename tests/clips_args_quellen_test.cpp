// The last step of the argument builder: source cuts read inside the graph, joins split into a
// picture and a sound join, crossfades lengthened behind their end; and the escaping that keeps a
// file name one option value.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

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
  // every use of a cut has its own reader, seeked to the cut: part 1 from 19.98, its sound from
  // there too (it keeps from 20.00), the segment from 40
  EXPECT_NE(g.find("seek_point=19.9800:streams=dv:dec_threads=2,setpts=PTS-19.980000/TB,tpad=stop=1:stop_mode=clone,trim=start=0:end=3.0200["),
            std::string::npos) << g;
  EXPECT_NE(g.find("seek_point=19.9800:streams=da,asetpts=PTS-19.980000/TB,atrim=start=0:end=3.0200["),
            std::string::npos) << g;
  EXPECT_NE(g.find("seek_point=40.0000:streams=da,asetpts=PTS-40.000000/TB,atrim=start=0:end=1.0000["),
            std::string::npos) << g;
  EXPECT_EQ(g.find(":v]"), std::string::npos) << g;
  // picture and sound of a run are joined apart
  EXPECT_NE(g.find("[folge1v][folge2v]concat=n=2:v=1:a=0[lauf1v];[folge1a][folge2a]concat=n=2:v=0:a=1[lauf1a]"),
            std::string::npos) << g;
  EXPECT_EQ(g.find("v=1:a=1"), std::string::npos) << g;
  // the run that fades out is lengthened behind its end; the one after it is not
  EXPECT_NE(g.find(",setsar=1,tpad=stop=5:stop_mode=clone[lauf0x]"), std::string::npos) << g;
  EXPECT_NE(g.find(",setsar=1[lauf1x]"), std::string::npos) << g;
  EXPECT_NE(g.find("[lauf0x][lauf1x]xfade=transition=fade:duration=0.520000:offset=1.520000[vout]"), std::string::npos)
      << g;
}

TEST(QuellenImGraph, StueckeSuchenJedesFuerSich) {
  auto a = bereich();
  a.stuecke = std::vector<vesk::auftrag::Stueck>{{3, 4}, {1, 2.5}};
  const auto g = graph_von(args_bauen(a, "out.mp4", ENCODER_SOFTWARE, HD, Clip{}));
  // one clock for all pieces (the common seek 0.98), each reader seeked to its own piece
  EXPECT_NE(g.find("seek_point=2.9800:streams=dv:dec_threads=2,setpts=PTS-0.980000/TB,tpad=stop=1:stop_mode=clone,trim=start=0[quelle0v]"),
            std::string::npos) << g;
  // sound decodes from the common seek, as one input of the pieces did
  EXPECT_NE(g.find("seek_point=0.9800:streams=da,asetpts=PTS-0.980000/TB,atrim=start=0[quelle1a]"),
            std::string::npos) << g;
  EXPECT_NE(g.find("seek_point=0.9800:streams=dv"), std::string::npos) << g;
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
