// Slow motion end to end through the command-line harness: a 3 s full-range grey video whose
// frame n has the value 40 + 8·(n mod 20) + 2·(x mod 8), a clip of one second at normal speed and
// one at half speed, the blending stand-in network as the model file.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include <nlohmann/json.hpp>

#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr const char* MARK = "0e4f6a8b-1c2d-4e3f-9a5b-6c7d8e9f0a1b";
// Must match the "s=64x48" in the ffmpeg source below, since raw frames are indexed with these
// numbers.
constexpr int W = 64, H = 48;

// The same formula as the geq filter in Buehne; change both together. Values run from 40 to 40 +
// 152 + 14 = 206 and are all even, so the mean of two frames is a whole number and can be compared
// without rounding.
int grau(int n, int x) { return 40 + 8 * (n % 20) + 2 * (x % 8); }

struct Buehne {
  testhilfe::TempOrdner ordner;
  fs::path daten = ordner.pfad() / "daten" / "de.tarvelo.plenvik";
  fs::path clips = daten / "clips";
  fs::path quelle = ordner.pfad() / "grau.mkv";

  Buehne() {
    fs::create_directories(daten / "modelle");
    fs::copy_file(fs::path(VESK_TESTMODELLE) / "rife.onnx", daten / "modelle" / "rife-4.26.onnx");
    // FFV1 is lossless, so the grey values survive to the byte. The backslash before each comma
    // inside mod() keeps ffmpeg from reading it as the end of a filter.
    const auto lauf = testhilfe::starten(
        {testhilfe::bin("ffmpeg"), "-v", "error", "-y", "-f", "lavfi", "-i",
         "nullsrc=s=64x48:r=25:d=3,format=yuv420p,geq=lum='40+8*mod(N\\,20)+2*mod(X\\,8)':cb=128:cr=128", "-f",
         "lavfi", "-i", "sine=f=440:d=3", "-color_range", "pc", "-c:v", "ffv1", "-c:a", "pcm_s16le", quelle.string()});
    EXPECT_EQ(lauf.status, 0) << lauf.err;
  }

  // Runs the clip command on source seconds 0 to 2. The default model host is a local port where
  // no server is expected, so a run can't depend on a download.
  testhilfe::Lauf erzeugen(const std::string& modell_host = "https://127.0.0.1:9") const {
    const json teil1 = {{"von", 0}, {"bis", 1}, {"tempo", 1}, {"uebergang", "hart"}, {"zoom", json::array()}};
    const json teil2 = {{"von", 1}, {"bis", 2}, {"tempo", 0.5}, {"uebergang", "hart"}, {"zoom", json::array()}};
    const json auftrag = {{"auftrag",
                           {{"mark_id", MARK},
                            {"quelle_pfad", quelle.string()},
                            {"start", 0},
                            {"end", 2},
                            {"original_ton", true},
                            {"musik_lautstaerke", 1},
                            {"o_ton", json::array()},
                            {"folge", {teil1, teil2}}}}};
    // The harness gets the parent "daten" and appends the application's own folder itself, which
    // is why daten above is one level deeper.
    return testhilfe::starten({testhilfe::bin("vesk-befehl"), "clip_erzeugen", auftrag.dump()},
                              {{"XDG_DATA_HOME", (ordner.pfad() / "daten").string()},
                               {"VESK_MODELL_MINDEST", "10"},
                               {"VESK_MODELL_HOST", modell_host}});
  }

  // Sorted because directory_iterator promises no order. The clips folder must exist, or the
  // iterator throws.
  std::vector<std::string> dateien() const {
    std::vector<std::string> namen;
    for (const auto& e : fs::directory_iterator(clips)) namen.push_back(e.path().filename().string());
    std::sort(namen.begin(), namen.end());
    return namen;
  }
};

// Decodes a video to bare pixel bytes on stdout, with no header or row padding. The last format in
// the filter decides the bytes per pixel: three for rgb24, one for gray.
std::string roh(const fs::path& video, const std::string& filter) {
  const auto lauf = testhilfe::starten(
      {testhilfe::bin("ffmpeg"), "-v", "error", "-i", video.string(), "-vf", filter, "-f", "rawvideo", "pipe:1"});
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  return lauf.aus;
}

