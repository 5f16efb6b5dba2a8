// The triangle-filter resize against an independent reference: the bilinear resize of Debian's
// Pillow (python3-pil, run by /usr/bin/python3), which computes the same filter with its support
// widened on a shrinking axis. Mixed cases (one axis shrinks, the other grows) show the fault of
// switching to an area filter for both axes as soon as one shrinks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/dreieck.hpp"

namespace {

namespace fs = std::filesystem;

// Pillow's BILINEAR resize of raw bytes (mode "L" or "RGB").
std::string pillow(const fs::path& ordner, const std::vector<std::uint8_t>& bild, std::size_t b, std::size_t h,
                   std::size_t c, std::size_t zb, std::size_t zh) {
  const fs::path roh = ordner / "ein.raw";
  std::ofstream(roh, std::ios::binary).write(reinterpret_cast<const char*>(bild.data()), std::streamsize(bild.size()));
  const std::string skript =
      "import sys\nfrom PIL import Image\n"
      "b, h, zb, zh = map(int, sys.argv[3:7])\n"
      "d = open(sys.argv[1], 'rb').read()\n"
      "i = Image.frombytes(sys.argv[2], (b, h), d)\n"
      "sys.stdout.buffer.write(i.resize((zb, zh), Image.BILINEAR).tobytes())\n";
  const auto lauf = testhilfe::starten({"/usr/bin/python3", "-c", skript, roh.string(), c == 3 ? "RGB" : "L",
                                        std::to_string(b), std::to_string(h), std::to_string(zb),
                                        std::to_string(zh)});
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  return lauf.aus;
}

TEST(Dreieck, WiePillowsBilinear) {
  struct Fall {
    std::size_t b, h, c, zb, zh;
  } faelle[] = {
      {1080, 606, 3, 1024, 1024},  // the person network's input: width shrinks, height grows
      {54, 30, 3, 51, 51},         // the same, small
      {7, 19, 1, 16, 5},           // width grows, height shrinks
      {40, 30, 3, 9, 7},           // both shrink by odd factors
      {5, 4, 3, 11, 13},           // both grow
      {13, 6, 1, 13, 2},           // one axis only
      {1, 1, 3, 3, 2},             // a single pixel
  };
  testhilfe::TempOrdner t;
  std::mt19937 zufall(7);
  for (const auto& f : faelle) {
    std::vector<std::uint8_t> bild(f.b * f.h * f.c);
    for (auto& p : bild) p = std::uint8_t(zufall() % 2 ? 255 : zufall() % 256);  // hard edges everywhere
    const auto unser = vesk::dreieck_skalieren(bild, f.b, f.h, f.c, f.zb, f.zh);
    const std::string ref = pillow(t.pfad(), bild, f.b, f.h, f.c, f.zb, f.zh);
    ASSERT_EQ(unser.size(), ref.size()) << f.b << "×" << f.h << " → " << f.zb << "×" << f.zh;
    int groesste = 0;
    for (std::size_t i = 0; i < ref.size(); ++i)
      groesste = std::max(groesste, std::abs(int(unser[i]) - int(static_cast<unsigned char>(ref[i]))));
    EXPECT_LE(groesste, 1) << f.b << "×" << f.h << " → " << f.zb << "×" << f.zh;
  }
}

TEST(Dreieck, LeereBilder) {
  EXPECT_TRUE(vesk::dreieck_skalieren({}, 0, 0, 3, 0, 4).empty());
  EXPECT_EQ(vesk::dreieck_skalieren({}, 0, 0, 3, 2, 2), std::vector<std::uint8_t>(12, 0));
}

}  // namespace
