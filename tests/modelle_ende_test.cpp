// End to end on the stand-ins: the models come from a loopback TLS model host into an empty data
// folder (what `modell_vorhanden` says before and after, also through vesk-befehl), then frames of
// the red-figure video go through the frame reader, the person mask and the depth model.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "blende/personenmaske.hpp"
#include "blende/bilder.hpp"
#include "blende/modell.hpp"
#include "personen/personen.hpp"
#include "hilfen/fixturen.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/testserver.hpp"
#include "hilfen/umgebung.hpp"

namespace {

namespace fs = std::filesystem;
namespace blende = vesk::blende;
namespace personen = vesk::personen;

// Takes the models from a local TLS server into an empty data folder and then runs them on frames
// of a generated video. Modellhost points the program at that server through environment
// variables, so it has to exist before anything is downloaded and stay alive until the last
// download. The first test follows what modell_vorhanden answers as files arrive; the second
// checks the person mask and the depth map against values computed from the known drawing. Both
// start with the process-wide model state reset by SetUp.
std::string lesen(const fs::path& pfad) {
  std::ifstream ein(pfad, std::ios::binary);
  std::stringstream s;
  s << ein.rdbuf();
  return s.str();
}

// Serves the model files from the test folder under the paths the downloader asks for and answers
// 404 to anything else. The variables are set in the constructor body because the address is known
// only once the server member exists. They apply to the whole process and are inherited by
// children, so the destructor removes them again.
struct Modellhost {
  Modellhost()
      : server(
            [](const testhilfe::Anfrage& a, testhilfe::Verbindung& v) {
              const fs::path modelle(VESK_TESTMODELLE);
              if (a.pfad == "/plenvik/birefnet-lite.mlmodelc.zip") {
                return v.antworten(200, "OK", lesen(modelle / "birefnet-lite.mlmodelc.zip"));
              }
              if (a.pfad == "/plenvik/depth-anything-v2-small-518x294.onnx") {
                return v.antworten(200, "OK", lesen(modelle / "tiefe_518x294.onnx"), {}, true);  // no length
              }
              if (a.pfad == "/plenvik/depth-anything-v2-small-518.onnx") {
                return v.antworten(200, "OK", lesen(modelle / "tiefe_518.onnx"));
              }
              v.antworten(404, "Not Found", "");
            },
            true) {
    setenv("VESK_TEST_CA", testhilfe::tls_zertifikat().c_str(), 1);
    setenv("VESK_MODELL_HOST", server.adresse().c_str(), 1);
    setenv("VESK_MODELL_MINDEST", "300", 1);
  }
  ~Modellhost() {
    unsetenv("VESK_TEST_CA");
    unsetenv("VESK_MODELL_HOST");
    unsetenv("VESK_MODELL_MINDEST");
  }
  testhilfe::TestServer server;
};

// Asks in a separate process, with both XDG folders pointing into the test app's own folder, so
// the answer rests on the files on disk and not on state held in this process. The check is EXPECT
// because ASSERT cannot be used in a function that returns a value.
std::string vorhanden_per_befehl(const testhilfe::TestApp& t) {
  const auto lauf = testhilfe::starten({testhilfe::bin("vesk-befehl"), "modell_vorhanden", "{}"},
                                      {{"XDG_DATA_HOME", (t.ordner.pfad() / "daten").string()},
                                       {"XDG_CONFIG_HOME", (t.ordner.pfad() / "konfig").string()}});
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  return lauf.aus;
}

// Earlier tests of the same process may have opened another person network or met a failed
// download: these start from a fresh process state.
class ModelleEnde : public testing::Test {
 protected:
  void SetUp() override {
    personen::personen_vergessen();
    blende::seitenrichtig_vergessen();
  }
};

TEST_F(ModelleEnde, ModellVorhandenVorUndNachDemLaden) {
  Modellhost host;
  testhilfe::TestApp t;
  EXPECT_EQ(vorhanden_per_befehl(t), "{\"ok\":false}\n");
  personen::personen_sicherstellen(t.app);
  // A 320 × 180 video gets the file for its orientation, the square one below the general file.
  // The order matters: the check in between needs the general file to be still absent.
  EXPECT_EQ(blende::modell_sicherstellen(t.app, 320, 180).filename(), "depth-anything-v2-small-518x294.onnx");
  // Only the orientation-specific depth file: still absent.
  EXPECT_EQ(testhilfe::als_text(testhilfe::befehl(t.app, "modell_vorhanden", nlohmann::json::object())), "false");
  EXPECT_EQ(blende::modell_sicherstellen(t.app, 500, 500).filename(), "depth-anything-v2-small-518.onnx");
  EXPECT_EQ(vorhanden_per_befehl(t), "{\"ok\":true}\n");
}

struct Kasten {
  // Starts inside out, so the first pixel found sets all four sides. If the mask has no pixel, the
  // huge and negative values remain and the comparisons fail.
  int links = 1 << 30, oben = 1 << 30, rechts = -1, unten = -1;
};

TEST_F(ModelleEnde, RoteFigurDurchLeserMaskeUndTiefe) {
  Modellhost host;
  testhilfe::TestApp t;
  const fs::path video = testhilfe::figuren_video({});  // 320 × 180, 3 s
  const fs::path tiefe_datei = blende::modell_sicherstellen(t.app, 320, 180);
  auto& personen = personen::personen_oeffnen(personen::personen_sicherstellen(t.app));
  // Keeps what is printed while the model opens out of the test output; the captured text is
  // dropped. Each capture has to be ended before another can start.
  testing::internal::CaptureStderr();
  auto& tiefe_modell = blende::modell_oeffnen(tiefe_datei);
  testing::internal::GetCapturedStderr();
  const auto [breite, hoehe] = blende::eingangs_masse_fuer_datei(tiefe_datei, 320, 180);
  ASSERT_EQ(breite, 518u);
  ASSERT_EQ(hoehe, 294u);
  for (double zeit : {0.5, 1.5, 2.5}) {
    auto kind = blende::bilder_lesen({video.string(), zeit, std::nullopt, breite, hoehe, std::nullopt});
    std::vector<std::uint8_t> bild(std::size_t(breite) * hoehe * 3);
    // A short count means the video ended or decoding failed; the test stops here, because the
    // rest would work on an incomplete frame.
    ASSERT_EQ(blende::voll_lesen(kind.ausgabe().get(), bild.data(), bild.size()), bild.size());
    kind.warten();

    // The holder has to live as long as the model behind it is used. Both holders last until the
    // end of the pass and are taken anew for the next frame.
    auto tiefe_halter = tiefe_modell.sperren();
    const auto karte = blende::tiefe(*tiefe_halter, bild, breite, hoehe);
    auto halter = personen::mit_vorrang(personen);
    const auto maske = blende::personen_maske(*halter, bild, breite, hoehe, 320, 180);

    Kasten k;
    for (std::uint32_t y = 0; y < hoehe; ++y)
      for (std::uint32_t x = 0; x < breite; ++x)
        if (maske[std::size_t(y) * breite + x] > 0.5f) {
          k.links = std::min<int>(k.links, x);
          k.rechts = std::max<int>(k.rechts, x);
          k.oben = std::min<int>(k.oben, y);
          k.unten = std::max<int>(k.unten, y);
        }
    // The figure: left edge 20 + 40·t, 30 × 60 from y = 70 in the 320 × 180 design.
    const double sx = breite / 320.0, sy = hoehe / 180.0;
    // 2 % of the model input, about 10 pixels across and 6 down.
    const double toleranz_x = 0.02 * breite, toleranz_y = 0.02 * hoehe;
    EXPECT_NEAR(k.links, testhilfe::figur_links(zeit, 320) * sx, toleranz_x) << zeit;
    // rechts is the last column inside the figure, so + 1 gives its outer edge. At 0.5 s the
    // figure spans 40 to 70 in the design, which is about 65 to 113 at a width of 518.
    EXPECT_NEAR(k.rechts + 1, (testhilfe::figur_links(zeit, 320) + 30) * sx, toleranz_x) << zeit;
    EXPECT_NEAR(k.oben, 70 * sy, toleranz_y) << zeit;
    EXPECT_NEAR(k.unten + 1, 130 * sy, toleranz_y) << zeit;

    // The depth stand-in: brightness + x / width, normalised by its minimum and maximum.
    std::vector<double> roh(karte.size());
    double klein = 1e9, gross = -1e9;
    for (std::size_t p = 0; p < roh.size(); ++p) {
      // The mean of the three channels scaled to 0–1, plus the column divided by the width; p %
      // breite is the column.
      roh[p] = (bild[3 * p] + bild[3 * p + 1] + bild[3 * p + 2]) / (3.0 * 255.0) + double(p % breite) / breite;
      klein = std::min(klein, roh[p]);
      gross = std::max(gross, roh[p]);
    }
    // Samples 153 of the 152,292 pixels. The step is no multiple of the width, so the samples move
    // through different columns.
    for (std::size_t p = 0; p < roh.size(); p += 997) EXPECT_NEAR(karte[p], (roh[p] - klein) / (gross - klein), 1e-4);
  }
}

}  // namespace
