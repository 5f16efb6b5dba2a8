// The rendered depth of field at a hard depth edge: a near red block on a far textured ground, with
// a focus track (and a person mask and a background plate) made to match. The clip is rendered by
// the real argument list through ffmpeg and H.264, and its middle frame is measured: no band along
// the block's rim darker than both sides, and the frame as a floating-point reference of the same
// maths (tests/blende_referenz.py) computes it: without a mask at a depth edge, and with the person
// form in a scene entirely in focus, where the person (a block with a thin arm) must leave the
// ground around it sharp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "clips/args.hpp"
#include "auftrag/auftrag.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vesk::clips;
using namespace vesk::auftrag;

// 960 px wide, so the blur runs at half size as in a full-HD render; ten frames at 25 fps.
constexpr int B = 960, H = 540, BILDER = 10, MITTE = 5;
constexpr int X0 = 360, X1 = 600, Y0 = 120, Y1 = 420;  // the near block
constexpr int RUHE = 40;  // around the block the ground is a fine checker that blurs to one level
// The arm of the second scene: 6 px thick (12 px in a full-HD picture), out of the block's right side.
constexpr int ARM_X1 = X1 + 160, ARM_Y0 = 262, ARM_Y1 = 268;
constexpr int SB = B / 4, SH = H / 4;  // focus track size
constexpr double STAERKE = 18;

struct Rgb {
  std::uint8_t r, g, b;
};
constexpr Rgb DUNKEL{40, 40, 40}, HELL{235, 235, 235}, ROT{230, 30, 30};

bool im_block(int x, int y) { return x >= X0 && x < X1 && y >= Y0 && y < Y1; }
bool im_arm(int x, int y) { return x >= X1 && x < ARM_X1 && y >= ARM_Y0 && y < ARM_Y1; }
bool in_person(int x, int y, bool arm) { return im_block(x, y) || (arm && im_arm(x, y)); }

// How far (x, y) lies from a rectangle (0 inside).
double abstand(int x, int y, int x0, int x1, int y0, int y1) {
  return std::hypot(std::max({x0 - x, x - (x1 - 1), 0}), std::max({y0 - y, y - (y1 - 1), 0}));
}

Rgb boden(int x, int y, bool arm) {
  const bool nah = (x >= X0 - RUHE && x < X1 + RUHE && y >= Y0 - RUHE && y < Y1 + RUHE) ||
                   (arm && abstand(x, y, X1, ARM_X1, ARM_Y0, ARM_Y1) <= RUHE);
  const int zelle = nah ? 4 : 20;
  return (x / zelle + y / zelle) % 2 ? HELL : DUNKEL;
}

std::string rgb_bild(bool mit_person, bool arm = false) {
  std::string bild;
  bild.reserve(B * H * 3);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < B; ++x) {
      const Rgb p = mit_person && in_person(x, y, arm) ? ROT : boden(x, y, arm);
      bild += static_cast<char>(p.r);
      bild += static_cast<char>(p.g);
      bild += static_cast<char>(p.b);
    }
  return bild;
}

// Raw frames of one picture, ten times, into a lossless video.
void video_schreiben(const fs::path& ziel, const std::string& bild, const std::string& format, int breite, int hoehe) {
  std::string alle;
  for (int n = 0; n < BILDER; ++n) alle += bild;
  const auto lauf = testhilfe::starten({testhilfe::bin("ffmpeg"), "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt",
                                        format, "-video_size", std::to_string(breite) + "x" + std::to_string(hoehe),
                                        "-framerate", "25", "-i", "pipe:0", "-c:v", "ffv1", ziel.string()},
                                       {}, alle);
  ASSERT_EQ(lauf.status, 0) << lauf.err;
}

// The focus plane: 255 (in focus) on the block, far (30) elsewhere; or 255 everywhere.
std::string fokus_ebene(bool alles_scharf = false) {
  std::string e(SB * SH, static_cast<char>(alles_scharf ? 255 : 30));
  for (int y = Y0 / 4; y < Y1 / 4; ++y)
    for (int x = X0 / 4; x < X1 / 4; ++x) e[y * SB + x] = static_cast<char>(255);
  return e;
}

// The mask (half size): bright on the person.
std::string masken_ebene(bool arm = false) {
  std::string e((B / 2) * (H / 2), '\0');
  for (int y = 0; y < H / 2; ++y)
    for (int x = 0; x < B / 2; ++x)
      if (in_person(2 * x, 2 * y, arm)) e[y * (B / 2) + x] = static_cast<char>(255);
  return e;
}

