// The sharpening stage: its rules (strength, frame count, working size, key, writer arguments)
// as tables, and end to end through the command-line harness on a small video whose red figure
// the stand-in person network finds and whose window the stand-in sharpening network inverts.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "auftrag/schluessel.hpp"
#include "hilfen/fehler.hpp"
#include "hilfen/fixturen.hpp"
#include "hilfen/testserver.hpp"
#include "lib/fehler.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"
#include "hilfen/zip.hpp"
#include "nachschaerfen/schreiben.hpp"
#include "nachschaerfen/stufe.hpp"
#include "rechengrund/modellordner.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace vesk::nachschaerfen;
using testhilfe::fehler_von;

// Builds a part from just the fields these rules read. Without a fourth argument the part carries
// no strength, which is different from a strength of 0.0 even though both lead to no sharpening.
vesk::auftrag::FolgeTeil teil(double von, double bis, double tempo = 1.0, std::optional<double> schaerfe = {}) {
  vesk::auftrag::FolgeTeil t;
  t.von = von;
  t.bis = bis;
  t.tempo = tempo;
  t.schaerfe = schaerfe;
  return t;
}

// An empty result means the part is not sharpened. Positive finite values are held between 1 and
// 2, so 0.5 becomes 1 and 3 becomes 2, while infinity gives nothing instead of being cut to 2.
TEST(NachschaerfenRegeln, Staerke) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::pair<std::optional<double>, std::optional<double>>> faelle{
      {{}, {}}, {0.0, {}}, {-1.0, {}}, {inf, {}}, {-inf, {}}, {nan, {}},
      {0.5, 1.0}, {1.25, 1.25}, {2.0, 2.0}, {3.0, 2.0}};
  // The −99 only labels the row without a strength in a failure message.
  for (const auto& [schaerfe, erwartet] : faelle)
    EXPECT_EQ(staerke(teil(0, 1, 1, schaerfe)), erwartet) << (schaerfe ? *schaerfe : -99);
}

TEST(NachschaerfenRegeln, BilderUndMass) {
  // The count follows the source span, not the playing time: 2 s at 25 fps are 50 frames.
  EXPECT_EQ(bilder_der_datei(teil(10, 12), 25), 50u);
  // At half speed the part would play for 4 s, yet the file holds only the 50 source frames and 3
  // more.
  EXPECT_EQ(bilder_der_datei(teil(10, 12, 0.5), 25), 53u);
  // 0.01 s is a quarter of a frame and would round to 0, but a file has at least one frame. The
  // slowed part below adds its 3 to that minimum and gets 4.
  EXPECT_EQ(bilder_der_datei(teil(3, 3.01), 25), 1u);
  EXPECT_EQ(bilder_der_datei(teil(3, 3.01, 0.125), 25), 4u);
  EXPECT_EQ(bilder_der_datei(teil(0, 0.5), 25), 13u);  // 12.5 rounds away from zero

  struct Fall {
    std::uint32_t breite, hoehe, grenze, w, h;
  };
  // The limit applies to the longer side, so the upright 2160 × 3840 is halved just like the wide
  // picture. Smaller pictures are not enlarged, and odd sides drop to even ones: 1081 × 721
  // becomes 1080 × 720.
  for (const auto& f : std::vector<Fall>{{3840, 2160, 1920, 1920, 1080},
                                         {1366, 768, 1920, 1366, 768},
                                         {1081, 721, 1920, 1080, 720},
                                         {2160, 3840, 1920, 1080, 1920}}) {
    vesk::auftrag::QuelleInfo q;
    q.breite = f.breite;
    q.hoehe = f.hoehe;
    EXPECT_EQ(arbeitsmass(q, f.grenze), std::make_pair(f.w, f.h)) << f.breite << "x" << f.hoehe;
  }
}

TEST(NachschaerfenRegeln, RestText) {
  // Below 90 s the text moves in steps of ten, rounded up, so 31 reads as 40. From 90 s on it
  // counts whole minutes: 1.5 becomes 2, and 400 s, about 6.7 minutes, becomes 7.
  const std::vector<std::pair<double, std::string>> faelle{{0, "noch etwa 0 s"},     {30, "noch etwa 30 s"},
                                                           {31, "noch etwa 40 s"},   {89.5, "noch etwa 90 s"},
                                                           {90, "noch etwa 2 min"},  {400, "noch etwa 7 min"}};
  for (const auto& [s, text] : faelle) EXPECT_EQ(rest_text(s), text) << s;
}

