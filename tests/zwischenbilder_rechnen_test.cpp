// One slowed part computed with the blending stand-in network on a small full-range grey video
// whose frame n has the value 40 + 8·(n mod 20) + 2·(x mod 8) in every channel: the full range
// makes the way through YUV exact, so every in-between frame must equal the blend of its
// neighbours to the byte.
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>

#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"
#include "zwischenbilder/zeitlupe.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vesk::zwischenbilder;

constexpr std::uint32_t W = 64, H = 48;

int grau(int n, int x) { return 40 + 8 * (n % 20) + 2 * (x % 8); }

fs::path grau_video(const fs::path& ordner) {
  const fs::path ziel = ordner / "grau.mkv";
  const auto lauf = testhilfe::starten(
      {testhilfe::bin("ffmpeg"), "-v", "error", "-y", "-f", "lavfi", "-i",
       "nullsrc=s=64x48:r=25:d=2,format=yuv420p,geq=lum='40+8*mod(N\\,20)+2*mod(X\\,8)':cb=128:cr=128",
       "-color_range", "pc", "-c:v", "ffv1", ziel.string()});
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  return ziel;
}

// Frames of a file as RGB24, converted with the full range.
std::vector<std::string> bilder(const fs::path& video) {
  const auto lauf = testhilfe::starten({testhilfe::bin("ffmpeg"), "-v", "error", "-i", video.string(), "-vf",
                                        "scale=in_range=pc:flags=accurate_rnd+full_chroma_int,format=rgb24", "-f",
                                        "rawvideo", "pipe:1"});
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  std::vector<std::string> b;
  for (std::size_t i = 0; i + W * H * 3 <= lauf.aus.size(); i += W * H * 3) b.push_back(lauf.aus.substr(i, W * H * 3));
  return b;
}

// Every pixel of `bild` equals `wert(x)` in all three channels.
::testing::AssertionResult ueberall(const std::string& bild, const std::function<int(int)>& wert) {
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c) {
        const int ist = static_cast<unsigned char>(bild[(y * W + x) * 3 + c]);
        if (ist != wert(int(x))) return ::testing::AssertionFailure() << "(" << x << "," << y << ") " << ist << " statt " << wert(int(x));
      }
  return ::testing::AssertionSuccess();
}

struct Werkbank {
  testhilfe::TempOrdner ordner;
  testhilfe::TestApp t;
  fs::path quelle = grau_video(ordner.pfad());
  Rife netz = Rife::oeffnen(fs::path(VESK_TESTMODELLE) / "rife.onnx");
  Farbe farbe = farbe_der_quelle(quelle.string());

  ZeitlupenJob job(double von, double bis, double tempo, const std::string& name) const {
    ZeitlupenJob j;
    j.teil.von = von;
    j.teil.bis = bis;
    j.teil.tempo = tempo;
    j.kante = 1920;
    j.breite = W;
    j.hoehe = H;
    j.ziel = ordner.pfad() / name;
    return j;
  }
  Fortschritt fortschritt(std::uint64_t fertig, std::uint64_t gesamt) const {
    return {&t.app, "m", fertig, gesamt, 0.2, 0.6};
  }
};

