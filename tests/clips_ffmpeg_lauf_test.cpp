/*
 * Checks the ffmpeg runner with small shell scripts named ffmpeg, after testing the parsing it
 * rests on. Plain tests cover the progress line parser and the line buffer alone. The fixture's
 * tests write a script, pass it with a prepared FfmpegLauf to ffmpeg_laufen_mit, and then look at
 * the events in the test app's sender, at the message of the error thrown, or at what the script
 * wrote down. The last test covers the general child process helper.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "clips/ffmpeg_lauf.hpp"
#include "hilfen/fehler.hpp"
#include "hilfen/skript.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"
#include "lib/kindprozess.hpp"
#include "lib/vorrang.hpp"

namespace {

using testhilfe::fehler_von;
using testhilfe::KEIN_FEHLER;
using vesk::clips::FfmpegLauf;
using vesk::clips::fortschritt_aus_zeile;


struct ZeilenFall {
  const char* zeile;
  double gesamt;
  double von, bis;
  std::optional<double> anteil;
};

TEST(FfmpegLauf, FortschrittAusZeile) {
  const std::vector<ZeilenFall> faelle = {
      {"out_time_us=N/A", 3, 0, 1, std::nullopt},
      {"out_time_us=  1500000  ", 3, 0.8, 1.0, 0.9},
      {" out_time_us=1500000", 3, 0, 1, std::nullopt},   // must start at the first character
      {"out_time_ms=1500000", 3, 0, 1, std::nullopt},
      {"OUT_TIME_US=1500000", 3, 0, 1, std::nullopt},
      {"out_time_us=-20000", 3, 0.25, 0.75, 0.25},        // below zero: range start
      {"out_time_us=9000000", 3, 0.5, 1.0, 0.5 + 0.99 * 0.5},  // beyond the end: capped
      {"out_time_us=", 3, 0, 1, std::nullopt},
      {"out_time_us=12abc", 3, 0, 1, std::nullopt},
      {"frame=12", 3, 0, 1, std::nullopt},
  };
  for (const auto& f : faelle) {
    auto a = fortschritt_aus_zeile(f.zeile, f.gesamt, f.von, f.bis);
    // Has to stop the test here: with a value found but none expected, reading *f.anteil below
    // would be undefined.
    ASSERT_EQ(a.has_value(), f.anteil.has_value()) << f.zeile;
    if (a) {
      EXPECT_NEAR(*a, *f.anteil, 1e-12) << f.zeile;
    }
  }
}

TEST(FfmpegLauf, ZeilenUeberLesegrenzenUndCrlf) {
  vesk::clips::ZeilenPuffer p;
  EXPECT_TRUE(p.anhaengen("out_time").empty());
  auto z = p.anhaengen("_us=1\r\nout_time_us=2\r\nout_time_us=3\r\nrest");
  EXPECT_EQ(z, (std::vector<std::string>{"out_time_us=1", "out_time_us=2", "out_time_us=3"}));
  // A carriage return alone ends no line, since its line feed may come with the next read; once it
  // does, the line comes out without either.
  EXPECT_EQ(p.anhaengen("\r"), std::vector<std::string>{});
  EXPECT_EQ(p.anhaengen("\n"), std::vector<std::string>{"rest"});
  EXPECT_EQ(p.anhaengen("ende"), std::vector<std::string>{});
  EXPECT_EQ(p.rest(), std::optional<std::string>("ende"));
  EXPECT_EQ(p.rest(), std::nullopt);
}

class FfmpegLaufSkript : public ::testing::Test {
 protected:
  testhilfe::TestApp t;
  // Each call names the same file, bin/ffmpeg, so a test runs one script to its end before it asks
  // for the next.
  std::filesystem::path programm(const std::string& koerper) {
    return testhilfe::skript(t.ordner.pfad() / "bin", "ffmpeg", koerper);
  }
  FfmpegLauf lauf(double von = 0, double bis = 1, std::optional<int> waechter_s = std::nullopt) {
    FfmpegLauf l;
    l.argumente = {"-progress", "pipe:1", "ausgabe.mp4"};
    l.mark_id = "m1";
    l.ereignis = "clip-fortschritt";
    l.gesamt_s = 4;
    l.von = von;
    l.bis = bis;
    if (waechter_s) l.waechter = std::chrono::seconds(*waechter_s);
    return l;
  }
  std::vector<double> anteile() {
    std::vector<double> a;
    for (auto& e : t.sender.namens("clip-fortschritt")) {
      // The expected text takes anteil from the event itself, so this checks only the shape: these
      // two keys, in this order, and no others. The values go back to the caller.
      EXPECT_EQ(e.nutzlast.dump(), nlohmann::ordered_json({{"mark_id", "m1"}, {"anteil", e.nutzlast["anteil"]}}).dump());
      a.push_back(e.nutzlast["anteil"].get<double>());
    }
    return a;
  }
};

TEST_F(FfmpegLaufSkript, FortschrittMitCrlfGeteiltenZeilenUndNa) {
  // The second printf stops inside a key and the pause lets that half arrive alone, so the fourth
  // time is found only if the runner keeps "out_ti" until the rest comes.
  auto p = programm(
      "printf 'frame=0\\r\\nout_time_us=N/A\\r\\nprogress=continue\\r\\n'\n"
      "printf 'out_time_us=1000000\\r\\nout_time_us=2000000\\r\\nout_time_us=3000000\\r\\nout_ti'\n"
      "sleep 0.2\n"
      "printf 'me_us=4000000\\r\\nprogress=end\\r\\n'\n"
      "echo 'warnung: nichts schlimmes' >&2\n"
      "exit 0\n");
  vesk::clips::ffmpeg_laufen_mit(t.app, p, lauf(0.2, 1.0));
  auto a = anteile();
  ASSERT_EQ(a.size(), 4u);
  EXPECT_NEAR(a[0], 0.4, 1e-12);
  EXPECT_NEAR(a[1], 0.6, 1e-12);
  EXPECT_NEAR(a[2], 0.8, 1e-12);
  EXPECT_NEAR(a[3], 0.2 + 0.8 * 0.99, 1e-12);  // the runner never reports the range's end
}

TEST_F(FfmpegLaufSkript, Fehlerausgang) {
  struct Fall {
    const char* koerper;
    std::string erwartet;
  };
  const std::vector<Fall> faelle = {
      // 10,000 bytes on standard error, then exit 1: the last three lines of the kept tail.
      {"i=0; while [ $i -lt 1000 ]; do printf 'zeile%04d\\n' $i >&2; i=$((i+1)); done; exit 1\n",
       "ffmpeg: zeile0997; zeile0998; zeile0999"},
      // Banner, listings and progress are no cause.
      {"printf 'ffmpeg version 5.1.6 Copyright\\n  built with gcc 12\\n  libavutil      57. 28.100 / 57. 28.100\\n"
       "Input #0, mov,mp4, from x.mp4:\\n  Duration: 00:00:02.00\\n    Stream #0:0: Video: h264\\n"
       "frame=   10 fps=0.0 q=0.0 size=       0kB\\n[vost#0:0 @ 0x1] Error while opening encoder\\n"
       "Conversion failed!\\n' >&2; exit 1\n",
       "ffmpeg: [vost#0:0 @ 0x1] Error while opening encoder; Conversion failed!"},
      {"exit 3\n", "ffmpeg: "},
      {"echo '  kaputt  ' >&2; kill -9 $$\n", "ffmpeg: kaputt"},
  };
  for (const auto& f : faelle) {
    // A silent exit still fails, with nothing after the colon, and death by a signal is reported
    // like a bad exit code, with the trimmed standard error as its cause.
    EXPECT_EQ(fehler_von([&] { vesk::clips::ffmpeg_laufen_mit(t.app, programm(f.koerper), lauf()); }), f.erwartet)
        << f.koerper;
  }
}

TEST_F(FfmpegLaufSkript, StartFehler) {
  EXPECT_EQ(fehler_von([&] { vesk::clips::ffmpeg_laufen_mit(t.app, t.ordner.pfad() / "gibt-es-nicht", lauf()); }),
            "ffmpeg starten: No such file or directory");
}

TEST_F(FfmpegLaufSkript, WaechterToetetNurDasStumme) {
  // Lives on standard error every 0.3 s for ~1.5 s: never silent for 1 s, so never killed.
  auto gespraechig = programm("for i in 1 2 3 4 5; do echo x >&2; sleep 0.3; done; exit 0\n");
  EXPECT_EQ(fehler_von([&] { vesk::clips::ffmpeg_laufen_mit(t.app, gespraechig, lauf(0, 1, 1)); }), KEIN_FEHLER);
  // Silent longer than the watchdog: killed with its whole group, and the run fails.
  auto stumm = programm("sleep 30; exit 0\n");
  const auto anfang = std::chrono::steady_clock::now();
  EXPECT_EQ(fehler_von([&] { vesk::clips::ffmpeg_laufen_mit(t.app, stumm, lauf(0, 1, 1)); }),
            "ffmpeg antwortet nicht (seit 1 s kein Fortschritt) und wurde beendet");
  // Well under the script's 30 s: a run that waited for the sleep to end would miss this limit.
  EXPECT_LT(std::chrono::steady_clock::now() - anfang, std::chrono::seconds(20));
}

TEST_F(FfmpegLaufSkript, GespraechigesFfmpegBlockiertNicht) {
  // Far more than a pipe holds on both streams at once, before any progress line.
  auto p = programm(
      "head -c 3000000 /dev/zero | tr '\\0' 'e' >&2\n"
      "head -c 3000000 /dev/zero | tr '\\0' 'a'\n"
      "printf '\\nout_time_us=2000000\\n'\n");
  vesk::clips::ffmpeg_laufen_mit(t.app, p, lauf());
  // The line feed before the time closes the long line of a's, so the key stands at a first
  // character; 2 s of 4 s is 0.5.
  EXPECT_EQ(anteile(), std::vector<double>{0.5});
}

// The render's ffmpeg runs below the window, its thread counts those of the cores the render's
// thread may use: what the child itself reads from /proc.
TEST_F(FfmpegLaufSkript, FaedenUndVorrangDesKindes) {
  const auto bericht = t.ordner.pfad() / "bericht";
  auto p = programm(fmt::format(
      "{{ echo \"$*\"; cut -d' ' -f19 /proc/$$/stat; grep Cpus_allowed_list /proc/$$/status; }} > '{}'\n"
      "printf 'progress=end\\n'\n",
      bericht.string()));
  int kerne = 0;
  // Affinity set with pid 0 holds for the calling thread, so a thread of its own leaves the rest
  // of the test process on its cores, while the child inherits the single one.
  std::thread([&] {
    cpu_set_t eine;
    CPU_ZERO(&eine);
    CPU_SET(static_cast<int>(::sched_getcpu()), &eine);
    ASSERT_EQ(::sched_setaffinity(0, sizeof eine, &eine), 0);
    kerne = 1;
    vesk::clips::ffmpeg_laufen_mit(t.app, p, lauf());
  }).join();
  // A failed ASSERT in the lambda only leaves the lambda, so this flag tells the test whether the
  // run was reached.
  ASSERT_EQ(kerne, 1);
  std::ifstream ein(bericht);
  std::string args, nice, cpus;
  std::getline(ein, args);
  std::getline(ein, nice);
  std::getline(ein, cpus);
  // The filter thread counts go in front, while -threads stands right before the output file,
  // where ffmpeg takes it as an option of that output.
  EXPECT_EQ(args, "-filter_threads 1 -filter_complex_threads 1 -progress pipe:1 -threads 1 ausgabe.mp4");
  errno = 0;
  // The child's nice value adds to that of the test process and ends at 19, the lowest priority.
  EXPECT_EQ(std::stoi(nice), std::min(::getpriority(PRIO_PROCESS, 0) + vesk::vorrang::NICE, 19));
  EXPECT_EQ(cpus.find_first_of(",-"), std::string::npos) << cpus;
}

TEST(Kindprozess, AusfuehrenUndDateiAdresse) {
  auto e = vesk::kindprozess::ausfuehren("/bin/sh", {"-c", "printf aus; printf err >&2; exit 7"});
  EXPECT_EQ(e.code, 7);
  EXPECT_EQ(e.aus, "aus");
  EXPECT_EQ(e.err, "err");
  auto s = vesk::kindprozess::ausfuehren("/bin/sh", {"-c", "kill -9 $$"});
  EXPECT_EQ(s.code, std::nullopt);
  // Without the file: prefix ffmpeg would read a name like this as its concat protocol.
  EXPECT_EQ(vesk::kindprozess::datei_adresse("concat:a|b"), "file:concat:a|b");
}

}  // namespace
