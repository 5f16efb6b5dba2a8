// The single-frame focus preview: its size rule, a real call on the figure video with the stand-in
// models (both pictures decoded back from their data URLs), a time past the end and sizes that
// leave no picture.
#include <gtest/gtest.h>

#include <glib.h>

#include <cstdlib>

#include <opencv2/imgcodecs.hpp>

#include "personen/personen.hpp"
#include "blende/vorschau.hpp"
#include "hilfen/fixturen.hpp"
#include "hilfen/umgebung.hpp"

namespace {

namespace fs = std::filesystem;
namespace blende = vesk::blende;
namespace personen = vesk::personen;
using nlohmann::json;

// Unlike a variant that unsets on null, this one always sets, so `wert` must not be null. The
// unnamed namespace keeps the type apart from others of the same name in the test program.
struct Umgebungswert {
  Umgebungswert(const char* name, const char* wert) : name(name) { setenv(name, wert, 1); }
  ~Umgebungswert() { unsetenv(name); }
  const char* name;
};

TEST(BlendeVorschau, Groesse) {
  struct Fall {
    std::uint32_t breite, hoehe, w, h;
  };
  // The long edge is capped at 1080, smaller sources are not enlarged, and both edges are rounded
  // down to even numbers: 1920 × 1080 gives 1080 × 607.5, hence 606, and 641 × 361 gives 640 ×
  // 360.
  const Fall faelle[] = {{1920, 1080, 1080, 606}, {1280, 720, 1080, 606}, {720, 1280, 606, 1080},
                         {640, 360, 640, 360},    {641, 361, 640, 360},   {3840, 2160, 1080, 606},
                         {1080, 1080, 1080, 1080}, {3, 3, 2, 2}};
  for (const auto& f : faelle) {
    EXPECT_EQ(blende::vorschau_masse(f.breite, f.hoehe), (blende::Masse{f.w, f.h})) << f.breite << "×" << f.hoehe;
  }
}

// Members are built in the order of declaration and destroyed in reverse, so both variables are
// set before the app exists and stay set until it is gone. The host is a loopback address, so a
// download attempt would not leave the machine.
struct VorschauUmgebung {
  Umgebungswert mindest{"VESK_MODELL_MINDEST", "10"};
  Umgebungswert host{"VESK_MODELL_HOST", "https://127.0.0.1:9"};
  testhilfe::TestApp t;
  VorschauUmgebung() {
    const fs::path modelle = t.app.daten_ordner / "modelle";
    fs::create_directories(modelle / "birefnet-lite.mlmodelc");
    fs::copy_file(fs::path(VESK_TESTMODELLE) / "tiefe_518x294.onnx", modelle / "depth-anything-v2-small-518x294.onnx");
    fs::copy_file(fs::path(VESK_TESTMODELLE) / "personen.onnx", modelle / "birefnet-lite.mlmodelc" / "model.onnx");
    // Called without the app, here and in the destructor, so that what one test loaded from its
    // own data folder is not carried over into another.
    personen::personen_vergessen();
  }
  ~VorschauUmgebung() { personen::personen_vergessen(); }
  vesk::Antwort vorschau(const json& args) { return testhilfe::befehl(t.app, "blende_vorschau", args); }
};

cv::Mat bild_aus(const std::string& url, const std::string& kopf, int art) {
  EXPECT_EQ(url.rfind(kopf, 0), 0u);
  gsize n = 0;
  // GLib allocates the decoded bytes; they are copied into the vector and must be released with
  // `g_free`.
  guchar* roh = g_base64_decode(url.substr(kopf.size()).c_str(), &n);
  std::vector<uchar> daten(roh, roh + n);
  g_free(roh);
  return cv::imdecode(daten, art);
}

TEST(BlendeVorschau, BildUndKarte) {
  VorschauUmgebung u;
  const auto video = testhilfe::figuren_video({.breite = 640, .hoehe = 360, .ton = false});
  const json args = {{"pfad", video.string()}, {"zeit", 1.0}, {"breite", 640u}, {"hoehe", 360u}};
  const auto antwort = u.vorschau(args);
  ASSERT_TRUE(antwort.ok) << antwort.fehler;
  // `ordered_json` keeps the keys as they were sent. Plain `json` sorts them by name, and the
  // order check below would fail.
  const auto v = nlohmann::ordered_json::parse(testhilfe::als_text(antwort));
  std::vector<std::string> schluessel;
  for (const auto& [k, _] : v.items()) schluessel.push_back(k);
  EXPECT_EQ(schluessel, (std::vector<std::string>{"bild", "spur", "breite", "hoehe", "spur_breite", "spur_hoehe",
                                                  "beschleuniger", "millisekunden", "personen"}));
  EXPECT_EQ(v["breite"], 640);
  EXPECT_EQ(v["hoehe"], 360);
  EXPECT_EQ(v["spur_breite"], 518);
  EXPECT_EQ(v["spur_hoehe"], 294);
  EXPECT_EQ(v["beschleuniger"], "CPU");
  EXPECT_EQ(v["personen"], true);

  const cv::Mat bild = bild_aus(v["bild"], "data:image/jpeg;base64,", cv::IMREAD_UNCHANGED);
  EXPECT_EQ(bild.cols, 640);
  EXPECT_EQ(bild.rows, 360);
  EXPECT_EQ(bild.channels(), 3);
  const cv::Mat karte = bild_aus(v["spur"], "data:image/png;base64,", cv::IMREAD_UNCHANGED);
  ASSERT_EQ(karte.cols, 518);
  ASSERT_EQ(karte.rows, 294);
  ASSERT_EQ(karte.channels(), 1);
  ASSERT_EQ(karte.depth(), CV_8U);
  // the red figure (x 120…180, y 140…260 at 640 × 360 after 1 s) stays sharp; the background at
  // the right edge, much nearer in the stand-in (depth grows with x), is blurred
  EXPECT_EQ(karte.at<uchar>(163, 121), 255);
  // `at` takes the row first: this is column 515 of 518, close to the right edge.
  EXPECT_LT(karte.at<uchar>(30, 515), 255);
  // the JPEG shows the figure in red
  const cv::Vec3b figur = bild.at<cv::Vec3b>(200, 150);  // B, G, R
  EXPECT_GT(figur[2], 180);
  EXPECT_LT(figur[1], 80);

  // without band, with null and with 0.18 the same map
  auto mit_null = args;
  mit_null["band"] = nullptr;
  auto mit_band = args;
  mit_band["band"] = 0.18;
  for (const auto& a : {mit_null, mit_band}) {
    const auto w = u.vorschau(a);
    ASSERT_TRUE(w.ok) << w.fehler;
    // Equal data URLs mean that the encoded maps agree byte for byte.
    EXPECT_EQ(json::parse(testhilfe::als_text(w))["spur"], v["spur"]);
  }
}

TEST(BlendeVorschau, ZeitHinterDemEndeUndZuKleineQuelle) {
  VorschauUmgebung u;
  const auto video = testhilfe::figuren_video({.ton = false});
  auto antwort = u.vorschau({{"pfad", video.string()}, {"zeit", 60.0}, {"breite", 320u}, {"hoehe", 180u}});
  EXPECT_FALSE(antwort.ok);
  EXPECT_EQ(antwort.fehler, "Bild lesen: unerwartetes Ende der Daten");
  // Each size leaves an edge of 0 after scaling and rounding down to even: 1 becomes 0, and 100000
  // × 2 shrinks to a height of about 0.02. The time 0.0 is valid, so only the size can be refused.
  for (auto [b, h] : {std::pair{1u, 180u}, {320u, 1u}, {0u, 0u}, {100000u, 2u}}) {
    antwort = u.vorschau({{"pfad", video.string()}, {"zeit", 0.0}, {"breite", b}, {"hoehe", h}});
    EXPECT_FALSE(antwort.ok);
    EXPECT_EQ(antwort.fehler,
              "Vorschau: Quelle " + std::to_string(b) + "×" + std::to_string(h) + " ist zu klein für ein Vorschaubild");
  }
}

}  // namespace