// The first two values appear in the key as bt601/tv and in the writer's scale filter; the pairs
// are passed on as ffmpeg output arguments. Being static, the object outlives the returned
// reference.
const vesk::zwischenbilder::Farbe& farbe601() {
  static const vesk::zwischenbilder::Farbe f{"bt601", "tv", {{"-colorspace", "smpte170m"}, {"-color_range", "tv"}}};
  return f;
}

TEST(NachschaerfenRegeln, SchluesselUndDatei) {
  const std::vector<Kasten> k{{1, 2, 904, 784}, {3, 4, 904, 784}};
  std::string bytes;
  // The hash input is rebuilt by hand: the number of windows, then x, y, width and height of each,
  // as 64-bit numbers with the lowest byte first. 904 is 0x388 and so starts with the bytes 88 03.
  // Nine numbers give 72 bytes.
  for (std::uint64_t v : {2, 1, 2, 904, 784, 3, 4, 904, 784})
    for (int i = 0; i < 8; ++i) bytes.push_back(char((v >> (8 * i)) & 0xff));
  // Padded to 16 hex digits, so a hash with leading zeros keeps its length.
  const std::string hash = fmt::format("{:016x}", vesk::auftrag::siphash13(bytes));
  // The last argument is an unknown frame rate of 0, which appears in the key as 30.0000. Changing
  // this format changes the file names, so files already computed would no longer be found.
  const std::string s = schluessel("/q/a.mp4", teil(10, 12, 0.5), 1920, 1080, 1920, farbe601(), k, 1.5, 0);
  EXPECT_EQ(s, "ns-v1|restormer-defocus.mlmodelc|768|/q/a.mp4|10.0000-12.0000|zl|1.500|1920x1080|1920|30.0000|bt601/tv|" +
                   hash);
  // The name carries a hash of the key because the key itself contains slashes and bars.
  EXPECT_EQ(datei("/c", "m", s), fs::path("/c/m.ns-" + vesk::auftrag::text_hash(s) + ".mkv"));
  // A window one pixel further gives another key.
  auto verschoben = k;
  // Only the second window moves, which shows that the hash covers the later windows too.
  verschoben[1].x += 1;
  EXPECT_NE(schluessel("/q/a.mp4", teil(10, 12, 0.5), 1920, 1080, 1920, farbe601(), verschoben, 1.5, 0), s);
}

TEST(NachschaerfenRegeln, SchreibArgs) {
  // The frames arrive on standard input as input 0, and the sound comes from the source as input
  // 1. Its start lies half a frame early, 10 − 0.5 / 25 = 9.98 s, and its length grows by the same
  // 0.02 s, so it still ends at 12 s.
  const auto mit = schreib_args(teil(10, 12), "/q/a.mp4", 1920, 1080, farbe601(), true, "/c/m.ns-x.teil.mkv", 25);
  EXPECT_EQ(mit, (std::vector<std::string>{
                     "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "1920x1080", "-r",
                     "25.0000", "-i", "-", "-ss", "9.9800", "-t", "2.0200", "-i", "file:/q/a.mp4", "-map", "0:v",
                     "-map", "1:a:0", "-vf",
                     "scale=out_color_matrix=bt601:out_range=tv:flags=accurate_rnd+full_chroma_int,format=yuv420p",
                     "-colorspace", "smpte170m", "-color_range", "tv", "-c:v", "ffv1", "-level", "3", "-slices", "4",
                     "-threads", "4", "-c:a", "pcm_f32le", "/c/m.ns-x.teil.mkv"}));
  // Without sound and with an unknown rate: 30 fps, nothing about a second input.
  const vesk::zwischenbilder::Farbe pc{"bt709", "pc", {{"-color_range", "pc"}}};
  const auto ohne = schreib_args(teil(0.01, 1), "/q/a.mp4", 480, 270, pc, false, "/c/m.mkv", 0);
  EXPECT_EQ(ohne, (std::vector<std::string>{
                      "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "480x270", "-r",
                      "30.0000", "-i", "-", "-vf",
                      "scale=out_color_matrix=bt709:out_range=pc:flags=accurate_rnd+full_chroma_int,format=yuv420p",
                      "-color_range", "pc", "-c:v", "ffv1", "-level", "3", "-slices", "4", "-threads", "4",
                      "/c/m.mkv"}));
}

