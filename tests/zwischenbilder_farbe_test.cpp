/*
 * Checks how a source's colour description is read from ffprobe's JSON and then turned into ffmpeg
 * arguments. farbe_aus_probe fills a Farbe with a matrix, a range and a list of output tags.
 * lese_args and lese_args_geschaerft use matrix and range to decode frames to rgb24, and
 * schreib_args uses the same pair for the way back and adds the tags. Both directions must agree,
 * or the slowed frames would differ in colour from the rest of the clip. The table tests need no
 * video; the real probe runs on generated files.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "hilfen/fixturen.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"
#include "zwischenbilder/farbe.hpp"

namespace {

using namespace vesk::zwischenbilder;
using Paare = std::vector<std::pair<std::string, std::string>>;

// One probe answer and the expected Farbe. kennzeichen is a list of pairs and not a map, so the
// order of the tags is checked as well.
struct FarbFall {
  const char* strom;  // the first stream of ffprobe's answer, as JSON
  const char* matrix;
  const char* bereich;
  Paare kennzeichen;
};

TEST(Farbe, TabelleAusDerProbe) {
  // Several source names share one matrix: bt470bg and smpte170m convert with bt601, bt2020nc and
  // bt2020c with bt2020, yet each keeps its own name in the tag. Names are matched with case. An
  // empty text, a number or null gives no tag, while the range tag is there in every row, as "tv"
  // when nothing else is known.
  const std::vector<FarbFall> faelle = {
      {R"({"color_space":"unknown","pix_fmt":"yuv420p"})", "bt709", "tv", {{"-color_range", "tv"}}},
      {R"({"color_space":"bt470bg"})", "bt601", "tv", {{"-colorspace", "bt470bg"}, {"-color_range", "tv"}}},
      {R"({"color_space":"smpte170m","color_primaries":"smpte170m","color_transfer":"bt709","color_range":"tv"})",
       "bt601", "tv",
       {{"-colorspace", "smpte170m"}, {"-color_primaries", "smpte170m"}, {"-color_trc", "bt709"}, {"-color_range", "tv"}}},
      {R"({"color_space":"bt2020nc","color_range":"pc"})", "bt2020", "pc", {{"-colorspace", "bt2020nc"}, {"-color_range", "pc"}}},
      {R"({"color_space":"bt2020c"})", "bt2020", "tv", {{"-colorspace", "bt2020c"}, {"-color_range", "tv"}}},
      {R"({"color_space":"smpte240m"})", "smpte240m", "tv", {{"-colorspace", "smpte240m"}, {"-color_range", "tv"}}},
      {R"({"color_space":"fcc"})", "fcc", "tv", {{"-colorspace", "fcc"}, {"-color_range", "tv"}}},
      // Any other given value is tagged as printed but converts with bt709; "reserved" counts as given.
      {R"({"color_space":"reserved","color_primaries":"","color_transfer":7})", "bt709", "tv",
       {{"-colorspace", "reserved"}, {"-color_range", "tv"}}},
      {R"({"color_space":"BT470BG"})", "bt709", "tv", {{"-colorspace", "BT470BG"}, {"-color_range", "tv"}}},
      // The range: "tv" does not stop the yuvj rule; "unknown" counts as absent.
      {R"({"color_range":"tv","pix_fmt":"yuvj420p"})", "bt709", "pc", {{"-color_range", "pc"}}},
      {R"({"pix_fmt":"yuv420p"})", "bt709", "tv", {{"-color_range", "tv"}}},
      {R"({"color_range":"unknown","pix_fmt":"yuvj422p"})", "bt709", "pc", {{"-color_range", "pc"}}},
      {R"({"color_range":null,"pix_fmt":null,"color_space":null})", "bt709", "tv", {{"-color_range", "tv"}}},
      {R"({})", "bt709", "tv", {{"-color_range", "tv"}}},
  };
  for (const auto& f : faelle) {
    // A second stream with "fcc" follows each case; if it were looked at, the matrix or the tags
    // would change.
    const auto antwort = nlohmann::json::parse(std::string(R"({"streams":[)") + f.strom + R"(,{"color_space":"fcc"}]})");
    const Farbe farbe = farbe_aus_probe(antwort);
    EXPECT_EQ(farbe.matrix, f.matrix) << f.strom;
    EXPECT_EQ(farbe.bereich, f.bereich) << f.strom;
    EXPECT_EQ(farbe.kennzeichen, f.kennzeichen) << f.strom;
  }
}

TEST(Farbe, OhneStromKeineVideospur) {
  // A missing, empty or wrongly typed "streams", and even an array at the top, must end in the
  // same message and not in an exception of the JSON library.
  for (const char* antwort : {R"({})", R"({"streams":[]})", R"({"streams":{}})", R"({"streams":null})", R"([])"}) {
    try {
      farbe_aus_probe(nlohmann::json::parse(antwort));
      // Reached when nothing was thrown; without it the test would pass silently.
      ADD_FAILURE() << antwort;
    } catch (const vesk::Fehler& e) {
      EXPECT_STREQ(e.what(), "Keine Videospur") << antwort;
    }
  }
}

TEST(Farbe, EchteProbe) {
  // lavfi's test pattern carries no colour tags: bt709, limited range, only the range tag.
  const Farbe farbe = farbe_der_quelle(testhilfe::figuren_video().string());
  EXPECT_EQ(farbe.matrix, "bt709");
  EXPECT_EQ(farbe.bereich, "tv");
  EXPECT_EQ(farbe.kennzeichen, (Paare{{"-color_range", "tv"}}));

  testhilfe::FigurenVideo ton;
  ton.bild = false;
  try {
    // Here ffprobe succeeds but finds no picture stream, so the message is the same as for an
    // empty answer.
    farbe_job(testhilfe::figuren_video(ton).string());
    ADD_FAILURE();
  } catch (const vesk::Fehler& e) {
    EXPECT_STREQ(e.what(), "Keine Videospur");
  }
  try {
    farbe_der_quelle(testhilfe::abgeschnittenes_video().string());
    ADD_FAILURE();
  } catch (const vesk::Fehler& e) {
    // A file that ffprobe can't read gives ffprobe's own error, kept apart from "Keine Videospur".
    EXPECT_EQ(std::string(e.what()).rfind("ffprobe: ", 0), 0u) << e.what();
  }
}

// A time range and rate with the expected texts. Times are compared as printed, with four
// decimals, because that is what ffmpeg receives.
struct LeseFall {
  double von, bis, fps;
  const char* seek;
  const char* dauer;
  const char* trim;
  const char* rate;
};

TEST(Farbe, LeseArgs) {
  // Reading starts half a frame early and ends three frames late. For 10 to 12 at 25 fps that is
  // 10 − 0.02 = 9.98 and 12 + 0.12 − 9.98 = 2.14. The start is held at 0, so 0.01 gives 0 and a
  // length of 1.12. With an unknown rate 30 is assumed and the early half frame falls away: 2 + 3
  // / 30 = 2.1.
  const std::vector<LeseFall> faelle = {
      {10, 12, 25, "9.9800", "2.1400", "0.0000", "25.0000"},
      {10, 12, 0, "10.0000", "2.1000", "0.0000", "30.0000"},
      {0.01, 1, 25, "0.0000", "1.1200", "0.0000", "25.0000"},
      {10.00001, 11, 30, "9.9833", "1.1167", "0.0000", "30.0000"},
      {5, 4, 25, "4.9800", "0.1200", "0.0000", "25.0000"},  // an empty range still reads three frames
  };
  Farbe farbe;
  farbe.matrix = "bt601";
  farbe.bereich = "pc";
  for (const auto& f : faelle) {
    vesk::auftrag::FolgeTeil teil;
    teil.von = f.von;
    teil.bis = f.bis;
    const auto a = lese_args(teil, "/q/a b.mp4", 1920, 640, 360, farbe, 51, f.fps);
    // The first scale caps the longer side at 1920 without enlarging, the second makes both sides
    // even, and the third sets the exact working size. The last one converts the colours and is
    // the place where matrix and range enter.
    const std::string filter = std::string("trim=start=") + f.trim + ",setpts=PTS-STARTPTS,fps=" + f.rate +
                               ",scale=w='min(1920,iw)':h='min(1920,ih)':force_original_aspect_ratio=decrease,"
                               "scale=w='trunc(iw/2)*2':h='trunc(ih/2)*2',setsar=1,scale=640:360,format=yuv420p,"
                               "scale=in_color_matrix=bt601:in_range=pc:flags=accurate_rnd+full_chroma_int,format=rgb24";
    // "-ss" stands before "-i", so ffmpeg seeks in the input and does not decode everything up to
    // that point. The blank in the path needs no quotes, as each list element is an argument of
    // its own.
    const std::vector<std::string> erwartet{"-loglevel", "error", "-nostdin", "-ss", f.seek, "-t", f.dauer, "-i",
                                            "file:/q/a b.mp4", "-vf", filter, "-frames:v", "51", "-f", "rawvideo",
                                            "-pix_fmt", "rgb24", "pipe:1"};
    EXPECT_EQ(a, erwartet) << f.von << " " << f.fps;
  }
}

TEST(Farbe, LeseArgsGeschaerftUndSchreibArgs) {
  Farbe farbe;
  farbe.matrix = "bt601";
  farbe.bereich = "tv";
  farbe.kennzeichen = {{"-colorspace", "smpte170m"}, {"-color_trc", "bt709"}, {"-color_range", "tv"}};
  // The sharpened file is read from its start and in its own size: no seek, no trim and no resize,
  // just the colour conversion and the frame limit.
  EXPECT_EQ(lese_args_geschaerft("/c/m.ns-1.mkv", farbe, 7),
            (std::vector<std::string>{"-loglevel", "error", "-nostdin", "-i", "/c/m.ns-1.mkv", "-an", "-vf",
                                      "scale=in_color_matrix=bt601:in_range=tv:flags=accurate_rnd+full_chroma_int,"
                                      "format=rgb24",
                                      "-frames:v", "7", "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"}));
  // Raw frames on stdin carry no header, so size, pixel format and rate must all come before "-i".
  // The tags go behind the filter as output options in the order of kennzeichen, and 29.97002997
  // is written as 29.9700.
  EXPECT_EQ(schreib_args(480, 270, farbe, std::filesystem::path("/c/m.zl-1.teil.mkv"), 29.97002997),
            (std::vector<std::string>{"-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "480x270",
                                      "-r", "29.9700", "-i", "-", "-vf",
                                      "scale=out_color_matrix=bt601:out_range=tv:flags=accurate_rnd+full_chroma_int,"
                                      "format=yuv420p",
                                      "-colorspace", "smpte170m", "-color_trc", "bt709", "-color_range", "tv", "-c:v",
                                      "ffv1", "-level", "3", "-slices", "4", "-threads", "4", "/c/m.zl-1.teil.mkv"}));
  // A target whose name is not valid UTF-8 is written with U+FFFD.
  const auto a = schreib_args(2, 2, farbe, std::filesystem::path("/c/\xff.mkv"), 25);
  // A single byte 0xFF becomes the three bytes EF BF BD; the rest of the path stays as it is.
  EXPECT_EQ(a.back(), "/c/\xEF\xBF\xBD.mkv");
}

}  // namespace