struct Ebene {
  std::vector<float> w;
  float operator()(int x, int y) const { return w[static_cast<std::size_t>(y) * B + x]; }
};

// Plane `kanal` of `kanaele` interleaved byte planes.
Ebene aus_bytes(const std::string& roh, int kanaele = 1, int kanal = 0) {
  EXPECT_EQ(roh.size(), static_cast<std::size_t>(B * H * kanaele));
  Ebene e;
  e.w.resize(B * H);
  for (std::size_t i = 0; i < e.w.size() && i * kanaele + kanal < roh.size(); ++i)
    e.w[i] = static_cast<std::uint8_t>(roh[i * kanaele + kanal]);
  return e;
}

struct Bild {
  Ebene luma;
  std::vector<Ebene> farben;  // R, G, B
};

// One frame of a video as ffmpeg delivers it in a pixel format (grey is full-range luma).
std::string bild_holen(const fs::path& video, int n, const std::string& format) {
  const auto lauf = testhilfe::starten({testhilfe::bin("ffmpeg"), "-v", "error", "-i", video.string(), "-vf",
                                        "select=eq(n\\," + std::to_string(n) + "),format=yuv420p", "-frames:v", "1",
                                        "-f", "rawvideo", "-pix_fmt", format, "pipe:1"});
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  return lauf.aus;
}

class BlendeRand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ordner_ = new testhilfe::TempOrdner;
    const fs::path o = ordner_->pfad();
    video_schreiben(o / "quelle.mkv", rgb_bild(true), "rgb24", B, H);
    video_schreiben(o / "saal.mkv", rgb_bild(false), "rgb24", B, H);
    video_schreiben(o / "maske.mkv", masken_ebene(), "gray", B / 2, H / 2);
    video_schreiben(o / "quelle_arm.mkv", rgb_bild(true, true), "rgb24", B, H);
    video_schreiben(o / "saal_arm.mkv", rgb_bild(false, true), "rgb24", B, H);
    video_schreiben(o / "maske_arm.mkv", masken_ebene(true), "gray", B / 2, H / 2);
    std::ofstream spur(o / "spur.y", std::ios::binary), scharf(o / "scharf.y", std::ios::binary);
    for (int n = 0; n < 8; ++n) {
      spur << fokus_ebene();
      scharf << fokus_ebene(true);
    }
  }
  static void TearDownTestSuite() {
    delete ordner_;
    ordner_ = nullptr;
  }

  static fs::path pfad(const std::string& name) { return ordner_->pfad() / name; }

  // The clip rendered by the real argument list; its middle frame.
  static Bild rendern(bool maske, bool saal, const std::string& name) {
    return rendern_aus({"quelle", "spur", maske ? "maske" : "", saal ? "saal" : ""}, name);
  }

  // The input files by name (without ending); no mask or plate where the name is empty.
  struct Eingaben {
    std::string quelle, spur, maske, saal;
  };

  static Bild rendern_aus(const Eingaben& e, const std::string& name) {
    ClipAuftrag a;
    a.mark_id = "m";
    a.quelle_pfad = pfad(e.quelle + ".mkv").string();
    a.start = 0;
    a.end = BILDER / 25.0;
    BlendeAuftrag bl;
    bl.spur_pfad = pfad(e.spur + ".y").string();
    bl.breite = SB;
    bl.hoehe = SH;
    bl.fps = 15;
    bl.staerke_px = STAERKE;
    if (!e.maske.empty()) bl.maske_pfad = pfad(e.maske + ".mkv").string();
    if (!e.saal.empty()) bl.saal_pfad = pfad(e.saal + ".mkv").string();
    a.blende = bl;
    const fs::path ziel = pfad(name + ".mp4");
    auto args = args_bauen(a, ziel.string(), ENCODER_SOFTWARE, QuelleInfo{25.0, B, H, BILDER / 25.0, false}, Clip{});
    args.insert(args.begin(), testhilfe::bin("ffmpeg"));
    const auto lauf = testhilfe::starten(args);
    EXPECT_EQ(lauf.status, 0) << lauf.err.substr(lauf.err.size() > 3000 ? lauf.err.size() - 3000 : 0);
    const std::string rgb = bild_holen(ziel, MITTE, "rgb24");
    return {aus_bytes(bild_holen(ziel, MITTE, "gray")), {aus_bytes(rgb, 3, 0), aus_bytes(rgb, 3, 1), aus_bytes(rgb, 3, 2)}};
  }

  // The reference's luma of the middle frame of `quelle`.mkv under one focus plane; with a mask plane
  // (half size) the person form, with a plate picture also its blur source.
  static Ebene referenz(const std::string& quelle, const std::string& fokus, const std::string& maske = "",
                        const std::string& saal = "") {
    const auto datei = [](const std::string& name, const std::string& inhalt) {
      std::ofstream(pfad(name), std::ios::binary) << inhalt;
      return pfad(name).string();
    };
    std::vector<std::string> args = {"/usr/bin/python3",
                                      std::string(VESK_QUELLBAUM) + "/tests/blende_referenz.py",
                                      datei("bild.rgb", bild_holen(pfad(quelle + ".mkv"), MITTE, "rgb24")),
                                      std::to_string(B),
                                      std::to_string(H),
                                      datei("spur1.y", fokus),
                                      std::to_string(SB),
                                      std::to_string(SH),
                                      std::to_string(STAERKE),
                                      std::to_string(B),
                                      pfad("ref.f32").string()};
    if (!maske.empty()) {
      args.insert(args.end(), {datei("maske1.y", maske), std::to_string(B / 2), std::to_string(H / 2)});
      if (!saal.empty()) args.push_back(datei("saal.rgb", saal));
    }
    const auto py = testhilfe::starten(args);
    EXPECT_EQ(py.status, 0) << py.err;
    Ebene ref;
    ref.w.resize(B * H);
    std::ifstream(pfad("ref.f32"), std::ios::binary).read(reinterpret_cast<char*>(ref.w.data()), B * H * 4);
    return ref;
  }

  static testhilfe::TempOrdner* ordner_;
};

