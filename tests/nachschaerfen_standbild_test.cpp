// The sharpening still preview through the command: the frame before and after, the window, the
// rules for time and strength, and the errors of its steps.
#include <gtest/gtest.h>

#include <glib.h>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <limits>

#include "hilfen/fixturen.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"
#include "nachschaerfen/netz.hpp"
#include "nachschaerfen/standbild.hpp"
#include "nachschaerfen/stufe.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace vesk::nachschaerfen;

constexpr const char* MEDIA = "2b4d6f80-1a3c-4e5f-8091-a2b3c4d5e6f7";

// A data folder with the stand-in person and sharpening networks.
struct Standbuehne {
  // This app owns the data folder that the constructor fills, and fragen sends its requests to the
  // same app.
  testhilfe::TestApp t;
  Standbuehne() {
    const fs::path tm = VESK_TESTMODELLE, modelle = t.app.daten_ordner / "modelle";
    // The folders must exist before the copies, because copy_file does not create missing parents.
    // Each network sits in its own folder as model.onnx, whatever the source file is called.
    fs::create_directories(modelle / "birefnet-lite.mlmodelc");
    fs::create_directories(modelle / MODELL_ORDNER);
    fs::copy_file(tm / "personen.onnx", modelle / "birefnet-lite.mlmodelc" / "model.onnx");
    fs::copy_file(tm / MODELL_ORDNER / "model.onnx", modelle / MODELL_ORDNER / "model.onnx");
    // Runs once the models are in place and again in the destructor, so a test does not carry on
    // with a network from another Standbuehne's folder.
    netz_vergessen();
  }
  ~Standbuehne() { netz_vergessen(); }
  vesk::Antwort fragen(const std::string& quelle, double zeit, double staerke, const std::string& media = MEDIA) {
    // Goes through the command by name, so the arguments travel as JSON. JSON has no NaN, which is
    // why the test for an invalid time calls the function directly instead.
    return testhilfe::befehl(t.app, "schaerfen_standbild",
                             {{"mediaId", media}, {"quellePfad", quelle}, {"zeit", zeit}, {"staerke", staerke}});
  }
};

// Turns a data URL back into pixels. imdecode returns an empty picture for bytes it cannot read,
// so a broken JPEG shows up as a width of 0 in the caller's check.
cv::Mat bild_aus(const std::string& url) {
  const std::string vorsatz = "data:image/jpeg;base64,";
  EXPECT_EQ(url.rfind(vorsatz, 0), 0u);
  gsize laenge = 0;
  // GLib allocates this buffer and the caller owns it; the bytes are copied into a vector so that
  // g_free can follow at once.
  guchar* roh = g_base64_decode(url.c_str() + vorsatz.size(), &laenge);
  std::vector<uchar> bytes(roh, roh + laenge);
  g_free(roh);
  return cv::imdecode(bytes, cv::IMREAD_COLOR);  // B, G, R
}

// Two seconds of plain gray, 50 frames, with no figure to find. The file is built once and reused
// from the fixtures folder by later calls.
fs::path graues_video() {
  const fs::path ziel = testhilfe::fixturen_ordner() / "grau-160x90.mp4";
  if (fs::exists(ziel)) return ziel;
  // The process id keeps test processes running side by side from writing to the same file, and
  // the final name is not used while ffmpeg is still writing.
  const fs::path teil = testhilfe::fixturen_ordner() / ("grau-" + std::to_string(::getpid()) + ".mp4");
  const auto lauf = testhilfe::starten({testhilfe::bin("ffmpeg"), "-v", "error", "-y", "-f", "lavfi", "-i",
                                        "color=c=gray:s=160x90:r=25:d=2", "-c:v", "libx264", "-preset", "ultrafast",
                                        "-pix_fmt", "yuv420p", teil.string()});
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  testhilfe::fixtur_ablegen(teil, ziel);
  return ziel;
}

