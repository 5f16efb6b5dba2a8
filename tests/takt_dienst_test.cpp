// The beat service: model check, range memo, source cache, no-sound and failure texts, and the
// whole pipeline (ffmpeg, stand-in models, engine) on click tracks.
#include <gtest/gtest.h>

#include <fstream>

#include "fehler.hpp"
#include "hilfen/fixturen.hpp"
#include "hilfen/testserver.hpp"
#include "hilfen/umgebung.hpp"
#include "ablage/ablage.hpp"
#include "takt/dienst.hpp"
#include "takt/messung.hpp"
#include "tamrola.hpp"

namespace {

using namespace vesk;
using testhilfe::TestApp;
namespace fs = std::filesystem;

// Links the test models into the app's own model folder, so a measurement finds them and needs no
// download. Call it once per app: create_symlink throws if the name is already taken.
void modelle_einlegen(const TestApp& t) {
  auto ordner = ablage::ablage_ordner(t.app, "modelle");
  fs::create_symlink(VESK_TESTMODELLE "/mel_spectrogram.onnx", ordner / "mel_spectrogram.onnx");
  fs::create_symlink(VESK_TESTMODELLE "/tamrola.onnx", ordner / "tamrola.onnx");
}

// Model host and fallback on loopback addresses: no test reaches the internet.
struct Modellquellen {
  // With the default addresses a download is meant to fail; a test that wants one to succeed
  // passes its own server. The object must exist before the command that looks for the models.
  explicit Modellquellen(const std::string& host = "https://127.0.0.1:9",
                         const std::string& ausweich = "https://127.0.0.1:9/ausweich") {
    setenv("VESK_MODELL_HOST", host.c_str(), 1);
    setenv("VESK_TAKT_AUSWEICH", ausweich.c_str(), 1);
    setenv("VESK_TEST_CA", testhilfe::tls_zertifikat().c_str(), 1);
  }
  ~Modellquellen() {
    unsetenv("VESK_MODELL_HOST");
    unsetenv("VESK_TAKT_AUSWEICH");
    unsetenv("VESK_TEST_CA");
  }
};

// A success comes back as "(ok)", so a comparison with an expected error text shows at once that
// the call went through.
std::string fehler(const Antwort& a) { return a.ok ? "(ok)" : a.fehler; }

takt::TaktMessung messung(const Antwort& a) {
  EXPECT_TRUE(a.ok) << a.fehler;
  return takt::messung_aus(nlohmann::json::parse(testhilfe::als_text(a)));
}

// Every beat of the click track inside the measured range within ±0.02 s, downbeats on every
// fourth beat of the track.
void pruefe(const takt::TaktMessung& m, const testhilfe::KlickTon& k) {
  // Seconds per beat: 120 bpm gives 0.5 s, 88 bpm about 0.682 s.
  const double p = 60.0 / k.bpm;
  std::vector<double> soll;
  std::vector<bool> schwer;
  // A click in the last 0.05 s of the track is not expected. At 88 bpm, 5 s and an offset of 0.013
  // the last one is i = 7 at about 4.786 s, which makes eight beats.
  for (int i = 0; k.versatz + i * p < k.sekunden - 0.05; ++i) {
    double b = k.versatz + i * p;
    if (b < m.measured_range.start_sec || b > m.measured_range.end_sec - 0.03) continue;
    soll.push_back(b);
    // The count runs from the start of the track and not of the range, so beats skipped above
    // don't shift the downbeats.
    schwer.push_back(i % k.taktlaenge == 0);
  }
  // The lengths must match before the loop below indexes both lists; ASSERT leaves the function if
  // they don't.
  ASSERT_EQ(m.beats.size(), soll.size()) << k.bpm;
  std::vector<double> downbeats;
  for (std::size_t i = 0; i < soll.size(); ++i) {
    EXPECT_NEAR(m.beats[i], soll[i], 0.02) << k.bpm << " beat " << i;
    // Takes the measured value, not the computed one. The downbeats can then be compared exactly,
    // since each must be one of the reported beats.
    if (schwer[i]) downbeats.push_back(m.beats[i]);
  }
  EXPECT_EQ(m.downbeats, downbeats) << k.bpm;
}

TEST(TaktDienst, KlickSpurenWerdenGanzGemessen) {
  TestApp t;
  modelle_einlegen(t);
  struct Fall {
    double bpm, sekunden, versatz;
  };
  for (Fall f : {Fall{88, 5, 0.013}, Fall{97.3, 20, 0.037}, Fall{120, 35, 0.251}, Fall{123, 65, 0.029},
                 Fall{174, 95, 0.047}}) {
    testhilfe::KlickTon k{f.bpm, f.sekunden, f.versatz, 4, 44100};
    auto pfad = testhilfe::klick_ton(k).string();
    auto m = messung(testhilfe::befehl(t.app, "takt_messen", {{"quellePfad", pfad}, {"start", 0}, {"end", f.sekunden}}));
    EXPECT_EQ(m.measured_range.start_sec, 0.0);
    // The measurement adds 3 s on both sides of the request, but here both margins fall outside
    // the file and are cut off at its start and end.
    EXPECT_NEAR(m.measured_range.end_sec, f.sekunden, 0.001);
    EXPECT_EQ(m.engine, "tamrola/final0 (tamrola-rs 1.1, lokal)");
    pruefe(m, k);
  }
}

TEST(TaktDienst, BereichZaehltInSekundenDerDateiUndWirdGemerkt) {
  TestApp t;
  modelle_einlegen(t);
  testhilfe::KlickTon k{120, 35, 0.251, 4, 44100};
  auto pfad = testhilfe::klick_ton(k).string();
  auto a = testhilfe::befehl(t.app, "takt_messen", {{"quellePfad", pfad}, {"start", 10.5}, {"end", 20}});
  auto m = messung(a);
  // 3 s of margin on each side: 10.5 becomes 7.5 and 20 becomes 23.
  EXPECT_EQ(m.measured_range.start_sec, 7.5);
  EXPECT_EQ(m.measured_range.end_sec, 23.0);
  // The chunk's first beat lies on the decoded start's first frames; compare from the second on.
  ASSERT_FALSE(m.beats.empty());
  for (double b : m.beats) {
    // Adding half a beat before fmod and taking it off again puts the deviation between -0.25 and
    // 0.25. A beat 0.01 s early then gives -0.01; without the shift it would give 0.49 and fail.
    double phase = std::fmod(b - k.versatz + 0.25, 0.5) - 0.25;
    EXPECT_NEAR(phase, 0.0, 0.02) << b;
  }
  // The clicks from 7.751 to 22.751 s are 31, so one may be missing at the edge.
  EXPECT_GE(m.beats.size(), 30u);
  // The same range to 3 decimals comes from the memo: the identical answer, dauer_ms included.
  EXPECT_EQ(testhilfe::als_text(testhilfe::befehl(t.app, "takt_messen",
                                                  {{"quellePfad", pfad}, {"start", 10.5001}, {"end", 20.0002}})),
            testhilfe::als_text(a));

  // The margin would start at -1 s and is cut to 0; the end moves from 6 to 9.
  auto frueh = messung(testhilfe::befehl(t.app, "takt_messen", {{"quellePfad", pfad}, {"start", 2}, {"end", 6}}));
  EXPECT_EQ(frueh.measured_range.start_sec, 0.0);
  EXPECT_EQ(frueh.measured_range.end_sec, 9.0);
  // Both bounds are printed with three decimals, so 10.5001 and 10.5 end up in the same key.
  EXPECT_EQ(takt::memo_schluessel("/a/b.mp4", 1.5, 9), "/a/b.mp4|1.500|9.000");
}

TEST(TaktDienst, FehlerTexte) {
  TestApp t;
  modelle_einlegen(t);
  auto messen = [&](const std::string& pfad, nlohmann::json start, nlohmann::json end) {
    return fehler(testhilfe::befehl(t.app, "takt_messen", {{"quellePfad", pfad}, {"start", start}, {"end", end}}));
  };
  // The file doesn't exist, yet the answer is about the range: the bounds are checked before
  // ffmpeg is started. Equal bounds count as empty.
  EXPECT_EQ(messen("/x.wav", 1, 1), "Ende muss hinter dem Anfang liegen");
  EXPECT_EQ(messen("/x.wav", 2, 1), "Ende muss hinter dem Anfang liegen");
  const std::string kein_ton = "In diesem Bereich ist kein Ton — ohne Ton lässt sich kein Takt messen.";
  // A video without any sound stream, and a sound shorter than one second.
  EXPECT_EQ(messen(testhilfe::figuren_video({.ton = false}).string(), 0, 2), kein_ton);
  EXPECT_EQ(messen(testhilfe::klick_ton({.sekunden = 0.8}).string(), 0, 0.5), kein_ton);
  // Even with its margin the range begins at 27 s, far behind the end of the 5 s file, so no
  // samples arrive.
  EXPECT_EQ(messen(testhilfe::klick_ton({.sekunden = 5}).string(), 30, 40), kein_ton);
  // rfind with position 0 tests for a prefix. What follows is ffmpeg's own wording, which the test
  // leaves open.
  EXPECT_EQ(messen(testhilfe::abgeschnittenes_video().string(), 0, 2).rfind("ffmpeg (Ton lesen): ", 0), 0u);
  EXPECT_EQ(messen("/gibt/es/nicht.wav", 0, 2).rfind("ffmpeg (Ton lesen): ", 0), 0u);

  // The second app has no models and must try to load them. The mel model is asked for first, so
  // its name stands in the error.
  Modellquellen loopback;
  TestApp ohne;
  EXPECT_EQ(fehler(testhilfe::befehl(ohne.app, "takt_messen",
                                     {{"quellePfad", testhilfe::klick_ton().string()}, {"start", 0}, {"end", 2}}))
                .rfind("Modell mel_spectrogram.onnx nicht ladbar", 0),
            0u);
}

TEST(TaktDienst, ModellVorhandenAbMindestgroesse) {
  struct Fall {
    std::uintmax_t mel, takt;
    bool vorhanden;
  };
  // Both files must reach their minimum, 200,000 and 80,000,000 bytes. The second and third case
  // each miss one of them by a single byte; zero creates no files at all.
  for (Fall f : {Fall{200'000, 80'000'000, true}, Fall{199'999, 80'000'000, false}, Fall{200'000, 79'999'999, false},
                 Fall{0, 0, false}}) {
    TestApp t;
    auto ordner = ablage::ablage_ordner(t.app, "modelle");
    if (f.mel) {
      std::ofstream(ordner / "mel_spectrogram.onnx");
      // Sets the length without writing content. That is enough, as the check looks at the size
      // and doesn't open the model.
      fs::resize_file(ordner / "mel_spectrogram.onnx", f.mel);
      std::ofstream(ordner / "tamrola.onnx");
      fs::resize_file(ordner / "tamrola.onnx", f.takt);
    }
    EXPECT_EQ(testhilfe::als_text(testhilfe::befehl(t.app, "takt_modell_vorhanden", nlohmann::json::object())),
              f.vorhanden ? "true" : "false");
  }
}

TEST(TaktDienst, QuelleWirdGecachtUndBeiAnderemPfadNeuGemessen) {
  TestApp t;
  modelle_einlegen(t);
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  auto pfad = testhilfe::klick_ton({.bpm = 120, .sekunden = 6}).string();
  // The sender keeps all events since the app was created, so the list grows from call to call:
  // three texts after the first, four after the second.
  auto texte = [&] {
    std::vector<std::string> v;
    for (auto& e : t.sender.namens("takt-fortschritt")) {
      EXPECT_EQ(e.nutzlast["media_id"], id);
      v.push_back(e.nutzlast["text"]);
    }
    return v;
  };
  auto erst = testhilfe::befehl(t.app, "takt_quelle", {{"mediaId", id}, {"quellePfad", pfad}});
  ASSERT_TRUE(erst.ok) << erst.fehler;
  EXPECT_EQ(texte(), (std::vector<std::string>{"Takt-Modelle werden geladen …", "Takt der Quelle wird gemessen …", "fertig"}));
  auto cache_pfad = ablage::ablage_ordner(t.app, "quellen") / (id + ".takt.json");
  ASSERT_TRUE(fs::exists(cache_pfad));
  auto inhalt = nlohmann::ordered_json::parse(std::ifstream(cache_pfad));
  EXPECT_EQ(inhalt.begin().key(), "quelle_pfad");
  EXPECT_EQ(inhalt["quelle_pfad"], pfad);
  // The stored measurement has to match the answer byte for byte, so a later read from the cache
  // returns the same text.
  EXPECT_EQ(inhalt["messung"].dump(), testhilfe::als_text(erst));
  // 6 s at 0.5 s per beat.
  EXPECT_EQ(messung(erst).beats.size(), 12u);

  // Same path: the file's content, only "fertig".
  inhalt["messung"]["dauer_ms"] = 4242;
  // 4242 is a marker: if it comes back, the answer was read from the file and not measured.
  std::ofstream(cache_pfad) << inhalt.dump();
  auto zweit = messung(testhilfe::befehl(t.app, "takt_quelle", {{"mediaId", id}, {"quellePfad", pfad}}));
  EXPECT_EQ(zweit.dauer_ms, 4242u);
  EXPECT_EQ(texte().size(), 4u);
  EXPECT_EQ(texte().back(), "fertig");

  // Another path, or a broken file: measured again and replaced.
  auto anders = testhilfe::klick_ton({.bpm = 120, .sekunden = 4}).string();
  // The 4 s track has 8 beats; 12 would mean the old entry was used although the path had changed.
  EXPECT_EQ(messung(testhilfe::befehl(t.app, "takt_quelle", {{"mediaId", id}, {"quellePfad", anders}})).beats.size(), 8u);
  EXPECT_EQ(nlohmann::json::parse(std::ifstream(cache_pfad))["quelle_pfad"], anders);
  // The path fits, but the measurement lacks its other fields. Such a file counts as no cache, and
  // the empty beat list must not be returned.
  std::ofstream(cache_pfad) << "{\"quelle_pfad\":\"" << anders << "\",\"messung\":{\"beats\":[]}}";
  EXPECT_NE(messung(testhilfe::befehl(t.app, "takt_quelle", {{"mediaId", id}, {"quellePfad", anders}})).dauer_ms, 4242u);
  EXPECT_EQ(nlohmann::json::parse(std::ifstream(cache_pfad))["messung"]["beats"].size(), 8u);
  EXPECT_FALSE(fs::exists(cache_pfad.string() + ".teil"));

  // The id becomes part of a file name, so one that could lead out of the folder is refused.
  EXPECT_EQ(fehler(testhilfe::befehl(t.app, "takt_quelle", {{"mediaId", "../x"}, {"quellePfad", pfad}})),
            "Ungültige media_id");
}

std::string datei_inhalt(const fs::path& p) {
  std::ifstream ein(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(ein), {}};
}

TEST(TaktDienst, ModelleWerdenBeimErstenMessenGeladen) {
  const std::string mel = datei_inhalt(VESK_TESTMODELLE "/mel_spectrogram.onnx");
  const std::string takt = datei_inhalt(VESK_TESTMODELLE "/tamrola.onnx");
  // The maker's host has only the mel model; the beat model comes from the fallback.
  testhilfe::TestServer server(
      [&](const testhilfe::Anfrage& a, testhilfe::Verbindung& v) {
        // The handler holds both model texts by reference, so they are declared before the server
        // and outlive it.
        if (a.pfad == "/plenvik/mel_spectrogram.onnx") return v.antworten(200, "OK", mel);
        if (a.pfad == "/ausweich/tamrola.onnx") return v.antworten(200, "OK", takt);
        v.antworten(404, "Not Found", "");
      },
      true);
  Modellquellen quellen(server.adresse(), server.adresse() + "/ausweich");
  TestApp t;
  const std::string id = "2f8fad5b-d9cb-469f-a165-70867728950e";
  EXPECT_EQ(testhilfe::als_text(testhilfe::befehl(t.app, "takt_modell_vorhanden", nlohmann::json::object())), "false");
  auto a = testhilfe::befehl(t.app, "takt_quelle",
                             {{"mediaId", id}, {"quellePfad", testhilfe::klick_ton({.sekunden = 4}).string()}});
  ASSERT_TRUE(a.ok) << a.fehler;
  // The check answered false before and true now: the measurement loaded the models, the check
  // itself doesn't.
  EXPECT_EQ(testhilfe::als_text(testhilfe::befehl(t.app, "takt_modell_vorhanden", nlohmann::json::object())), "true");
  auto modell = t.sender.namens("takt-modell-fortschritt");
  ASSERT_FALSE(modell.empty());
  EXPECT_EQ(modell.front().nutzlast["datei"], "mel_spectrogram.onnx");
  EXPECT_EQ(modell.back().nutzlast.dump(),
            nlohmann::ordered_json({{"datei", "tamrola.onnx"}, {"geladen", takt.size()}, {"gesamt", takt.size()}}).dump());
  // Progress texts follow the model events: loading before, measuring after.
  auto alle = t.sender.alle();
  std::vector<std::string> folge;
  // Repeats in a row are merged, because the number of progress events depends on the model's
  // size. Only the change from one event name to the next is compared.
  for (auto& e : alle)
    if (folge.empty() || folge.back() != e.name) folge.push_back(e.name);
  EXPECT_EQ(folge, (std::vector<std::string>{"takt-fortschritt", "takt-modell-fortschritt", "takt-fortschritt"}));
  EXPECT_EQ(datei_inhalt(ablage::ablage_ordner(t.app, "modelle") / "tamrola.onnx"), takt);
}

// A mel model that fails with whatever the test asks.
struct WerfendesModell : tamrola::runtime::Model {
  // Picks the kind of exception: true throws one the engine doesn't know, false throws the
  // engine's own error type.
  bool fremd;
  explicit WerfendesModell(bool f) : fremd(f) {}
  tamrola::runtime::Outputs run(const tamrola::runtime::Inputs&) override {
    if (fremd) throw std::runtime_error("Speicher erschöpft");
    throw tamrola::Error("mel graph exploded");
  }
};

TEST(TaktDienst, AbgebrochenerLaufSperrtDasModell) {
  TestApp t;
  modelle_einlegen(t);
  auto pfad = testhilfe::klick_ton({.sekunden = 4}).string();
  // Each call uses another start, so no request repeats an earlier one.
  auto messen = [&](double start) {
    return fehler(testhilfe::befehl(t.app, "takt_messen", {{"quellePfad", pfad}, {"start", start}, {"end", 3}}));
  };
  // The engine's own error: reported, and the engine stays usable.
  takt::messer_setzen(std::make_unique<tamrola::Tamrola>(std::make_unique<WerfendesModell>(false),
                                                         std::make_unique<WerfendesModell>(false)));
  EXPECT_EQ(messen(0.1), "Taktmessung: mel graph exploded");
  // The second call gives the same error and not the locked text, which shows that the first one
  // left the lock usable.
  EXPECT_EQ(messen(0.2), "Taktmessung: mel graph exploded");
  // The same when the model fails on its first window while ffmpeg is still decoding the rest.
  const auto lang = testhilfe::klick_ton({.sekunden = 90}).string();
  EXPECT_EQ(fehler(testhilfe::befehl(t.app, "takt_messen", {{"quellePfad", lang}, {"start", 0}, {"end", 90}})),
            "Taktmessung: mel graph exploded");
  // A run that ends abnormally leaves the lock unusable for every later measurement.
  takt::messer_setzen(std::make_unique<tamrola::Tamrola>(std::make_unique<WerfendesModell>(true),
                                                         std::make_unique<WerfendesModell>(true)));
  // A foreign exception reaches the caller with its bare text, without the "Taktmessung: " prefix.
  EXPECT_EQ(messen(0.3), "Speicher erschöpft");
  EXPECT_EQ(messen(0.4), "Takt-Modell gesperrt");
  // The engine is shared by the whole process, so it has to be cleared here or later tests would
  // find it locked. The next call builds a new one from the linked model files.
  takt::messer_setzen(nullptr);
  EXPECT_EQ(messen(0.5), "(ok)");
}

TEST(TaktDienst, PcmLesenVerwirftUnvollstaendigeGruppen) {
  const float werte[2] = {1.5f, -0.25f};
  // The bytes are the floats as they lie in memory, four each. Both values have an exact binary
  // form, so the comparison needs no tolerance.
  std::string bytes(reinterpret_cast<const char*>(werte), 8);
  // Of the 11 bytes the first 8 make two values; the last 3 don't fill a group of four and are
  // dropped.
  EXPECT_EQ(takt::pcm_lesen(bytes + "\x01\x02\x03"), (std::vector<float>{1.5f, -0.25f}));
  // 10 + 100.5 / 50 is 12.01; rounding to whole milliseconds removes the small error of the sum,
  // so the result equals the literal.
  EXPECT_EQ(takt::auf_ms(10.0 + 100.5 / 50.0), 12.01);
  // Half a millisecond rounds up.
  EXPECT_EQ(takt::auf_ms(0.0005), 0.001);
}

}  // namespace