// ---- the model folder ----

std::string lesen(const fs::path& p) {
  // Binary mode and the unformatted iterator keep the archive's bytes unchanged. A file that
  // cannot be opened yields an empty string.
  std::ifstream ein(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(ein), {}};
}

// The model host on loopback TLS, serving one archive.
struct Modellhost {
  // The handler captures this, so the object must stay where it was built. Inside the constructor
  // zip names the parameter, already moved from, hence this->zip for the member.
  explicit Modellhost(std::string zip)
      : zip(std::move(zip)),
        server([this](const testhilfe::Anfrage& a, testhilfe::Verbindung& v) {
          if (a.pfad == "/plenvik/restormer-defocus.mlmodelc.zip") return v.antworten(200, "OK", this->zip);
          v.antworten(404, "Not Found", "");
        }, true) {
    // The environment belongs to the whole process, so two of these hosts must not be alive at
    // once. The variables must be set before modell_sicherstellen is called.
    setenv("VESK_TEST_CA", testhilfe::tls_zertifikat().c_str(), 1);
    setenv("VESK_MODELL_HOST", server.adresse().c_str(), 1);
    setenv("VESK_MODELL_MINDEST", "10", 1);
  }
  // Clears the variables before the server member is destroyed, so a later test does not inherit
  // the address of a server that is gone.
  ~Modellhost() {
    unsetenv("VESK_TEST_CA");
    unsetenv("VESK_MODELL_HOST");
    unsetenv("VESK_MODELL_MINDEST");
  }
  // Declared before the server because members are built in this order and destroyed in reverse:
  // the archive is there before the first request and outlasts the handler that reads it.
  std::string zip;
  testhilfe::TestServer server;
};

TEST(NachschaerfenModell, LaedtPacktAusUndBehaelt) {
  testhilfe::TestApp t;
  Modellhost host(lesen(fs::path(VESK_TESTMODELLE) / "restormer-defocus.mlmodelc.zip"));
  const fs::path modelle = t.app.daten_ordner / "modelle";
  const fs::path ordner = modell_sicherstellen(t.app);
  EXPECT_EQ(ordner, modelle / MODELL_ORDNER);
  EXPECT_TRUE(fs::exists(ordner / "model.onnx"));
  // The downloaded archive must not remain beside the unpacked folder.
  EXPECT_FALSE(fs::exists(modelle / "restormer-defocus.mlmodelc.zip"));
  EXPECT_FALSE(t.sender.namens("modell-fortschritt").empty());
  // Present: no second request.
  EXPECT_EQ(modell_sicherstellen(t.app), ordner);
  // Counted after both calls, so the single request belongs to the first one.
  EXPECT_EQ(host.server.anfragen().size(), 1u);
}

TEST(NachschaerfenModell, FalscheArchiveBleibenDraussen) {
  struct Fall {
    std::vector<testhilfe::ZipEintrag> eintraege;
    std::string ursache;  // after "Nachschärfen-Modell auspacken: "
  };
  // The first archive has the right folder but no network in it. The second does contain
  // model.onnx, so only its link can be the reason for refusing it.
  const Fall faelle[] = {
      {{{"restormer-defocus.mlmodelc/coremldata.bin", "nur Daten"}},
       "restormer-defocus.mlmodelc/model.onnx fehlt im Archiv"},
      // Inside the archive, but out of the folder that is kept.
      {{{"restormer-defocus.mlmodelc/model.onnx", "netz"}, {"restormer-defocus.mlmodelc/oben", "..", true}},
       "Verweis aus dem Ordner abgelehnt: „oben“ → „..“"},
  };
  // Every case gets a new app and host, so what one archive leaves behind cannot decide the next
  // case.
  for (const auto& f : faelle) {
    testhilfe::TestApp t;
    Modellhost host(testhilfe::zip_bauen(t.ordner.pfad() / "bau.zip", f.eintraege));
    EXPECT_EQ(fehler_von([&] { modell_sicherstellen(t.app); }),
              "Nachschärfen-Modell auspacken: " + f.ursache + std::string(vesk::rechengrund::NEU_LADEN));
    const fs::path modelle = t.app.daten_ordner / "modelle";
    // Neither the final folder nor the one used for unpacking may remain. A leftover final folder
    // could pass for an installed model on the next call.
    EXPECT_FALSE(fs::exists(modelle / MODELL_ORDNER)) << f.ursache;
    EXPECT_FALSE(fs::exists(modelle / "restormer-defocus.mlmodelc.auspacken.teil")) << f.ursache;
  }
}

