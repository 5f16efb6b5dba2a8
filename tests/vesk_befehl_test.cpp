// The command harness end to end: real process, real dispatcher, exit codes and output lines.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"

namespace {

using testhilfe::bin;
using testhilfe::starten;

TEST(VeskBefehl, AntwortenUndStatus) {
  testhilfe::TempOrdner t;
  // Data and config folders point into the temporary folder, so the runs leave the user's own
  // alone.
  const std::map<std::string, std::string> env{{"XDG_DATA_HOME", (t.pfad() / "d").string()},
                                               {"XDG_CONFIG_HOME", (t.pfad() / "k").string()}};
  // Status 0 goes with an "ok" line and 1 with a "fehler" line, both as JSON on stdout. Status 2
  // means the arguments were missing or not JSON, and stdout then stays empty.
  struct Fall {
    std::vector<std::string> args;
    int status;
    std::string aus;
  } faelle[] = {
      {{"app_info", "{}"}, 0,
       R"({"ok":{"version":"0.14.2","plattform":"linux","architektur":")" VESK_ARCHITEKTUR "\"}}\n"},
      {{"im_browser_oeffnen", R"({"url":"http://beispiel.de"})"}, 1,
       "{\"fehler\":\"Nur https://-Adressen dürfen im Browser geöffnet werden: http://beispiel.de\"}\n"},
      {{"im_browser_oeffnen", R"({"url":"https://beispiel.de"})"}, 0, "{\"ok\":null}\n"},
      {{"gibt_es_nicht", "{}"}, 1, "{\"fehler\":\"command gibt_es_nicht not found\"}\n"},
      {{"app_info", "{kaputt"}, 2, ""},
      {{"app_info"}, 2, ""},
  };
  for (const auto& f : faelle) {
    std::vector<std::string> argv{bin("vesk-befehl")};
    argv.insert(argv.end(), f.args.begin(), f.args.end());
    auto lauf = starten(argv, env);
    EXPECT_EQ(lauf.status, f.status) << f.args[0] << lauf.err;
    // Compared whole, line break included, so any extra output on stdout fails the test.
    EXPECT_EQ(lauf.aus, f.aus) << f.args[0];
  }
}

TEST(VeskBefehl, ArgumenteAusDateiUndOeffnerProtokoll) {
  testhilfe::TempOrdner t;
  std::ofstream(t.pfad() / "args.json") << R"({"url":" https://beispiel.de/x "})";
  // A leading "@" makes the rest of the argument a file to read the JSON from.
  auto lauf = starten({bin("vesk-befehl"), "im_browser_oeffnen", "@" + (t.pfad() / "args.json").string()});
  EXPECT_EQ(lauf.status, 0);
  // The address was given with a space on both sides and reaches the opener trimmed; the harness
  // logs the opener's call on stderr.
  EXPECT_NE(lauf.err.find("oeffner oeffnen https://beispiel.de/x\n"), std::string::npos) << lauf.err;
}

TEST(VeskBefehl, FeindlicheArgumentdateien) {
  // The argument file goes through the program's own reader and the page's limits: a pipe or a
  // device ends at once, a 200,000-deep value is refused before anything parses it.
  testhilfe::TempOrdner t;
  const std::map<std::string, std::string> env{{"XDG_DATA_HOME", (t.pfad() / "d").string()}};
  const auto tief = t.pfad() / "tief.json";
  std::ofstream(tief) << "{\"url\":" << std::string(200000, '[') << std::string(200000, ']') << "}";
  const auto rohr = t.pfad() / "rohr.json";
  // Opening a pipe for reading blocks until somebody writes, and nobody does here. The kind of
  // file must therefore be checked before a plain read, or the test hangs.
  ASSERT_EQ(::mkfifo(rohr.c_str(), 0600), 0);
  struct Fall {
    std::string datei;
    int status;
    std::string aus, err;
  } faelle[] = {
      {tief.string(), 1, "{\"fehler\":\"Argumente lesen: zu tief verschachtelt (mehr als 64 Ebenen)\"}\n", ""},
      {rohr.string(), 2, "", "Argumente lesen: „" + rohr.string() + "“ ist keine reguläre Datei\n"},
      {"/dev/zero", 2, "", "Argumente lesen: „/dev/zero“ ist keine reguläre Datei\n"},
      {t.pfad().string(), 2, "", "Argumente lesen: „" + t.pfad().string() + "“ ist keine reguläre Datei\n"},
  };
  for (const auto& f : faelle) {
    auto lauf = starten({bin("vesk-befehl"), "im_browser_oeffnen", "@" + f.datei}, env);
    EXPECT_EQ(lauf.status, f.status) << f.datei << lauf.err;
    EXPECT_EQ(lauf.aus, f.aus) << f.datei;
    EXPECT_EQ(lauf.err, f.err) << f.datei;
  }
}

}  // namespace
