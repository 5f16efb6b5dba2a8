// The lossless stores and the mask video through the real ffmpeg: what goes in comes out byte
// for byte, the reader's seek, the chunk reader with and without a plan, and its errors.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"
#include "maske/ausschnitt.hpp"
#include "maske/rohr.hpp"
#include "maske/speicher.hpp"

namespace {

using namespace vesk::maske;
namespace fs = std::filesystem;

// Runs the raw frame store and the mask video through a real ffmpeg process and compares bytes,
// error texts and argument lists with what is expected. Generated frames go through schreiben into
// the child's input and end up in a file in a temporary folder, which Ausschnittleser, roh_leser
// or ffmpeg itself decodes again. A file has to be complete before it is read, so schreiben waits
// for the child before it returns.
const fs::path FFMPEG = testhilfe::bin("ffmpeg");

// n frames of w × h noisy RGB whose first byte is the frame index.
std::vector<std::vector<std::uint8_t>> bilder(std::size_t n, std::size_t w, std::size_t h) {
  // The fixed seed gives the same noise on each run, so a mismatch can be reproduced.
  std::mt19937 zufall(5);
  std::vector<std::vector<std::uint8_t>> aus(n, std::vector<std::uint8_t>(w * h * 3));
  for (std::size_t i = 0; i < n; ++i) {
    for (auto& b : aus[i]) b = std::uint8_t(zufall());
    // The index is cut to one byte, so it names a frame uniquely only up to 256 frames; the
    // longest list here has 75.
    aus[i][0] = std::uint8_t(i);
  }
  return aus;
}

// Takes over the child's input descriptor, feeds it the frames and closes it before waiting.
// ffmpeg reads raw video until its input ends, so waiting with the pipe still open would block
// both sides.
void schreiben(vesk::kindprozess::Lauf&& kind, const std::vector<std::vector<std::uint8_t>>& bilder,
               const char* label) {
  RohrSchreiber s(vesk::Fd(kind.eingabe().freigeben()), 1 << 20);
  for (const auto& b : bilder) s.schreiben(b);
  s.schliessen();
  warten(kind, label);
}

TEST(Bilderspeicher, GibtDieBytesGenauZurueck) {
  testhilfe::TempOrdner t;
  const fs::path pfad = t.pfad() / "a.maske-roh-1.mkv";
  const auto b = bilder(75, 34, 20);
  schreiben(roh_schreiber(FFMPEG, 34, 20, pfad, 30.0), b, "Bilderspeicher");

  Ausschnittleser ganz{FFMPEG, pfad, 30.0, 34, 20, 34, 20, nullptr};
  const auto alle = ganz.stueck(0, 75);
  ASSERT_EQ(alle.size(), 75u);
  for (std::size_t i = 0; i < 75; ++i) ASSERT_EQ(alle[i], b[i]) << i;
  // The arguments are a start and a count: 45 + 30 reaches exactly the last frame, 74. At 30
  // frames per second the start lies at 1.5 s, so a seek that is off by one frame shows in front()
  // and back().
  const auto mitte = ganz.stueck(45, 30);
  ASSERT_EQ(mitte.size(), 30u);
  EXPECT_EQ(mitte.front(), b[45]);
  EXPECT_EQ(mitte.back(), b[74]);
  EXPECT_TRUE(ganz.stueck(10, 0).empty());

  Ausschnittplan plan;
  plan.breite = 10;
  plan.hoehe = 6;
  // Offsets reach at most (19, 9), and a 10 × 6 cut from there ends at column 29 and row 15,
  // inside the 34 × 20 frame. Frame 63 gets the offset (3, 3).
  for (std::size_t i = 0; i < 75; ++i) plan.lagen.push_back({i % 20, i % 10});
  Ausschnittleser zu{FFMPEG, pfad, 30.0, 34, 20, 10, 6, &plan};
  const auto teile = zu.stueck(60, 5);
  for (std::size_t k = 0; k < 5; ++k) {
    const std::size_t i = 60 + k;
    EXPECT_EQ(teile[k], ausschneiden(b[i], 34, 3, i % 20, i % 10, 10, 6)) << i;
  }
}

TEST(Bilderspeicher, FehlerTexte) {
  testhilfe::TempOrdner t;
  const fs::path pfad = t.pfad() / "kurz.mkv";
  schreiben(roh_schreiber(FFMPEG, 8, 8, pfad, 30.0), bilder(10, 8, 8), "Bilderspeicher");
  Ausschnittleser leser{FFMPEG, pfad, 30.0, 8, 8, 8, 8, nullptr};
  try {
    // The store holds 10 frames, so only 5 of the 20 wanted can come. The text names the range as
    // start and start + count, 5…25, with the end exclusive.
    leser.stueck(5, 20);
    FAIL();
  } catch (const vesk::Fehler& e) {
    EXPECT_EQ(std::string(e.what()), "Bilderspeicher lesen (Bild 5…25): unerwartetes Ende der Daten");
  }
  Ausschnittleser fehlt{FFMPEG, t.pfad() / "fehlt.mkv", 30.0, 8, 8, 8, 8, nullptr};
  try {
    // Building the reader on a missing file does not throw; the error comes with the first read.
    // Only the start of the text is compared, because the rest depends on ffmpeg's wording.
    fehlt.stueck(0, 1);
    FAIL();
  } catch (const vesk::Fehler& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Bilderspeicher lesen (Bild 0…1): ", 0), 0u) << e.what();
  }
  try {
    // A program that cannot be started is reported by roh_schreiber itself, before any frame is
    // written.
    roh_schreiber(t.pfad() / "kein-ffmpeg", 8, 8, pfad, 30.0);
    FAIL();
  } catch (const vesk::Fehler& e) {
    EXPECT_EQ(std::string(e.what()), "ffmpeg (Bilderspeicher) starten: No such file or directory");
  }
  // A writer that fails: its error output becomes the text.
  auto kind = masken_schreiber(FFMPEG, 8, 8, t.pfad() / "fehlt" / "m.mkv", 30.0);
  kind.eingabe().schliessen();
  try {
    warten(kind, "Masken schreiben");
    FAIL();
  } catch (const vesk::Fehler& e) {
    EXPECT_EQ(std::string(e.what()).rfind("ffmpeg (Masken schreiben): ", 0), 0u) << e.what();
    EXPECT_GT(std::string(e.what()).size(), std::string("ffmpeg (Masken schreiben): ").size());
  }
}

TEST(Bilderspeicher, LeserMitFehlerflutEndet) {
  // A valid header over a payload of 0xFF bytes: ffmpeg reports every packet as undecodable,
  // far more than a pipe holds (about 200 KiB), before its output ends. The reader drains that
  // output all along, ends with the store's text and keeps only a bounded tail of it.
  testhilfe::TempOrdner t;
  const fs::path gut = t.pfad() / "gut.mp4", kaputt = t.pfad() / "kaputt.mp4";
  // 20 s at 30 frames per second give the 600 frames asked for below. With faststart the index
  // lies before the mdat box, so overwriting everything after that name leaves the index intact.
  const auto bau = testhilfe::starten({FFMPEG.string(), "-v", "error", "-f", "lavfi", "-i",
                                       "testsrc2=s=160x90:r=30:d=20", "-c:v", "libx264", "-preset", "ultrafast",
                                       "-pix_fmt", "yuv420p", "-movflags", "+faststart", gut.string()});
  ASSERT_EQ(bau.status, 0) << bau.err;
  std::ifstream ein(gut, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(ein)), {});
  const auto mdat = bytes.find("mdat");
  ASSERT_NE(mdat, std::string::npos);
  std::fill(bytes.begin() + std::ptrdiff_t(mdat + 4), bytes.end(), '\xff');
  // The temporary stream closes at the end of the statement, so the file is fully written before
  // ffmpeg opens it.
  std::ofstream(kaputt, std::ios::binary) << bytes;