// ---- end to end ----

constexpr const char* MARK = "5a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
constexpr const char* MEDIA = "7f3e2d1c-0b9a-4876-a5b4-c3d2e1f0a9b8";
// The size of the figure video; mittel also uses it to find a frame inside the raw bytes.
constexpr int B = 320, H = 180;

// A complete data folder for running the command as a separate process. The members build on one
// another from top to bottom, so the temporary folder must stay first.
struct Buehne {
  testhilfe::TempOrdner ordner;
  // erzeugen sets XDG_DATA_HOME to the upper of these two folders, and the command looks for its
  // own folder below it. Both places must change together.
  fs::path daten = ordner.pfad() / "daten" / "de.tarvelo.plenvik";
  fs::path clips = daten / "clips";
  fs::path quelle = testhilfe::figuren_video({.sekunden = 3.0});

  Buehne() {
    const fs::path tm = VESK_TESTMODELLE, modelle = daten / "modelle";
    fs::create_directories(modelle / "birefnet-lite.mlmodelc");
    fs::create_directories(modelle / MODELL_ORDNER);
    fs::copy_file(tm / "personen.onnx", modelle / "birefnet-lite.mlmodelc" / "model.onnx");
    fs::copy_file(tm / MODELL_ORDNER / "model.onnx", modelle / MODELL_ORDNER / "model.onnx");
  }

  // Describes a clip of three parts, the middle one without a strength. Without mit_kennung the
  // media_id is left out entirely, not sent empty.
  json auftrag(double schaerfe, bool mit_kennung = true) const {
    json j{{"mark_id", MARK},
           {"quelle_pfad", quelle.string()},
           {"start", 0.5},
           {"end", 2.5},
           {"original_ton", true},
           {"musik_lautstaerke", 1},
           {"o_ton", json::array()},
           {"folge",
            {{{"von", 0.5}, {"bis", 1.5}, {"tempo", 1}, {"uebergang", "hart"}, {"zoom", json::array()}, {"schaerfe", schaerfe}},
             {{"von", 2.0}, {"bis", 2.5}, {"tempo", 1}, {"uebergang", "hart"}, {"zoom", json::array()}},
             // The first part again: the same key, one file, computed once.
             {{"von", 0.5}, {"bis", 1.5}, {"tempo", 1}, {"uebergang", "hart"}, {"zoom", json::array()}, {"schaerfe", schaerfe}}}}};
    if (mit_kennung) j["media_id"] = MEDIA;
    return {{"auftrag", j}};
  }

  testhilfe::Lauf erzeugen(const json& auftrag) const {
    const fs::path datei = ordner.pfad() / "auftrag.json";
    // The unnamed stream closes at the end of this statement, so the job is completely on disk
    // before the command starts.
    std::ofstream(datei) << auftrag.dump();
    // Data and settings are redirected into the temporary folder. The model host is a loopback
    // address, so an attempt to download would not leave the machine.
    return testhilfe::starten({testhilfe::bin("vesk-befehl"), "clip_erzeugen", "@" + datei.string()},
                              {{"XDG_DATA_HOME", (ordner.pfad() / "daten").string()},
                               {"XDG_CONFIG_HOME", (ordner.pfad() / "konfig").string()},
                               {"VESK_MODELL_HOST", "http://127.0.0.1:9"}});
  }

  // Finds the sharpened files by their prefix, which leaves out the finished clip. The clips
  // folder must exist, so call it after a run. The order of a directory listing is not fixed, so
  // comparing two results works only while there is at most one file.
  std::vector<fs::path> geschaerft() const {
    std::vector<fs::path> dateien;
    for (const auto& e : fs::directory_iterator(clips))
      if (e.path().filename().string().rfind(std::string(MARK) + ".ns-", 0) == 0) dateien.push_back(e.path());
    return dateien;
  }
};