TEST(NachschaerfenStandbild, VorherNachherUndFenster) {
  Standbuehne b;
  const std::string quelle = testhilfe::figuren_video({.sekunden = 3.0}).string();
  // −0.5 reads the frame at 0; strength 0.5 counts as 1, so the window's middle is inverted.
  const auto a = b.fragen(quelle, -0.5, 0.5);
  // Stops here on failure, since std::get below would throw if the answer did not hold the JSON
  // object.
  ASSERT_TRUE(a.ok) << a.fehler;
  const auto j = std::get<vesk::ojson>(a.wert);
  std::vector<std::string> schluessel;
  for (const auto& [k, v] : j.items()) schluessel.push_back(k);
  // Comparing vectors checks the order of the keys as well as their names.
  EXPECT_EQ(schluessel, (std::vector<std::string>{"original", "scharf", "breite", "hoehe", "kasten", "millisekunden"}));
  EXPECT_EQ(j["breite"], 320);
  EXPECT_EQ(j["hoehe"], 180);
  ASSERT_TRUE(j["kasten"].is_array());
  // The window comes as fractions of the width and height, left, top, right, bottom. A left edge
  // before pixel 20 thus means x0 below 20 / 320 = 0.0625.
  const double x0 = j["kasten"][0], y0 = j["kasten"][1], x1 = j["kasten"][2], y1 = j["kasten"][3];
  // The red figure (x 20…50, y 70…130) lies inside the window.
  EXPECT_LT(x0 * 320, 20);
  EXPECT_GT(x1 * 320, 50);
  EXPECT_LT(y0 * 180, 70);
  EXPECT_GT(y1 * 180, 130);

  const cv::Mat vorher = bild_aus(j["original"]), nachher = bild_aus(j["scharf"]);
  ASSERT_EQ(vorher.cols, 320);
  // OpenCV addresses the row first, so y comes before x; channel 2 is red.
  const auto px = [](const cv::Mat& m, int x, int y, int c) { return int(m.at<cv::Vec3b>(y, x)[c]); };
  // At strength 1 the blend v + 1 · ((255 − v) − v) is just 255 − v. The margin of 12 absorbs the
  // loss from JPEG coding in both pictures.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(px(nachher, 35, 105, c), 255 - px(vorher, 35, 105, c), 12) << c;
  // Far from the window the two pictures are the same JPEG blocks.
  for (int y = 0; y < 48; ++y)
    for (int x = 240; x < 320; ++x) ASSERT_EQ(vorher.at<cv::Vec3b>(y, x), nachher.at<cv::Vec3b>(y, x));

  // Strength 5 counts as 2: the same window pushed further (red → black in R).
  const auto stark = b.fragen(quelle, 0, 5);
  ASSERT_TRUE(stark.ok) << stark.fehler;
  const cv::Mat doppelt = bild_aus(std::get<vesk::ojson>(stark.wert)["scharf"]);
  EXPECT_LT(px(doppelt, 35, 105, 2), 12);   // R of the figure: 0.9 + 2 · (0.1 − 0.9) < 0
  EXPECT_GT(px(doppelt, 35, 105, 1), 243);  // G: 0.1 + 2 · 0.8 > 1
}

TEST(NachschaerfenStandbild, OhnePersonGleicheBilder) {
  Standbuehne b;
  const auto a = b.fragen(graues_video().string(), 1.0, 1.5);
  ASSERT_TRUE(a.ok) << a.fehler;
  const auto j = std::get<vesk::ojson>(a.wert);
  EXPECT_TRUE(j["kasten"].is_null());
  // Compares the whole URLs, so the two JPEGs must agree byte for byte and not merely look alike.
  EXPECT_EQ(j["scharf"], j["original"]);
  EXPECT_EQ(j["breite"], 160);
}

TEST(NachschaerfenStandbild, Fehler) {
  Standbuehne b;
  const std::string quelle = testhilfe::figuren_video({.sekunden = 3.0}).string();
  // Dropping the first character leaves 35 of the 36 a UUID needs.
  const auto kurz = b.fragen(quelle, 1, 1, std::string(MEDIA).substr(1));
  EXPECT_FALSE(kurz.ok);
  EXPECT_EQ(kurz.fehler, "Ungültige media_id");
  // 30 s lies far past the end of the 3 s video. Only the beginning of the message is compared;
  // the rest is printed if the check fails.
  const auto spaet = b.fragen(quelle, 30, 1);
  EXPECT_FALSE(spaet.ok);
  EXPECT_EQ(spaet.fehler.rfind("Standbild lesen:", 0), 0u) << spaet.fehler;
  try {
    schaerfen_standbild(b.t.app, MEDIA, quelle, std::numeric_limits<double>::quiet_NaN(), 1);
    FAIL();
  } catch (const vesk::Fehler& e) {
    EXPECT_STREQ(e.what(), "Standbild: ungültige Zeit");
  }
  // A 4 × 4 picture with three bytes per pixel needs 48 bytes; 10 must be refused instead of being
  // read past their end.
  EXPECT_THROW(jpeg_url(std::vector<std::uint8_t>(10), 4, 4), vesk::Fehler);
}

}  // namespace