  Ausschnittleser leser{FFMPEG, kaputt, 30.0, 160, 90, 160, 90, nullptr};
  try {
    leser.stueck(0, 600);
    FAIL();
  } catch (const vesk::Fehler& e) {
    EXPECT_EQ(std::string(e.what()), "Bilderspeicher lesen (Bild 0…600): unerwartetes Ende der Daten");
  }
  // The same damaged file again without Ausschnittleser, which makes the exit code and the kept
  // error text visible.
  auto kind = roh_leser(FFMPEG, kaputt, 0, 600, std::nullopt, 30.0);
  std::vector<std::uint8_t> bild(160 * 90 * 3);
  EXPECT_FALSE(genau_lesen(kind.ausgabe().get(), bild));
  const auto code = kind.warten();
  EXPECT_NE(code, std::optional<int>(0));
  const std::string text = kind.fehlertext();
  EXPECT_NE(text.find("Invalid data found"), std::string::npos) << text;
  EXPECT_LE(text.size(), 4000u);
}

TEST(Maskenvideo, GrauUndVerlustfrei) {
  testhilfe::TempOrdner t;
  const fs::path pfad = t.pfad() / "m.mkv";
  std::vector<std::vector<std::uint8_t>> masken(12, std::vector<std::uint8_t>(16 * 10));
  // One byte per pixel. 7 shares no factor with 256, so the 160 pixels of a frame all differ, and
  // the step of 13 per frame makes swapped frames show.
  for (std::size_t i = 0; i < 12; ++i)
    for (std::size_t p = 0; p < masken[i].size(); ++p) masken[i][p] = std::uint8_t((p * 7 + i * 13) % 256);
  schreiben(masken_schreiber(FFMPEG, 16, 10, pfad, 29.97), masken, "Masken schreiben");
  const auto probe = testhilfe::starten({testhilfe::bin("ffprobe"), "-v", "error", "-show_entries",
                                         "stream=codec_name,pix_fmt,width,height", "-of", "csv=p=0", pfad.string()});
  // ffprobe prints the fields in its own order, not in the order they were asked for.
  EXPECT_EQ(probe.aus, "ffv1,16,10,gray\n");
  const auto roh = testhilfe::starten(
      {FFMPEG.string(), "-v", "error", "-i", pfad.string(), "-f", "rawvideo", "-pix_fmt", "gray", "pipe:1"});
  std::string erwartet;
  for (const auto& m : masken) erwartet.append(m.begin(), m.end());
  // Comparing the whole stream of 12 × 160 bytes also catches a frame that was dropped or doubled.
  EXPECT_EQ(roh.aus, erwartet);
}