// Raw RGB24 frames of a video, converted with the source's colour handling (bt709, limited).
std::string rgb(const fs::path& video) {
  // The raw output has no headers or padding: frame i starts at byte i · 320 · 180 · 3, which is
  // 172800 for frame 1.
  const auto lauf = testhilfe::starten({testhilfe::bin("ffmpeg"), "-v", "error", "-i", video.string(), "-vf",
                                        "scale=in_color_matrix=bt709:in_range=tv:flags=accurate_rnd+full_chroma_int,"
                                        "format=rgb24",
                                        "-f", "rawvideo", "pipe:1"});
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  return lauf.aus;
}

// Mean of channel c over a (2r+1)² patch around (x, y) of frame i.
double mittel(const std::string& roh, std::size_t i, int x, int y, int c, int r) {
  // Nothing checks the bounds, so the patch must lie fully inside the picture and frame i must
  // exist.
  double summe = 0;
  // Each byte is read as unsigned before it is added; where char is signed, a brightness of 200
  // would otherwise count as −56.
  for (int yy = y - r; yy <= y + r; ++yy)
    for (int xx = x - r; xx <= x + r; ++xx)
      summe += static_cast<unsigned char>(roh[i * B * H * 3 + (std::size_t(yy) * B + xx) * 3 + c]);
  // With r = 6 the patch is 13 × 13, so the sum is divided by 169.
  return summe / ((2 * r + 1) * (2 * r + 1));
}

json ffprobe_strom(const fs::path& datei, const char* strom) {
  // Counting frames makes ffprobe decode the stream and report nb_read_frames, which it writes as
  // text; the caller therefore compares with "25" in quotes.
  const auto lauf = testhilfe::starten({testhilfe::bin("ffprobe"), "-v", "error", "-count_frames", "-select_streams",
                                        strom, "-show_streams", "-print_format", "json", datei.string()});
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  const auto j = json::parse(lauf.aus);
  // A file without the requested stream gives a null value.
  return j["streams"].empty() ? json() : j["streams"][0];
}

TEST(NachschaerfenEnde, ClipErzeugenSchaerftDasFensterUndNutztEsWieder) {
  Buehne b;
  const auto erst = b.erzeugen(b.auftrag(1.5));
  ASSERT_EQ(erst.status, 0) << erst.aus << erst.err;
  // One second at 25 fps makes the 25 frames. The job holds this part twice, yet the line may
  // appear only once; the second search starts one byte after the first hit.
  const std::string zeile = "[nachschaerfen] 0.50–1.50 s ×1: 25 Bilder 320×180";
  const auto stelle = erst.err.find(zeile);
  EXPECT_NE(stelle, std::string::npos) << erst.err;
  EXPECT_EQ(erst.err.find(zeile, stelle + 1), std::string::npos) << erst.err;
  const auto dateien = b.geschaerft();
  // Two parts ask for sharpening but share a key, so one file serves both.
  ASSERT_EQ(dateien.size(), 1u);
  const fs::path ns = dateien.front();

  const json bild = ffprobe_strom(ns, "v:0");
  EXPECT_EQ(bild["codec_name"], "ffv1");
  EXPECT_EQ(bild["nb_read_frames"], "25");
  EXPECT_EQ(bild["width"], B);
  EXPECT_EQ(ffprobe_strom(ns, "a:0")["codec_name"], "pcm_f32le");

  // Frame 12 of the part is source frame 24 (0.96 s): the figure's middle lies in the window at
  // full weight and strength 1.5 pushes it past the inversion; a patch far from it is unchanged.
  const std::string n = rgb(ns), q = rgb(b.quelle);
  // The figure moves, so its left edge is looked up for 24 / 25 = 0.96 s; it is 30 pixels wide and
  // 15 leads to its middle.
  const int fx = int(std::lround(testhilfe::figur_links(0.96) + 15)), fy = 110;
  for (int c = 0; c < 3; ++c) {
    const double vorher = mittel(q, 24, fx, fy, c, 2) / 255.0;
    const double erwartet = std::clamp(vorher + 1.5 * ((1.0 - vorher) - vorher), 0.0, 1.0) * 255.0;
    EXPECT_NEAR(mittel(n, 12, fx, fy, c, 2), erwartet, 6.0) << "Kanal " << c;
    EXPECT_NEAR(mittel(n, 12, 270, 30, c, 6), mittel(q, 24, 270, 30, c, 6), 3.0) << "Kanal " << c;
  }

  // The same job again computes nothing and keeps the file.
  const auto zeit = fs::last_write_time(ns);
  const auto zweit = b.erzeugen(b.auftrag(1.5));
  ASSERT_EQ(zweit.status, 0) << zweit.err;
  EXPECT_EQ(zweit.err.find("Bilder 320×180"), std::string::npos) << zweit.err;
  EXPECT_EQ(b.geschaerft(), dateien);
  EXPECT_EQ(fs::last_write_time(ns), zeit);

  // Another strength: one new file, the old one is gone.
  const auto dritt = b.erzeugen(b.auftrag(2.0));
  ASSERT_EQ(dritt.status, 0) << dritt.err;
  // The strength is part of the key, so 2.0 leads to another file name. A count of one shows that
  // the run also removed the file that is no longer used.
  const auto neu = b.geschaerft();
  ASSERT_EQ(neu.size(), 1u);
  EXPECT_NE(neu.front(), ns);
  EXPECT_TRUE(fs::exists(b.clips / (std::string(MARK) + ".mp4")));
}

