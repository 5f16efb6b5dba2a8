// Source sound and pulled music: validation, exact argument lists and names, freshness,
// temporary names, and real ffmpeg runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "hilfen/fehler.hpp"
#include "hilfen/fixturen.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"
#include "ablage/ablage.hpp"
#include "ton/kind.hpp"
#include "ton/ton.hpp"

namespace {

using testhilfe::fehler_von;
using testhilfe::KEIN_FEHLER;
using namespace vesk;
using testhilfe::TestApp;
namespace fs = std::filesystem;


std::string antwort_text(const Antwort& a) { return a.ok ? a.fehler : a.fehler; }

// Refusals are expected while the argument list is built, so nothing is started and the paths need
// not exist. The allowed band differs at its two ends: 0.88 itself passes, while 1.12 is refused
// and 1.1199999 still passes.
TEST(TonZiehen, GeschwindigkeitUndVerfahrenWerdenGeprueft) {
  struct Fall {
    double speed;
    std::string method;
    std::string fehler;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The message prints the rate as briefly as it can, 1.12 and not 1.120000, and NaN and infinity
  // need their own rows because they have to fail the range check too. Method names are compared
  // with case, so "Rubberband" is unknown although "rubberband" passes.
  for (const Fall& f : {Fall{0.88, "none", KEIN_FEHLER}, Fall{1.1199999, "asetrate", KEIN_FEHLER},
                        Fall{1.0, "rubberband", KEIN_FEHLER},
                        Fall{1.12, "none", "Zieh-Rate 1.12 liegt außerhalb von ±12 %"},
                        Fall{1.1201, "none", "Zieh-Rate 1.1201 liegt außerhalb von ±12 %"},
                        Fall{0.8799, "none", "Zieh-Rate 0.8799 liegt außerhalb von ±12 %"},
                        Fall{nan, "none", "Zieh-Rate NaN liegt außerhalb von ±12 %"},
                        Fall{inf, "none", "Zieh-Rate inf liegt außerhalb von ±12 %"},
                        Fall{1.0, "Rubberband", "Unbekanntes Verfahren „Rubberband\""}}) {
    EXPECT_EQ(fehler_von([&] { ton::musik_ziehen_args("/t.mp3", f.method, f.speed, "/o.wav"); }), f.fehler)
        << f.speed << " " << f.method;
  }
}

TEST(TonZiehen, ArgumenteUndNamen) {
  // asetrate relabels the samples, so pitch moves with tempo: 48000 × 1.05 = 50400. That number
  // holds because aformat first brings every input to 48 kHz. The aresample after it restores the
  // real rate, and the last one is needed because loudnorm can hand on a much higher rate.
  EXPECT_EQ(ton::musik_ziehen_args("/m/Lied.mp3", "asetrate", 1.05, "/o.wav"),
            (std::vector<std::string>{"-y", "-hide_banner", "-nostats", "-i", "file:/m/Lied.mp3", "-vn", "-af",
                                      "aformat=sample_fmts=fltp:sample_rates=48000:channel_layouts=stereo,asetrate=50400,"
                                      "aresample=48000,loudnorm=I=-14:TP=-1.5:LRA=11,aresample=48000",
                                      "-ac", "2", "-c:a", "pcm_s16le", "-f", "wav", "/o.wav"}));
  // Element 7 is the filter chain, right behind "-af". rubberband changes the tempo and keeps the
  // pitch, so no resampling step stands between it and loudnorm.
  EXPECT_EQ(ton::musik_ziehen_args("/m/Lied.mp3", "rubberband", 0.95, "/o.wav")[7],
            "aformat=sample_fmts=fltp:sample_rates=48000:channel_layouts=stereo,rubberband=tempo=0.950000:"
            "transients=crisp:detector=percussive:phase=laminar:channels=together,loudnorm=I=-14:TP=-1.5:LRA=11,"
            "aresample=48000");
  // Without a method the chain has no tempo step at all; format and loudness are still brought to
  // the same values as in the other two cases.
  EXPECT_EQ(ton::musik_ziehen_args("/m/Lied.mp3", "none", 1, "/o.wav")[7],
            "aformat=sample_fmts=fltp:sample_rates=48000:channel_layouts=stereo,loudnorm=I=-14:TP=-1.5:LRA=11,"
            "aresample=48000");
  // "file:" keeps ffmpeg from taking a colon in a path for a protocol. "-map 0:a:0" makes a source
  // without sound an error and not an empty result. "-f wav" has to be spelled out because the
  // temporary name ends in "teil-1-0", from which ffmpeg can't tell the container.
  EXPECT_EQ(ton::quelle_ton_args("/q/v.mp4", "/t/x.wav.teil-1-0"),
            (std::vector<std::string>{"-y", "-hide_banner", "-nostats", "-i", "file:/q/v.mp4", "-map", "0:a:0", "-vn",
                                      "-ac", "2", "-ar", "48000", "-c:a", "pcm_s16le", "-f", "wav",
                                      "/t/x.wav.teil-1-0"}));
  // Speed with six decimals and the method are both in the name, so the same title pulled in two
  // ways gives two files. The folder and the ".mp3" ending drop out.
  EXPECT_EQ(ton::gezogen_name("/m/Lied.mp3", 1.05, "rubberband"), "Lied.gezogen-1.050000-rubberband.wav");
  EXPECT_EQ(ton::gezogen_name("/m/Lied.mp3", 1, "none"), "Lied.gezogen-1.000000-none.wav");
  // A path that ends in a slash has no file name to take the stem from, so "titel" steps in.
  EXPECT_EQ(ton::gezogen_name("/m/", 1, "none"), "titel.gezogen-1.000000-none.wav");

  // The temporary name is the target plus ".teil-", the process id and a counter. The id keeps two
  // processes apart, the counter two calls within one process, even for the same target.
  const std::string pid = std::to_string(::getpid());
  auto a = ton::teil_pfad("/t/abc.wav").string();
  auto b = ton::teil_pfad("/t/abc.wav").string();
  ASSERT_EQ(a.rfind("/t/abc.wav.teil-" + pid + "-", 0), 0u) << a;
  // The counter is the text after the last dash; the second call has to give exactly one more than
  // the first.
  EXPECT_EQ(std::stoull(b.substr(b.rfind('-') + 1)), std::stoull(a.substr(a.rfind('-') + 1)) + 1);
}

TEST(TonZiehen, FrischNurMitGenugBytesUndNichtAelterAlsDieEingabe) {
  testhilfe::TempOrdner o;
  const fs::path ein = o.pfad() / "ein.mp3", ziel = o.pfad() / "ziel.wav";
  std::ofstream(ein) << "x";
  // The target does not exist yet, which counts as not fresh and must not throw.
  EXPECT_FALSE(ton::frisch(ziel, ein));
  // 44 bytes is the size of a plain WAV header without a single sample, as an aborted run could
  // leave it. The first size that counts is 45.
  std::ofstream(ziel) << std::string(44, 'w');
  EXPECT_FALSE(ton::frisch(ziel, ein));
  // Opening the stream again truncates the file, so it holds 45 bytes and not 44 + 45.
  std::ofstream(ziel) << std::string(45, 'w');
  EXPECT_TRUE(ton::frisch(ziel, ein));
  // The time is set by hand, five seconds past the target, so the result does not depend on how
  // finely the file system keeps times.
  fs::last_write_time(ein, fs::last_write_time(ziel) + std::chrono::seconds(5));
  EXPECT_FALSE(ton::frisch(ziel, ein));
  // With the input gone there is no time to compare with, and the existing target is not taken as
  // fresh.
  EXPECT_FALSE(ton::frisch(ziel, o.pfad() / "weg.mp3"));
}

// Seconds of sound in a 48 kHz stereo s16 WAV written by ffmpeg, read with ffprobe.
double wav_dauer(const fs::path& datei) {
  // ffprobe prints the fields in its own order, not in the order asked for: the codec name comes
  // first although it is requested third.
  auto lauf = testhilfe::starten({testhilfe::bin("ffprobe"), "-v", "error", "-show_entries",
                                  "stream=sample_rate,channels,codec_name,duration", "-of", "csv=p=0",
                                  datei.string()});
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  // pcm_s16le,48000,2,<duration>
  EXPECT_EQ(lauf.aus.rfind("pcm_s16le,48000,2,", 0), 0u) << lauf.aus;
  // The duration is the last field, so everything behind the last comma is parsed; stod stops at
  // the line break.
  return std::stod(lauf.aus.substr(lauf.aus.rfind(',') + 1));
}

TEST(TonZiehen, EchteStreckungMitRubberband) {
  TestApp t;
  // A sound-only file of three seconds, which makes the expected length below easy to work out.
  auto ton = testhilfe::figuren_video({.sekunden = 3, .bild = false});
  auto a = testhilfe::befehl(t.app, "musik_ziehen", {{"titelPfad", ton.string()}, {"speed", 1.05}, {"method", "rubberband"}});
  // This has to be an ASSERT, because the answer is parsed as a path right after it.
  ASSERT_TRUE(a.ok) << a.fehler;
  const fs::path ziel = nlohmann::json::parse(testhilfe::als_text(a)).get<std::string>();
  EXPECT_EQ(ziel, ablage::ablage_ordner(t.app, "musik") / (ton.stem().string() + ".gezogen-1.050000-rubberband.wav"));
  // Played 1.05 times as fast, 3 s become about 2.857 s. The 0.03 s allowed is far less than the
  // 0.14 s by which an unstretched file would miss.
  EXPECT_NEAR(wav_dauer(ziel), 3.0 / 1.05, 0.03);
  // Fresh: returned again without a new run (the file stays the same one).
  auto vorher = fs::last_write_time(ziel);
  EXPECT_EQ(testhilfe::als_text(testhilfe::befehl(
                t.app, "musik_ziehen", {{"titelPfad", ton.string()}, {"speed", 1.05}, {"method", "rubberband"}})),
            testhilfe::als_text(a));
  EXPECT_EQ(fs::last_write_time(ziel), vorher);
  EXPECT_EQ(antwort_text(testhilfe::befehl(t.app, "musik_ziehen",
                                           {{"titelPfad", ton.string()}, {"speed", 1.2}, {"method", "none"}})),
            "Musik ziehen: Zieh-Rate 1.2 liegt außerhalb von ±12 %");
  // The method becomes part of the file name, so a value with path separators must not get
  // through. The command puts "Musik ziehen: " in front of the builder's own message.
  EXPECT_EQ(antwort_text(testhilfe::befehl(t.app, "musik_ziehen",
                                           {{"titelPfad", ton.string()}, {"speed", 1}, {"method", "../../x"}})),
            "Musik ziehen: Unbekanntes Verfahren „../../x\"");
  // Here the arguments are valid and ffmpeg itself fails on the cut-off input, which has to show
  // as its own prefix behind the command's.
  auto kaputt = testhilfe::befehl(t.app, "musik_ziehen",
                                  {{"titelPfad", testhilfe::abgeschnittenes_video().string()}, {"speed", 1}, {"method", "none"}});
  EXPECT_EQ(antwort_text(kaputt).rfind("Musik ziehen: ffmpeg: ", 0), 0u) << antwort_text(kaputt);
  // Looked at after one good and one failed run, so both ways out must have moved or removed their
  // temporary file.
  for (auto& e : fs::directory_iterator(ablage::ablage_ordner(t.app, "musik")))
    EXPECT_EQ(e.path().string().find(".teil-"), std::string::npos) << e.path();
}

TEST(TonQuelle, TonWirdAusgezogenUndOhneTonspurSauberAbgelehnt) {
  TestApp t;
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  auto video = testhilfe::figuren_video({.sekunden = 2});
  auto a = testhilfe::befehl(t.app, "quelle_ton", {{"mediaId", id}, {"quellePfad", video.string()}});
  ASSERT_TRUE(a.ok) << a.fehler;
  // The target is named after the media id and not after the source file, so the id decides which
  // file is looked up again.
  const fs::path ziel = ablage::ablage_ordner(t.app, "ton") / (id + ".wav");
  // The answer is a JSON string with quotes, hence the dump() on the expected side.
  EXPECT_EQ(testhilfe::als_text(a), nlohmann::json(ziel.string()).dump());
  EXPECT_NEAR(wav_dauer(ziel), 2.0, 0.05);

  // A stale target (older than its source) is made again.
  fs::last_write_time(ziel, fs::last_write_time(video) - std::chrono::hours(1));
  ASSERT_TRUE(testhilfe::befehl(t.app, "quelle_ton", {{"mediaId", id}, {"quellePfad", video.string()}}).ok);
  // The target was set one hour older than the source before the call, so this holds only if the
  // file was written anew.
  EXPECT_GE(fs::last_write_time(ziel), fs::last_write_time(video));

  const std::string id2 = "1f8fad5b-d9cb-469f-a165-70867728950e";
  // A video without a sound track makes "-map 0:a:0" fail in ffmpeg.
  auto stumm = testhilfe::befehl(t.app, "quelle_ton",
                                 {{"mediaId", id2}, {"quellePfad", testhilfe::figuren_video({.ton = false}).string()}});
  EXPECT_EQ(antwort_text(stumm).rfind("Ton der Quelle: ffmpeg: ", 0), 0u) << antwort_text(stumm);
  // Something must follow the prefix, so that the user gets ffmpeg's reason and not a bare label.
  EXPECT_GT(antwort_text(stumm).size(), std::string("Ton der Quelle: ffmpeg: ").size());
  std::vector<std::string> dateien;
  for (auto& e : fs::directory_iterator(ablage::ablage_ordner(t.app, "ton"))) dateien.push_back(e.path().filename());
  // The failed second id has left neither a target nor a temporary file; the first id's file is
  // all there is.
  EXPECT_EQ(dateien, std::vector<std::string>{id + ".wav"});

  // The id forms the file name and is refused when it has the wrong shape. This message comes
  // without the "Ton der Quelle: " prefix.
  EXPECT_EQ(antwort_text(testhilfe::befehl(t.app, "quelle_ton", {{"mediaId", "x"}, {"quellePfad", video.string()}})),
            "Ungültige media_id");
}

TEST(TonKind, FehlerAusgabeBehaeltDieLetztenBytesAufZeichengrenze) {
  std::string s = "ä" + std::string(10, 'a');  // "ä" is two bytes
  // The string has 12 bytes. Keeping the last 11 would start on the second byte of "ä", so that
  // stray byte goes as well and 10 are left.
  ton::hinten_behalten(s, 11);
  EXPECT_EQ(s, std::string(10, 'a'));
  // printf repeats its format for each of the 5000 numbers and prints them with width zero, which
  // gives 5000 times "x" on stderr. Of these the last 3000 are kept, while stdout arrives whole.
  auto e = ton::kind_ausfuehren("/bin/sh", {"-c", "printf 'x%.0s' $(seq 5000) >&2; printf out; exit 3"}, true, 3000);
  // A non-zero exit is an ordinary result that the caller has to look at; StartFehler is for a
  // program that could not be started.
  EXPECT_EQ(e.code, 3);
  EXPECT_EQ(e.aus, "out");
  EXPECT_EQ(e.err.size(), 3000u);
  EXPECT_THROW(ton::kind_ausfuehren("/gibt/es/nicht", {}, false), ton::StartFehler);
}

}  // namespace