testhilfe::TempOrdner* BlendeRand::ordner_ = nullptr;

// Along every line across the block's rim (corners left out): how far the darkest pixel within
// ±14 px of the rim lies below the darker side (each side the mean of the line's outer three).
double tiefstes_band(const Ebene& y) {
  constexpr int D = 14, ECKE = 20;
  double tiefe = -255;
  auto linie = [&](auto wert) {
    std::vector<double> p;
    for (int i = -D; i <= D; ++i) p.push_back(wert(i));
    const double a = (p[0] + p[1] + p[2]) / 3, b = (p[2 * D] + p[2 * D - 1] + p[2 * D - 2]) / 3;
    tiefe = std::max(tiefe, std::min(a, b) - *std::min_element(p.begin(), p.end()));
  };
  for (int r = Y0 + ECKE; r < Y1 - ECKE; ++r) {
    linie([&](int i) { return y(X0 + i, r); });
    linie([&](int i) { return y(X1 - 1 + i, r); });
  }
  for (int s = X0 + ECKE; s < X1 - ECKE; ++s) {
    linie([&](int i) { return y(s, Y0 + i); });
    linie([&](int i) { return y(s, Y1 - 1 + i); });
  }
  return tiefe;
}

struct Fall {
  const char* name;
  bool maske;
  bool saal;
};

// The darkest pixel of the ground away from the block (and from the frame's border).
float dunkelster_boden(const Ebene& y) {
  float tiefst = 255;
  for (int r = 16; r < H - 16; ++r)
    for (int s = 16; s < B - 16; ++s) {
      const int dx = std::max({X0 - s, s - (X1 - 1), 0}), dy = std::max({Y0 - r, r - (Y1 - 1), 0});
      if (std::hypot(dx, dy) > 60) tiefst = std::min(tiefst, y(s, r));
    }
  return tiefst;
}

TEST_F(BlendeRand, KeinDunklerSaumAmRand) {
  for (const Fall f : {Fall{"spur", false, false}, Fall{"maske", true, false}, Fall{"saal", true, true}}) {
    SCOPED_TRACE(f.name);
    const Bild bild = rendern(f.maske, f.saal, f.name);
    const Ebene& y = bild.luma;
    EXPECT_LE(tiefstes_band(y), 10.0);  // H.264 rings a few levels at the sharp rim
    // A rim that loses one colour need not be dark in luma. 4:2:0 chroma smears the red edge over
    // two pixels (a dip of about 30); a lost channel dips by far more.
    for (int k = 0; k < 3; ++k) EXPECT_LE(tiefstes_band(bild.farben[k]), 40.0) << "Kanal " << k;
    // no blurred pixel darker than the ground's darker colour (luma 40)
    EXPECT_GE(dunkelster_boden(y), 32);
    // the block's inside stays sharp red, the fine ground near it is blurred to (nearly) one level
    EXPECT_NEAR(y((X0 + X1) / 2, (Y0 + Y1) / 2), 90, 4);
    EXPECT_NEAR(y(X0 - RUHE / 2, (Y0 + Y1) / 2), y(X0 - RUHE / 2 + 2, (Y0 + Y1) / 2), 6);
  }
}