// A part without a person keeps its pictures: no file, no path, one line that says so.
TEST(NachschaerfenEnde, OhnePersonBleibtDerTeil) {
  Buehne b;
  testhilfe::TestApp t;
  t.app.daten_ordner = b.daten;
  // The still preview's tests use the same fixture name, so whichever test runs first builds the
  // file.
  const fs::path grau = testhilfe::fixturen_ordner() / "grau-160x90.mp4";
  if (!fs::exists(grau)) {
    const fs::path teil = testhilfe::fixturen_ordner() / ("grau-" + std::to_string(::getpid()) + ".mp4");
    const auto lauf = testhilfe::starten({testhilfe::bin("ffmpeg"), "-v", "error", "-y", "-f", "lavfi", "-i",
                                          "color=c=gray:s=160x90:r=25:d=2", "-c:v", "libx264", "-preset", "ultrafast",
                                          "-pix_fmt", "yuv420p", teil.string()});
    ASSERT_EQ(lauf.status, 0) << lauf.err;
    testhilfe::fixtur_ablegen(teil, grau);
  }
  vesk::auftrag::ClipAuftrag a;
  a.mark_id = MARK;
  a.media_id = MEDIA;
  a.quelle_pfad = grau.string();
  // Only the first part asks for sharpening, so the person search concerns it alone.
  a.folge = std::vector<vesk::auftrag::FolgeTeil>{teil(0.2, 1.2, 1, 1.5), teil(1.2, 1.8)};
  const vesk::auftrag::QuelleInfo q{25, 160, 90, 2, false};
  // Buehne does not create this folder, and is_empty at the end would throw if it were missing.
  fs::create_directories(b.clips);
  ::testing::internal::CaptureStderr();
  // Called within this process and not through the command, so the returned list can be checked
  // and the error stream captured.
  const auto dateien = sicherstellen({t.app, a, q, b.clips, 0.0, 0.8});
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The list keeps one entry per part, in this case two empty ones, so positions still match the
  // parts when nothing was written.
  EXPECT_EQ(dateien, vesk::auftrag::TeilDateien(2));
  EXPECT_NE(err.find("[nachschaerfen] 0.20–1.20 s: keine Person gefunden — der Teil bleibt, wie er ist"),
            std::string::npos) << err;
  EXPECT_TRUE(fs::is_empty(b.clips));
}

TEST(NachschaerfenEnde, OhneKennungKeinNachschaerfen) {
  Buehne b;
  // The job still asks for strength 1.5 and lacks only the media_id.
  const auto lauf = b.erzeugen(b.auftrag(1.5, false));
  EXPECT_EQ(lauf.status, 1);
  // The command reports the failure as JSON on standard output, in addition to its exit status of
  // 1.
  EXPECT_EQ(json::parse(lauf.aus)["fehler"], "Nachschärfen: Quelle ohne Kennung");
}

}  // namespace