TEST(ZeitlupeRechnen, ZwischenbilderSindDieMischung) {
  Werkbank w;
  ASSERT_EQ(w.farbe.bereich, "pc");
  for (double tempo : {0.5, 0.25}) {
    // 0.4 s to 1.2 s: source frames 10 to 30.
    const auto job = w.job(0.4, 1.2, tempo, "m.zl-" + std::to_string(int(tempo * 100)) + ".mkv");
    const auto e = rechnen(w.netz, job, w.quelle.string(), w.farbe, 25, w.fortschritt(0, 200));
    const std::uint32_t n = std::uint32_t(std::lround(20 / tempo));
    EXPECT_EQ(e.bilder, n);
    EXPECT_EQ(e.gerechnet, n - n / std::uint32_t(1 / tempo));
    ASSERT_TRUE(fs::exists(job.ziel));
    EXPECT_FALSE(fs::exists(teil_name(job.ziel)));
    const auto b = bilder(job.ziel);
    ASSERT_EQ(b.size(), n);
    for (std::uint32_t i = 0; i < n; ++i) {
      const double p = tempo * i;
      const int k = int(std::floor(p + 1e-9)) + 10;
      const double tau = p - std::floor(p + 1e-9);
      EXPECT_TRUE(ueberall(b[i], [&](int x) {
        return int(std::lround((1 - tau) * grau(k, x) + tau * grau(k + 1, x)));
      })) << "tempo " << tempo << ", Bild " << i;
    }
  }
  // The progress of the first part: every fourth frame and the last, within the stage's range.
  const auto ereignisse = w.t.sender.namens("clip-fortschritt");
  ASSERT_EQ(ereignisse.size(), 10u + 20u);
  EXPECT_EQ(ereignisse[2].nutzlast["text"], "Zeitlupe · Zwischenbilder 12 von 200");
  EXPECT_DOUBLE_EQ(ereignisse[2].nutzlast["anteil"].get<double>(), 0.2 + 0.4 * 12 / 200);
  EXPECT_EQ(ereignisse[9].nutzlast["text"], "Zeitlupe · Zwischenbilder 40 von 200");
}

TEST(ZeitlupeRechnen, QuelleEndetFrueh) {
  Werkbank w;
  // 1.8 s to 2.6 s of a 2 s source: frames 45 to 49 exist, the last one fills the rest.
  const auto job = w.job(1.8, 2.6, 0.5, "m.zl-ende.mkv");
  const auto e = rechnen(w.netz, job, w.quelle.string(), w.farbe, 25, w.fortschritt(0, 40));
  EXPECT_EQ(e.bilder, 40u);
  EXPECT_EQ(e.gerechnet, 4u);
  const auto b = bilder(job.ziel);
  ASSERT_EQ(b.size(), 40u);
  EXPECT_TRUE(ueberall(b[1], [](int x) { return (grau(45, x) + grau(46, x)) / 2; }));
  for (std::size_t i = 8; i < 40; ++i) EXPECT_TRUE(ueberall(b[i], [](int x) { return grau(49, x); })) << i;

  // Nothing at all: the part fails and leaves neither its file nor a temporary one.
  const auto leer = w.job(3, 4, 0.5, "m.zl-leer.mkv");
  try {
    rechnen(w.netz, leer, w.quelle.string(), w.farbe, 25, w.fortschritt(0, 50));
    ADD_FAILURE();
  } catch (const vesk::Fehler& f) {
    EXPECT_STREQ(f.what(), "Die Quelle liefert für die Zeitlupe kein Bild");
  }
  EXPECT_FALSE(fs::exists(leer.ziel));
  EXPECT_FALSE(fs::exists(teil_name(leer.ziel)));
}

TEST(ZeitlupeRechnen, GeschaerfteDateiStattDerQuelle) {
  Werkbank w;
  // The part's sharpened file is read from its start, whatever the part's range says.
  auto job = w.job(1.0, 1.2, 0.5, "m.zl-ns.mkv");
  job.teil.geschaerft_pfad = w.quelle.string();
  rechnen(w.netz, job, "/gibt/es/nicht.mp4", w.farbe, 25, w.fortschritt(0, 10));
  const auto b = bilder(job.ziel);
  ASSERT_EQ(b.size(), 10u);
  EXPECT_TRUE(ueberall(b[0], [](int x) { return grau(0, x); }));
  EXPECT_TRUE(ueberall(b[9], [](int x) { return (grau(4, x) + grau(5, x)) / 2; }));

  // A reader that fails: its error text, and no file left behind.
  job.teil.geschaerft_pfad = (w.ordner.pfad() / "fehlt.mkv").string();
  job.ziel = w.ordner.pfad() / "m.zl-fehlt.mkv";
  try {
    rechnen(w.netz, job, w.quelle.string(), w.farbe, 25, w.fortschritt(0, 10));
    ADD_FAILURE();
  } catch (const vesk::Fehler& f) {
    EXPECT_STREQ(f.what(), "Die Quelle liefert für die Zeitlupe kein Bild");
  }
  EXPECT_FALSE(fs::exists(teil_name(job.ziel)));
}

}  // namespace
