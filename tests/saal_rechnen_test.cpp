// The background plate job on a synthetic 200-frame part with known background, run with the
// real ffmpeg readers and writer and the inpainting stand-in (masked pixels become grey 128).
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "auftrag/auftrag.hpp"
#include "hilfen/fixturen.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/saal_szene.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"
#include "saal/masse.hpp"
#include "saal/merkmale.hpp"
#include "saal/rechnen.hpp"

namespace {

namespace fs = std::filesystem;
namespace sz = testhilfe::saal_szene;
using namespace vesk::saal;

const fs::path LAMA = fs::path(VESK_TESTMODELLE) / "lama.mlmodelc";

// A part with its own temporary folder. `ordner` has to stay declared before `ziel`, because the
// initialiser of `ziel` reads its path and members are initialised in order of declaration.
struct Teil {
  testhilfe::TempOrdner ordner;
  vesk::auftrag::Dateien dateien;
  fs::path ziel = ordner.pfad() / "m.saal-0123456789abcdef.mkv";
  vesk::auftrag::ClipAuftrag auftrag;
  vesk::auftrag::QuelleInfo quelle;

  explicit Teil(std::size_t bilder) {
    dateien.roh = ordner.pfad() / "m.maske-roh-1.mkv";
    dateien.maske = ordner.pfad() / "m.maske-1.mkv";
    auftrag.start = 0;
    // The clip's length follows from the number of frames, so expected and delivered counts agree
    // unless a test changes `end` afterwards.
    auftrag.end = double(bilder) / sz::FPS;
    quelle.fps = sz::FPS;
    quelle.breite = sz::W;
    quelle.hoehe = sz::H;
  }
  // The temporary name next to the target under which the plate is written before it is renamed.
  fs::path teil() const { return vesk::rechengrund::mit_endung(ziel, "teil.mkv"); }
};

// Decodes a whole video to interleaved RGB bytes, width · height · 3 per frame without gaps, so
// frame i starts at a fixed offset. A failed decode does not stop the test here; the callers' size
// checks catch it.
std::string roh(const fs::path& video) {
  const auto lauf = testhilfe::starten(
      {testhilfe::bin("ffmpeg"), "-v", "error", "-i", video.string(), "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  return lauf.aus;
}

struct Bericht {
  double anteil;
  std::string text;
};

TEST(SaalRechnen, TafelAusAnderenBildernUndDemNetz) {
  vesk::saal::netz_vergessen();
  const sz::Szene szene(200);
  Teil t(200);
  // Needed for the later pixel comparison: the job must work at the scene's own size, since any
  // scaling would change pixels outside the hole.
  ASSERT_EQ(klein_masse(t.quelle, t.auftrag), (Masse{sz::W, sz::H}));
  szene.schreiben(testhilfe::bin("ffmpeg"), t.dateien.roh, t.dateien.maske);

  std::vector<Bericht> berichte;
  bool zu_frueh = false, teil_gesehen = false;
  ::testing::internal::CaptureStderr();
  // The callback runs while the job is still working, which makes it the place to see that the
  // target is absent and the temporary file present. Both flags collect over all calls.
  const Statistik s = rechnen(t.auftrag, t.quelle, LAMA, t.dateien, t.ziel, [&](double f, const std::string& text) {
    berichte.push_back({f, text});
    zu_frueh |= fs::exists(t.ziel);
    teil_gesehen |= fs::exists(t.teil());
  });
  const std::string err = ::testing::internal::GetCapturedStderr();

  // The file appears only by the rename.
  EXPECT_FALSE(zu_frueh);
  EXPECT_TRUE(teil_gesehen);
  EXPECT_FALSE(fs::exists(t.teil()));
  ASSERT_TRUE(fs::exists(t.ziel));
  const auto probe = testhilfe::starten({testhilfe::bin("ffprobe"), "-v", "error", "-show_entries",
                                         "stream=codec_name,pix_fmt,width,height", "-of", "csv=p=0", t.ziel.string()});
  // FFV1 is lossless, which the exact comparison of untouched pixels further down relies on.
  EXPECT_EQ(probe.aus, "ffv1,320,180,bgr0\n");

  EXPECT_EQ(s.bilder, 200u);
  EXPECT_EQ(s.ohne_ausrichtung, 0u);
  EXPECT_GT(s.netz_bilder, 100u);  // the box hides its background in most frames
  EXPECT_GT(s.anteil, 0.5);
  EXPECT_LT(s.anteil, 1.0);
  EXPECT_TRUE(std::regex_search(err, std::regex("\\[saal\\] 200 Bilder 320×180 in [0-9]+\\.[0-9] s · Tafel [0-9]+ ms je "
                                                "Bild \\(Merkmale [0-9]+\\) · Lücke zu [0-9]+ % aus der Tafel · LaMa in "
                                                "[0-9]+ Bildern \\([0-9]+ ms je Bild\\) · 0 Übergänge ohne Ausrichtung")))
      << err;
  // One report per five frames: 200 / 5 = 40, the first at frame 5 and the last at frame 200.
  ASSERT_EQ(berichte.size(), 40u);
  EXPECT_TRUE(std::regex_match(berichte.front().text, std::regex("Saal ohne Paar · Bild 5 von 200, noch etwa [0-9]+ (s|min)")))
      << berichte.front().text;
  EXPECT_TRUE(std::regex_match(berichte.back().text, std::regex("Saal ohne Paar · Bild 200 von 200, noch etwa [0-9]+ (s|min)")));
  for (std::size_t i = 1; i < berichte.size(); ++i) EXPECT_GE(berichte[i].anteil, berichte[i - 1].anteil);
  // The job never reports itself as complete: the last step is left to the caller.
  EXPECT_LE(berichte.back().anteil, 0.99);

  const std::string tafel = roh(t.ziel);
  const std::size_t flaeche = std::size_t(sz::W) * sz::H;
  ASSERT_EQ(tafel.size(), 200 * flaeche * 3);
  double fehler = 0;
  std::size_t gefuellt = 0, grau = 0, anders = 0;
  for (std::size_t i = 0; i < 200; ++i) {
    const auto bild = szene.bild(i), wahr = szene.wahrheit(i);
    // Rebuilds the hole with the job's own function, so the border between kept and filled pixels
    // is the same on both sides.
    const auto loch = loch_aus(szene.maske(i), sz::W, sz::H);
    const auto k = sz::kasten(i);
    const auto* e = reinterpret_cast<const std::uint8_t*>(tafel.data()) + i * flaeche * 3;
    for (int y = 0; y < int(sz::H); ++y)
      for (int x = 0; x < int(sz::W); ++x) {
        const std::size_t j = std::size_t(y) * sz::W + std::size_t(x);
        if (!loch[j]) {
          // Counts differing channels, not pixels; outside the hole a single one is too many.
          for (int c = 0; c < 3; ++c) anders += e[j * 3 + std::size_t(c)] != bild[j * 3 + std::size_t(c)];
          continue;
        }
        // Above the box the background is visible in other frames, so the plate is measured
        // against the known truth. The ten rows just above the box belong to neither check,
        // because both kinds of filling can meet there.
        if (y < sz::KASTEN_Y - 10) {  // around the walking person: filled from other frames
          for (int c = 0; c < 3; ++c) fehler += std::abs(int(e[j * 3 + std::size_t(c)]) - int(wahr[j * 3 + std::size_t(c)]));
          gefuellt += 3;
        } else if (k.x0 >= 0 && k.x0 + 2 <= x && x < k.x1 - 2 && k.y0 + 2 <= y && y < k.y1 - 2) {
          // inside the box that hides its background in every frame: the network's grey
          for (int c = 0; c < 3; ++c) grau += e[j * 3 + std::size_t(c)] != 128;
        }
      }
  }
  EXPECT_EQ(anders, 0u) << "Pixel außerhalb des Lochs verändert";
  EXPECT_EQ(grau, 0u) << "Netzpixel nicht 128";
  // Guards the division below and makes sure that the mean error was measured on something.
  ASSERT_GT(gefuellt, 0u);
  // On average less than 4 of 255 steps per channel; resampling and brightness correction rule out
  // an exact match.
  EXPECT_LT(fehler / double(gefuellt), 4.0);
}

TEST(SaalRechnen, FehlerLassenKeineTafel) {
  vesk::saal::netz_vergessen();
  const sz::Szene szene(60);
  // A mask video shorter than the frame store.
  {
    Teil t(60);
    // The mask gets 50 of the 60 frames. Frames are counted from 0, so the first one missing is
    // named as frame 50.
    szene.schreiben(testhilfe::bin("ffmpeg"), t.dateien.roh, t.dateien.maske, 50);
    try {
      rechnen(t.auftrag, t.quelle, LAMA, t.dateien, t.ziel, [](double, const std::string&) {});
      ADD_FAILURE() << "kein Fehler";
    } catch (const vesk::Fehler& e) {
      EXPECT_STREQ(e.what(), "Maske lesen (Bild 50): unerwartetes Ende der Daten");
    }
    EXPECT_FALSE(fs::exists(t.ziel));
  }
  // A frame store that is no video: the temporary file goes, the failing reader is named.
  {
    Teil t(60);
    szene.schreiben(testhilfe::bin("ffmpeg"), t.dateien.roh, t.dateien.maske);
    // Cutting the file to 600 bytes leaves a stump that ffmpeg cannot read. Only the start of the
    // message is compared, since the rest is ffmpeg's own text.
    fs::resize_file(t.dateien.roh, 600);
    try {
      rechnen(t.auftrag, t.quelle, LAMA, t.dateien, t.ziel, [](double, const std::string&) {});
      ADD_FAILURE() << "kein Fehler";
    } catch (const vesk::Fehler& e) {
      EXPECT_EQ(std::string(e.what()).rfind("ffmpeg (Saal, Bilder lesen): ", 0), 0u) << e.what();
    }
    EXPECT_FALSE(fs::exists(t.ziel));
    EXPECT_FALSE(fs::exists(t.teil()));
  }
  // A model that cannot be opened.
  {
    // No videos are written for this case, yet the model is what gets reported: it is opened
    // before missing inputs can matter.
    Teil t(60);
    // A network kept from the earlier cases must not stand in for the missing one; the second call
    // below leaves nothing behind for the next test.
    vesk::saal::netz_vergessen();
    try {
      rechnen(t.auftrag, t.quelle, t.ordner.pfad() / "fehlt.mlmodelc", t.dateien, t.ziel, [](double, const std::string&) {});
      ADD_FAILURE() << "kein Fehler";
    } catch (const vesk::Fehler& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Saal-Modell öffnen: ", 0), 0u) << e.what();
    }
    vesk::saal::netz_vergessen();
  }
}

TEST(SaalRechnen, KurzerTeilSchreibtAllesAmEnde) {
  // Fewer than 91 frames: every plate frame is written after the stream's end, none lost.
  vesk::saal::netz_vergessen();
  const sz::Szene szene(40);
  Teil t(40);
  // The length from the clip serves only for the estimate. The stream decides how many frames are
  // written, so the 10 extra ones are kept and the report reads 40 of 30.
  t.auftrag.end = 1.0;  // expects 30 frames, gets 40
  szene.schreiben(testhilfe::bin("ffmpeg"), t.dateien.roh, t.dateien.maske);
  std::vector<Bericht> berichte;
  ::testing::internal::CaptureStderr();
  const auto s = rechnen(t.auftrag, t.quelle, LAMA, t.dateien, t.ziel,
                         [&](double f, const std::string& text) { berichte.push_back({f, text}); });
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(s.bilder, 40u);
  // Counts the decoded bytes, so a frame lost while the remaining ones are written out at the end
  // would show even if the statistics were right.
  EXPECT_EQ(roh(t.ziel).size(), 40u * sz::W * sz::H * 3);
  ASSERT_FALSE(berichte.empty());
  EXPECT_TRUE(berichte.back().text.rfind("Saal ohne Paar · Bild 40 von 30, ", 0) == 0) << berichte.back().text;
  // 40 of 30 would be a share above 1; the limit has to hold here too.
  for (const auto& b : berichte) EXPECT_LE(b.anteil, 0.99);
}

TEST(SaalRechnen, RestzeitText) {
  // Below 90 s the time is rounded up to full tens, so 41 becomes 50. From 90 s on it is rounded
  // to the nearest minute: 149 / 60 = 2.48 gives 2 and 151 / 60 = 2.52 gives 3.
  const std::pair<double, const char*> faelle[] = {
      {0, "noch etwa 0 s"}, {1, "noch etwa 10 s"}, {40, "noch etwa 40 s"}, {41, "noch etwa 50 s"},
      {89, "noch etwa 90 s"}, {90, "noch etwa 2 min"}, {149, "noch etwa 2 min"}, {151, "noch etwa 3 min"}};
  for (const auto& [r, text] : faelle) EXPECT_EQ(rest_text(r), text) << r;
}

}  // namespace