TEST(ZeitlupeEnde, HalbesTempoDurchVeskBefehl) {
  Buehne b;
  // Left-overs of earlier edits of this mark go; other marks' and other kinds' files stay.
  fs::create_directories(b.clips);
  const std::string mark = MARK;
  for (const std::string& name : {mark + ".zl-0000000000000000.mkv", mark + ".zl-0000000000000001.teil.mkv",
                                  mark + ".ns-0000000000000000.mkv", std::string("andere.zl-0000000000000000.mkv")})
    std::ofstream(b.clips / name) << "alt";
  const auto lauf = b.erzeugen();
  ASSERT_EQ(lauf.status, 0) << lauf.aus << lauf.err;
  // One source second at 25 fps and half speed gives 1 / 0.5 × 25 = 50 frames. Every second one is
  // a source frame, so the network has to make 25.
  EXPECT_NE(lauf.err.find("[zeitlupe] 1.00–2.00 s ×0.5: 50 Bilder (25 gerechnet) 64×48 in "), std::string::npos) << lauf.err;
  EXPECT_NE(lauf.err.find("\"text\":\"Zeitlupe · Zwischenbilder 50 von 50\""), std::string::npos) << lauf.err;

  const auto namen = b.dateien();
  std::string zl;
  for (const auto& n : namen) {
    EXPECT_EQ(n.find("teil"), std::string::npos) << n;
    if (std::regex_match(n, std::regex(std::string(MARK) + "\\.zl-[0-9a-f]{16}\\.mkv"))) zl = n;
  }
  ASSERT_FALSE(zl.empty()) << ::testing::PrintToString(namen);
  // The mark starts with the digit 0 and so sorts before "andere"; behind it ".mp4", ".ns" and
  // ".zl" follow in alphabetical order.
  EXPECT_EQ(namen, (std::vector<std::string>{mark + ".mp4", mark + ".ns-0000000000000000.mkv", zl,
                                             "andere.zl-0000000000000000.mkv"}));
  const auto zaehlung = testhilfe::starten({testhilfe::bin("ffprobe"), "-v", "error", "-count_frames", "-show_entries",
                                            "stream=codec_name,width,height,nb_read_frames,color_range", "-of", "csv=p=0",
                                            (b.clips / zl).string()});
  EXPECT_EQ(zaehlung.aus, "ffv1,64,48,pc,50\n");

  // Source frames 25 … 49 and the blend of each pair between them, exact to the byte.
  const std::string bilder = roh(b.clips / zl, "scale=in_range=pc:flags=accurate_rnd+full_chroma_int,format=rgb24");
  ASSERT_EQ(bilder.size(), std::size_t(50) * W * H * 3);
  for (int i = 0; i < 50; ++i)
    for (int x = 0; x < W; ++x) {
      // Even frames repeat source frame 25 + i / 2, odd ones lie halfway to the next. For i = 1
      // and x = 0 that is (80 + 88) / 2 = 84. Where the pattern starts over, between frames 39 and
      // 40, it is (192 + 40) / 2 = 116. The last frame, i = 49, needs source frame 50, which lies
      // past the end of the part.
      const int k = 25 + i / 2;
      const int soll = i % 2 == 0 ? grau(k, x) : (grau(k, x) + grau(k + 1, x)) / 2;
      // Row 17 stands for all rows, because the grey value does not depend on y. The + 1 picks
      // green; the cast is needed because char may be signed and values above 127 would turn
      // negative.
      const int ist = static_cast<unsigned char>(bilder[(std::size_t(i) * W * H + 17 * W + x) * 3 + 1]);
      ASSERT_EQ(ist, soll) << "Bild " << i << ", x " << x;
    }

  // The clip: one second plus the slowed second twice as long. Output frame 25 + 2j shows source
  // frame 25 + j, which looks like source frame 5 + j of the first part (within the H.264 error).
  const auto dauer = testhilfe::starten({testhilfe::bin("ffprobe"), "-v", "error", "-show_entries", "format=duration",
                                         "-of", "csv=p=0", (b.clips / (std::string(MARK) + ".mp4")).string()});
  EXPECT_NEAR(std::stod(dauer.aus), 3.0, 0.1);
  const std::string y = roh(b.clips / (std::string(MARK) + ".mp4"), "format=gray");
  const std::size_t flaeche = std::size_t(W) * H;
  // 25 frames at normal speed plus 50 slowed ones; the loop below reads up to frame 53 and relies
  // on this.
  ASSERT_GE(y.size(), 75 * flaeche);
  // The mean over the whole frame evens out the coding error of single pixels.
  const auto mittel = [&](int bild) {
    double s = 0;
    for (std::size_t p = 0; p < flaeche; ++p) s += static_cast<unsigned char>(y[bild * flaeche + p]);
    return s / double(flaeche);
  };
  // Both frames come from the same encoded clip, so its colour conversion cancels out. A blended
  // frame taken by mistake would be 4 off and a neighbour 8, both more than the 3 allowed.
  for (int j = 0; j < 15; ++j) EXPECT_NEAR(mittel(25 + 2 * j), mittel(5 + j), 3.0) << j;  // neighbours differ by 8

  // A second render computes nothing and leaves the same files.
  const auto wieder = b.erzeugen();
  ASSERT_EQ(wieder.status, 0) << wieder.err;
  // The log line of the slow-motion step is missing, which shows that the finished file was found
  // and used.
  EXPECT_EQ(wieder.err.find("[zeitlupe]"), std::string::npos) << wieder.err;
  EXPECT_EQ(b.dateien(), namen);
}

TEST(ZeitlupeEnde, OhneModellScheitertDieStufe) {
  Buehne b;
  fs::remove(b.daten / "modelle" / "rife-4.26.onnx");
  const auto lauf = b.erzeugen();
  EXPECT_EQ(lauf.status, 1) << lauf.err;
  EXPECT_EQ(lauf.aus.rfind("{\"fehler\":\"Zeitlupe: Modell rife-4.26.onnx nicht ladbar: ", 0), 0u) << lauf.aus;
  // A failed slow-motion step must not leave a clip behind that would look finished.
  EXPECT_FALSE(fs::exists(b.clips / (std::string(MARK) + ".mp4")));
}

}  // namespace