struct Abweichung {
  double mittel = 0;
  double p99 = 0;
};

Abweichung abweichung(std::vector<double> d) {
  if (d.empty()) return {};
  Abweichung a;
  a.mittel = std::accumulate(d.begin(), d.end(), 0.0) / d.size();
  std::sort(d.begin(), d.end());
  a.p99 = d[static_cast<std::size_t>(0.99 * (d.size() - 1))];
  return a;
}

// Without a mask: the rendered frame against the reference in the far ground and at the rim.
TEST_F(BlendeRand, GleichtDerReferenz) {
  const Ebene y = rendern(false, false, "referenz").luma;
  const Ebene ref = referenz("quelle", fokus_ebene());

  std::vector<double> fern, rand;
  for (int r = 16; r < H - 16; ++r)
    for (int s = 16; s < B - 16; ++s) {
      const int dx = std::max({X0 - s, s - (X1 - 1), 0}), dy = std::max({Y0 - r, r - (Y1 - 1), 0});
      const int innen = std::min({s - X0, X1 - 1 - s, r - Y0, Y1 - 1 - r});
      const bool ecke = (s < X0 + 20 || s >= X1 - 20) && (r < Y0 + 20 || r >= Y1 - 20);
      const double d = std::abs(y(s, r) - ref(s, r));
      if (!im_block(s, r) && std::hypot(dx, dy) > 50) fern.push_back(d);
      if (!ecke && ((!im_block(s, r) && std::max(dx, dy) <= 10) || (im_block(s, r) && innen < 10))) rand.push_back(d);
    }
  const Abweichung af = abweichung(fern), ar = abweichung(rand);
  EXPECT_LE(af.mittel, 2.0);
  EXPECT_LE(af.p99, 6.0);
  EXPECT_LE(ar.mittel, 3.0);
  EXPECT_LE(ar.p99, 10.0);
}

// The person form in a scene entirely in focus: the focus values behind the person are filled from
// the 255 around it, so nothing around the person is blurred, and the frame is the source as the
// reference computes it. Measured beside the thin arm and along the body's rim (up to 24 px out),
// with the picture as the blur source and with a plate.
TEST_F(BlendeRand, ImFokusBleibtDerGrundUmDiePersonScharf) {
  for (const bool saal : {false, true}) {
    SCOPED_TRACE(saal ? "mit Saal" : "ohne Saal");
    const Ebene y = rendern_aus({"quelle_arm", "scharf", "maske_arm", saal ? "saal_arm" : ""},
                                saal ? "scharf_saal" : "scharf")
                        .luma;
    const Ebene ref = referenz("quelle_arm", fokus_ebene(true), masken_ebene(true), saal ? rgb_bild(false, true) : "");
    std::vector<double> arm, koerper;
    for (int r = 16; r < H - 16; ++r)
      for (int s = 16; s < B - 16; ++s) {
        if (in_person(s, r, true)) continue;
        const double d = std::abs(y(s, r) - ref(s, r));
        if (s >= X1 + 8 && abstand(s, r, X1, ARM_X1, ARM_Y0, ARM_Y1) <= 24) arm.push_back(d);
        else if (abstand(s, r, X0, X1, Y0, Y1) <= 24) koerper.push_back(d);
      }
    const Abweichung aa = abweichung(arm), ak = abweichung(koerper);
    std::printf("im Fokus %s: am Arm Mittel %.2f, p99 %.1f; am Körper Mittel %.2f, p99 %.1f\n",
                saal ? "mit Saal" : "ohne Saal", aa.mittel, aa.p99, ak.mittel, ak.p99);
    // H.264 on the sharp fine checker: about 2 on average, 10 at the 99th percentile; a halo of
    // blurred ground gives 6 to 19 on average and more than 100.
    EXPECT_LE(aa.mittel, 3.5);
    EXPECT_LE(aa.p99, 16.0);
    EXPECT_LE(ak.mittel, 3.5);
    EXPECT_LE(ak.p99, 16.0);
  }
}

}  // namespace
