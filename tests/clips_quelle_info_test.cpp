/*
 * Turns ffprobe's JSON answers into a source's rate, size, length, sound flag, clock start,
 * rotation and picture end, and checks each against fixed expectations. The parsers for fractions
 * and numbers come first, then whole answers assembled from nested string helpers, then generated
 * video files that run through the real probe. Failures are compared by their text, which
 * fehler_von hands back. Length is also read by a second, stricter path: where the full record
 * settles for 0, that one fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "clips/quelle_info.hpp"
#include "hilfen/fehler.hpp"
#include "hilfen/fixturen.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"
#include "clips/dauer.hpp"

namespace {

using testhilfe::fehler_von;
using vesk::clips::bruch;
using vesk::auftrag::QuelleInfo;


// Only two unsigned numbers around a single slash count as a rate. A missing text, a zero
// denominator, a bare number, a leading space, a sign or a second slash gives no value, which lets
// the caller turn to another rate.
TEST(QuelleInfo, Bruch) {
  EXPECT_EQ(bruch(std::nullopt), std::nullopt);
  EXPECT_EQ(bruch("0/0"), std::nullopt);
  EXPECT_EQ(bruch("25"), std::nullopt);
  EXPECT_EQ(bruch("25/1"), 25.0);
  EXPECT_EQ(bruch(" 25/1"), std::nullopt);
  EXPECT_EQ(bruch("-25/1"), std::nullopt);
  // 24000/1001 is 23.97602…, so the comparison with the rounded 23.976 needs a tolerance.
  EXPECT_NEAR(*bruch("24000/1001"), 23.976, 5e-4);
  EXPECT_EQ(bruch("30000/1001/2"), std::nullopt);
}

// The number texts of the probe's answer: one sign at most, no white space, out-of-range values
// as infinity or 0.
TEST(QuelleInfo, Zahltext) {
  using vesk::clips::f64_text;
  const double INF = std::numeric_limits<double>::infinity();
  // Empty braces stand for no value. Overflow and underflow still count as readable: 1e400 becomes
  // infinity and 1e-400 becomes 0.
  const std::vector<std::pair<const char*, std::optional<double>>> faelle = {
      {"12.48", 12.48}, {"-3", -3.0},   {"+.5", 0.5},    {"1.", 1.0},     {"1e3", 1000.0},  {"2E-4", 2e-4},
      {"inf", INF},     {"-INF", -INF}, {"Infinity", INF}, {"1e400", INF}, {"-1e400", -INF}, {"1e-400", 0.0},
      {"", {}},         {"+", {}},      {"-", {}},       {"+-1", {}},     {"-+1", {}},      {"--1", {}},
      {"++1", {}},      {" 1", {}},     {"1 ", {}},      {"0x10", {}},    {"N/A", {}},      {"nan(1)", {}},
      {"1_0", {}}};
  for (const auto& [text, erwartet] : faelle) EXPECT_EQ(f64_text(text), erwartet) << "„" << text << "“";
  // NaN is unequal to itself, so it cannot be a row of the table. The fallback 0 makes the check
  // fail if the text is not read at all.
  EXPECT_TRUE(std::isnan(f64_text("NaN").value_or(0)));
}

// The expected record is filled by position: rate, width, height, length, sound. Fields left out
// keep their defaults and are not compared.
struct JsonFall {
  const char* name;
  std::string json;
  QuelleInfo erwartet;
};

// The extra text is spliced in behind the height, so it must be empty or bring its own leading
// comma.
std::string video(const std::string& mehr) { return R"({"codec_type":"video","width":1920,"height":1080)" + mehr + "}"; }
// The rotation is inserted without quotes and therefore reaches the reader as a JSON number, not
// as text.
std::string mit_seiten(const std::string& drehung) {
  return video(R"(,"side_data_list":[{"side_data_type":"Display Matrix","rotation":)" + drehung + "}]");
}
// Unless a case passes its own format object, the container length is 12.48 s, which explains that
// value in most rows.
std::string wurzel(const std::string& stroeme, const std::string& format = R"({"duration":"12.480000"})") {
  return R"({"streams":[)" + stroeme + R"(],"format":)" + format + "}";
}

TEST(QuelleInfo, AusJson) {
  // An unusable average rate gives way to r_frame_rate, and without either the rate is 30. Quarter
  // turns in both directions swap width and height; 89.5° still counts as one, 91° does not. The
  // length is taken only from text, so a JSON number yields 0, as do sizes that are fractional or
  // negative.
  const std::vector<JsonFall> faelle = {
      {"Ersatzrate", wurzel(video(R"(,"avg_frame_rate":"0/0","r_frame_rate":"25/1")")), {25, 1920, 1080, 12.48, false}},
      {"ohne Raten", wurzel(video("")), {30, 1920, 1080, 12.48, false}},
      {"Ton vor Bild", wurzel(R"({"codec_type":"audio","width":5,"height":5},)" + video("")), {30, 1920, 1080, 12.48, true}},
      {"Drehung -90", wurzel(mit_seiten("-90")), {30, 1080, 1920, 12.48, false}},
      {"Drehung 270", wurzel(mit_seiten("270")), {30, 1080, 1920, 12.48, false}},
      {"Drehung -270", wurzel(mit_seiten("-270")), {30, 1080, 1920, 12.48, false}},
      {"Drehung 89.5", wurzel(mit_seiten("89.5")), {30, 1080, 1920, 12.48, false}},
      {"Drehung 91", wurzel(mit_seiten("91")), {30, 1920, 1080, 12.48, false}},
      {"Drehung 180", wurzel(mit_seiten("180")), {30, 1920, 1080, 12.48, false}},
      {"Drehung im zweiten Eintrag",
       wurzel(video(R"(,"side_data_list":[{"side_data_type":"x"},{"rotation":90}])")), {30, 1080, 1920, 12.48, false}},
      {"Dauer N/A", wurzel(video(""), R"({"duration":"N/A"})"), {30, 1920, 1080, 0, false}},
      {"Dauer als Zahl", wurzel(video(""), R"({"duration":12.48})"), {30, 1920, 1080, 0, false}},
      {"ohne format", R"({"streams":[)" + video("") + "]}", {30, 1920, 1080, 0, false}},
      {"Masse mit Bruch", wurzel(R"({"codec_type":"video","width":1920.0,"height":-4})"), {30, 0, 0, 12.48, false}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    auto info = vesk::clips::quelle_info_aus_json(f.json);
    EXPECT_NEAR(info.fps, f.erwartet.fps, 1e-9);
    EXPECT_EQ(info.breite, f.erwartet.breite);
    EXPECT_EQ(info.hoehe, f.erwartet.hoehe);
    EXPECT_EQ(info.dauer, f.erwartet.dauer);
    EXPECT_EQ(info.ton, f.erwartet.ton);
  }
  EXPECT_EQ(fehler_von([] { vesk::clips::quelle_info_aus_json(wurzel(R"({"codec_type":"audio"})")); }), "Keine Videospur");
  // Streams given as an object instead of a list are treated like an answer without video, not as
  // a parse failure.
  EXPECT_EQ(fehler_von([] { vesk::clips::quelle_info_aus_json(R"({"streams":{}})"); }), "Keine Videospur");
  // The message comes from the JSON library, so only a fragment of it is compared.
  EXPECT_NE(fehler_von([] { vesk::clips::quelle_info_aus_json("kein json"); }).find("parse error"), std::string::npos);
}

// Where the source's clock starts and how it is turned: what a reader inside the graph needs to
// cut and turn the picture as an input would.
TEST(QuelleInfo, StartUndDrehung) {
  auto info = vesk::clips::quelle_info_aus_json(wurzel(mit_seiten("-90"), R"({"duration":"5","start_time":"1.400000"})"));
  EXPECT_EQ(info.start, 1.4);
  // The rotation keeps its sign here, although -90 and 90 swap the size alike; a reader that turns
  // the picture itself needs the direction.
  EXPECT_EQ(info.drehung, -90);
  info = vesk::clips::quelle_info_aus_json(wurzel(video(""), R"({"start_time":"N/A"})"));
  EXPECT_EQ(info.start, 0);
  EXPECT_EQ(info.drehung, 0);
}

// Where the picture ends on the clock of a seek: from the video stream's own length and start, or
// from the length a container without stream lengths tags it with; 0 when neither is told.
TEST(QuelleInfo, BildEnde) {
  // The extra fields go into the video stream, while the second argument replaces the container's
  // data, so both clocks can be set apart.
  const auto ende = [](const std::string& strom, const std::string& format = R"({"duration":"12.480000"})") {
    return vesk::clips::quelle_info_aus_json(wurzel(video(strom), format)).bild_ende;
  };
  EXPECT_EQ(ende(R"(,"duration":"8.000000","start_time":"0.000000")"), 8.0);
  // A seek counts from the container's start, so the picture ends at 1.5 + 3.0 - 1.4 = 3.1 s.
  EXPECT_NEAR(ende(R"(,"duration":"3.0","start_time":"1.5")", R"({"duration":"6","start_time":"1.4"})"), 3.1, 1e-12);
  // Without a start of its own the stream is taken to begin with the container. Subtracting 1.4
  // here would wrongly give 1.6.
  EXPECT_EQ(ende(R"(,"duration":"3.0")", R"({"duration":"6","start_time":"1.4"})"), 3.0);
  EXPECT_NEAR(ende(R"(,"tags":{"DURATION":"00:01:02.500000000"})"), 62.5, 1e-9);
  EXPECT_EQ(ende(R"(,"tags":{"DURATION":"lang"})"), 0);
  EXPECT_EQ(ende(R"(,"duration":"N/A")"), 0);
  // The container's 12.48 s is not put in its place: 0 keeps "unknown" apart from a measured end.
  EXPECT_EQ(ende(""), 0);
}

TEST(QuelleInfo, JsonDerAntwort) {
  // The dump is compared as text, so key order and the forms 25.0 and 3.0 matter. Start, rotation
  // and picture end do not appear in the answer.
  nlohmann::ordered_json j = QuelleInfo{25, 320, 180, 3, true};
  EXPECT_EQ(j.dump(), R"({"fps":25.0,"breite":320,"hoehe":180,"dauer":3.0,"ton":true})");
}

TEST(QuelleInfo, EchteDateien) {
  testhilfe::TestApp t;
  auto info = vesk::clips::quelle_info(t.app, testhilfe::figuren_video({.fps = "24000/1001"}).string());
  EXPECT_NEAR(info.fps, 23.976, 1e-3);
  EXPECT_EQ(info.breite, 320u);
  EXPECT_EQ(info.hoehe, 180u);
  EXPECT_NEAR(info.dauer, 3.0, 0.1);
  EXPECT_NEAR(info.bild_ende, 3.0, 0.05);
  EXPECT_TRUE(info.ton);
  // A display matrix of 90°.
  const auto gedreht_pfad = testhilfe::figuren_video({.ton = false, .drehung = 90});
  // The stored picture is 320×180; the size reported is the one after turning.
  auto gedreht = vesk::clips::quelle_info(t.app, gedreht_pfad.string());
  EXPECT_EQ(gedreht.breite, 180u);
  EXPECT_EQ(gedreht.hoehe, 320u);
  EXPECT_FALSE(gedreht.ton);
  EXPECT_EQ(fehler_von([&] { vesk::clips::quelle_info(t.app, testhilfe::figuren_video({.bild = false}).string()); }),
            "Keine Videospur");
  // The path lies in this test's own temporary folder, so the file cannot exist by chance.
  const auto fehlt = (t.ordner.pfad() / "fehlt.mp4").string();
  auto text = fehler_von([&] { vesk::clips::quelle_info(t.app, fehlt); });
  EXPECT_EQ(text.rfind("ffprobe: ", 0), 0u) << text;
  EXPECT_NE(text.find("No such file or directory"), std::string::npos) << text;
  // Another protocol in the path is read as a file name and never followed.
  text = fehler_von([&] { vesk::clips::quelle_info(t.app, "concat:" + fehlt + "|" + fehlt); });
  EXPECT_EQ(text.rfind("ffprobe: ", 0), 0u) << text;
  // The command answers the record, or the probe's text.
  auto a = testhilfe::befehl(t.app, "quelle_info", {{"pfad", testhilfe::figuren_video().string()}});
  // Stops here on failure, so the command's error is shown rather than a confusing text
  // difference.
  ASSERT_TRUE(a.ok) << a.fehler;
  EXPECT_EQ(testhilfe::als_text(a), R"({"fps":25.0,"breite":320,"hoehe":180,"dauer":3.0,"ton":true})");
}

TEST(QuelleDauer, AusJson) {
  using vesk::clips::dauer_aus_json;
  // Unlike the full record, this reader accepts the length as text or as a JSON number.
  EXPECT_EQ(dauer_aus_json(R"({"format":{"duration":"12.480000"}})"), 12.48);
  EXPECT_EQ(dauer_aus_json(R"({"format":{"duration":12.48}})"), 12.48);
  // An unreadable container length falls back to the video stream's 9.5 s, passing over the audio
  // stream listed before it.
  EXPECT_EQ(dauer_aus_json(R"({"format":{"duration":"N/A"},"streams":[{"codec_type":"audio","duration":"3"},{"codec_type":"video","duration":"9.5"}]})"), 9.5);
  // The fallback is narrow: a container length of 0 is readable but refused, even with 9.5 s in
  // the video stream, and an audio stream's length is not used.
  const std::vector<std::string> unlesbar = {
      R"({"format":{"duration":"N/A"},"streams":[{"codec_type":"video"}]})",
      R"({"format":{"duration":"0.000000"},"streams":[{"codec_type":"video","duration":"9.5"}]})",
      R"({"format":{},"streams":[{"codec_type":"audio","duration":"9.5"}]})",
      R"({"format":{"duration":"-1"}})",
      R"({"streams":[]})",
  };
  for (const auto& j : unlesbar) EXPECT_EQ(fehler_von([&] { dauer_aus_json(j); }), "Dauer der Quelle nicht lesbar") << j;
}

TEST(QuelleDauer, EchteDatei) {
  EXPECT_NEAR(vesk::clips::quelle_dauer(testhilfe::figuren_video().string()), 3.0, 0.1);
  auto text = fehler_von([] { vesk::clips::quelle_dauer("/gibt/es/nicht.mp4"); });
  // The file: prefix in the text shows how the path is handed to ffprobe: marked as a file, so a
  // colon in it cannot select another protocol.
  EXPECT_EQ(text, "ffprobe: file:/gibt/es/nicht.mp4: No such file or directory");
}

}  // namespace
