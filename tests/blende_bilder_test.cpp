/*
 * Tests reading single frames and ranges of a video as raw RGB from an ffmpeg child: first the
 * argument list alone, then real decoding, then dropping the reader early. For decoding,
 * nummern_video supplies frames whose brightness encodes their number, and lesen turns the piped
 * pixels back into those numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <unistd.h>

#include "blende/bilder.hpp"
#include "hilfen/fixturen.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"

namespace {

using vesk::blende::BilderAuftrag;

TEST(BilderLesen, Argumente) {
  // Without a duration the order is for one picture: -frames:v 1 replaces -t, and no fps filter
  // appears.
  BilderAuftrag einzeln{"/q/a.mp4", 12.25, std::nullopt, 640, 360, std::nullopt};
  EXPECT_EQ(vesk::blende::bilder_args(einzeln),
            (std::vector<std::string>{"-hide_banner", "-loglevel", "error", "-nostdin", "-ss", "12.2500", "-i",
                                      "file:/q/a.mp4", "-vf", "scale=640:360:flags=bilinear", "-frames:v", "1",
                                      "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"}));
  // Both -ss and -t stand before -i, so they limit what is read from the input, not what is
  // written.
  BilderAuftrag strecke{"/q/a.mp4", 0, 10.0, 640, 360, 15u};
  EXPECT_EQ(vesk::blende::bilder_args(strecke),
            (std::vector<std::string>{"-hide_banner", "-loglevel", "error", "-nostdin", "-ss", "0.0000", "-t",
                                      "10.0000", "-i", "file:/q/a.mp4", "-vf",
                                      "fps=15:start_time=0,scale=640:360:flags=bilinear", "-f", "rawvideo",
                                      "-pix_fmt", "rgb24", "pipe:1"}));
}

// A grey video whose frame n has the brightness 8·n (10 fps, 3 s, lossless), so every frame read
// back names its own number.
std::filesystem::path nummern_video() {
  const auto ziel = testhilfe::fixturen_ordner() / "nummern-10fps-3s.mkv";
  // An existing file is reused as it is, so a changed recipe needs a new file name.
  if (std::filesystem::exists(ziel)) return ziel;
  // The process id keeps parallel runs from writing to the same partial file; the .mkv ending lets
  // ffmpeg choose the container.
  auto teil = ziel;
  teil += ".teil" + std::to_string(::getpid()) + ".mkv";
  // The last of the 30 frames has brightness 29 · 8 = 232, which still fits in 8 bits.
  auto lauf = testhilfe::starten({testhilfe::bin("ffmpeg"), "-v", "error", "-y", "-f", "lavfi", "-i",
                                  "color=c=black:s=32x18:r=10:d=3,format=gray,geq=lum='N*8'", "-c:v", "ffv1",
                                  teil.string()});
  if (lauf.status != 0) throw std::runtime_error(lauf.err);
  testhilfe::fixtur_ablegen(teil, ziel);
  return ziel;
}

// The frame numbers of everything on the reader's pipe.
std::vector<int> lesen(const BilderAuftrag& auftrag, std::size_t& rest_bytes) {
  auto kind = vesk::blende::bilder_lesen(auftrag);
  const std::size_t gross = std::size_t{auftrag.breite} * auftrag.hoehe * 3;
  std::vector<std::uint8_t> bild(gross);
  std::vector<int> nummern;
  std::size_t n;
  // A short read ends the loop; its byte count is 0 if the stream stopped on a frame boundary.
  while ((n = vesk::blende::voll_lesen(kind.ausgabe().get(), bild.data(), gross)) == gross) {
    // Takes the red byte at row 2, column 2, so frames must be at least 3 × 3. Rounding absorbs
    // small deviations: 81 / 8 still gives 10.
    nummern.push_back(static_cast<int>(std::lround(bild[3 * (auftrag.breite * 2 + 2)] / 8.0)));
  }
  rest_bytes = n;
  // Waiting comes after draining the pipe, since ffmpeg could block on a full one and never exit.
  EXPECT_EQ(kind.warten(), 0);
  return nummern;
}

TEST(BilderLesen, GenauDieBilderDesBereichs) {
  testhilfe::TestApp t;
  const auto pfad = nummern_video().string();
  std::size_t rest = 0;
  // One second from 1.0 at 10 fps is frames 10 to 19; frame 20, at 2.0 s, is excluded.
  auto strecke = lesen({pfad, 1.0, 1.0, 16, 10, 10u}, rest);
  EXPECT_EQ(rest, 0u);
  ASSERT_EQ(strecke.size(), 10u);
  EXPECT_EQ(strecke.front(), 10);
  EXPECT_EQ(strecke.back(), 19);
  for (std::size_t i = 1; i < strecke.size(); ++i) EXPECT_EQ(strecke[i], strecke[i - 1] + 1);
  // At 5 fps every other frame.
  auto duenner = lesen({pfad, 0.0, 2.0, 16, 10, 5u}, rest);
  EXPECT_EQ(duenner, (std::vector<int>{0, 2, 4, 6, 8, 10, 12, 14, 16, 18}));
  auto einzeln = lesen({pfad, 1.5, std::nullopt, 16, 10, std::nullopt}, rest);
  EXPECT_EQ(einzeln, std::vector<int>{15});
}

TEST(BilderLesen, FrueherAbbruchRaeumtAuf) {
  // Dropping the reader before ffmpeg is done kills and reaps it; nothing blocks.
  auto kind = vesk::blende::bilder_lesen({testhilfe::figuren_video().string(), 0, 3.0, 320, 180, 25u});
  std::vector<std::uint8_t> bild(320 * 180 * 3);
  EXPECT_EQ(vesk::blende::voll_lesen(kind.ausgabe().get(), bild.data(), bild.size()), bild.size());
}

}  // namespace