TEST(Bilderspeicher, Argumente) {
  using V = std::vector<std::string>;
  EXPECT_EQ(roh_schreiber_args(1920, 1080, "/c/a.mkv", 30),
            (V{"-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "1920x1080", "-r", "30.0000",
               "-i", "-", "-c:v", "ffv1", "-level", "3", "-slices", "4", "-threads", "4", "-pix_fmt", "bgr0",
               "/c/a.mkv"}));
  EXPECT_EQ(masken_schreiber_args(1080, 606, "/c/m.mkv", 29.97),
            (V{"-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "gray", "-s", "1080x606", "-r", "29.9700",
               "-i", "-", "-c:v", "ffv1", "-level", "3", "/c/m.mkv"}));
  EXPECT_EQ(roh_leser_args("/c/r.mkv", 0, 60, std::nullopt, 30),
            (V{"-loglevel", "error", "-nostdin", "-i", "/c/r.mkv", "-frames:v", "60", "-f", "rawvideo", "-pix_fmt",
               "rgb24", "pipe:1"}));
  // Start 45 at 30 frames per second becomes "-ss 1.5000", placed before "-i" so that it seeks in
  // the input. A start of 0 leaves it out, as above, and the scale filter appears only when a size
  // is given.
  EXPECT_EQ(roh_leser_args("/c/r.mkv", 45, 15, Groesse{64, 36}, 30),
            (V{"-loglevel", "error", "-nostdin", "-ss", "1.5000", "-i", "/c/r.mkv", "-vf", "scale=64:36:flags=area",
               "-frames:v", "15", "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"}));
}

}  // namespace
