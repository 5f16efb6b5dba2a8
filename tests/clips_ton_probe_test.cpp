/*
 * Runs the command ton_probe_erzeugen, which renders a clip's sound into an mp4 preview under the
 * data folder's clips directory. Jobs come from one builder and go either to an app inside the
 * test process, whose sender records the progress events, or to vesk-befehl as a separate process.
 * Reuse of a finished preview is seen from what stays the same between two calls: the answer, the
 * event count and the file time. Cleaning up is seen from dummy files placed before the call.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "clips/ton_probe.hpp"
#include "hilfen/fixturen.hpp"
#include "hilfen/musik.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/teildatei.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The span from 0.5 to 2.5 is what makes the expected dauer 2.0. Each call also puts the music
// into the data folder of t, so a test that needs the identical job twice at once builds it a
// single time and shares it.
json auftrag(const testhilfe::TestApp& t, const std::string& mark = "3f2b9c1e-5a7d-4e21-9b0c-6d8e1f2a3b4c") {
  return {{"mark_id", mark},
          {"quelle_pfad", testhilfe::figuren_video().string()},
          {"start", 0.5},
          {"end", 2.5},
          {"original_ton", true},
          {"musik_pfad", testhilfe::musik_im_datenordner(t.app.daten_ordner).string()},
          {"musik_lautstaerke", 0.7},
          {"zoom", json::array({{{"t", 0}, {"faktor", 99}, {"x", 0.5}, {"y", 0.5}}})}};  // not checked here
}

TEST(TonProbe, ZweimalDasZweiteMalAusDerAblage) {
  testhilfe::TestApp t;
  const fs::path clips = t.app.daten_ordner / "clips";
  fs::create_directories(clips);
  // Must equal the default mark of auftrag(), because the dummy files count as previews of the
  // same mark through this prefix alone.
  const std::string mark = "3f2b9c1e-5a7d-4e21-9b0c-6d8e1f2a3b4c";
  // Outdated previews of this mark, an old-scheme file, and another mark's preview.
  for (const std::string& name : std::vector<std::string>{mark + ".ton-0000000000000000.mp4", mark + ".ton-alt.m4a",
                                 "3f2b9c1e-5a7d-4e21-9b0c-000000000000.ton-1111111111111111.mp4"})
    std::ofstream(clips / name) << "x";
  // The partial file of another preview of this mark still being written, and one whose program died.
  const vesk::TeilDatei laufend(clips / (mark + ".ton-2222222222222222.mp4"), ".mp4");
  // Written by hand, so no living TeilDatei stands behind it. The object laufend does live until
  // the test ends, and its file has to outlast the same cleanup that removes this one.
  const fs::path tot = clips / (mark + ".ton-3333333333333333.teil-0123456789abcdef.mp4");
  std::ofstream(tot) << "x";

  auto erst = testhilfe::befehl(t.app, "ton_probe_erzeugen", {{"auftrag", auftrag(t)}});
  ASSERT_TRUE(erst.ok) << erst.fehler;
  const auto r = std::get<vesk::ojson>(erst.wert);
  const fs::path pfad = r["pfad"].get<std::string>();
  // The file name carries the key from the answer, so a job with another key gets another file
  // instead of overwriting this one.
  EXPECT_EQ(pfad, clips / (mark + ".ton-" + r["schluessel"].get<std::string>() + ".mp4"));
  EXPECT_EQ(r["dauer"], 2.0);
  EXPECT_GT(fs::file_size(pfad), 0u);
  auto ereignisse = t.sender.namens("ton-probe-fortschritt");
  ASSERT_FALSE(ereignisse.empty());
  // Comparing dumped text also fixes the order of the keys and the spelling 1.0, which a
  // comparison of JSON values would let pass.
  EXPECT_EQ(ereignisse.back().nutzlast.dump(), vesk::ojson({{"mark_id", mark}, {"anteil", 1.0}}).dump());
  EXPECT_FALSE(fs::exists(clips / (mark + ".ton-0000000000000000.mp4")));
  EXPECT_FALSE(fs::exists(clips / (mark + ".ton-alt.m4a")));
  EXPECT_TRUE(fs::exists(clips / "3f2b9c1e-5a7d-4e21-9b0c-000000000000.ton-1111111111111111.mp4"));
  EXPECT_TRUE(fs::exists(laufend.pfad()));
  EXPECT_FALSE(fs::exists(tot));
  // rfind with position 0 returns 0 just when the name starts with the given text, so this demands
  // that no partial file of the finished preview is left.
  for (const auto& e : fs::directory_iterator(clips))
    EXPECT_NE(e.path().filename().string().rfind(pfad.stem().string() + ".teil", 0), 0u) << e.path();

  // Both values are taken before the second call. A new render would add progress events or
  // rewrite the file, and either would show in the comparisons below.
  const auto zeit = fs::last_write_time(pfad);
  const auto anzahl = t.sender.alle().size();
  auto zweit = testhilfe::befehl(t.app, "ton_probe_erzeugen", {{"auftrag", auftrag(t)}});
  ASSERT_TRUE(zweit.ok) << zweit.fehler;
  EXPECT_EQ(testhilfe::als_text(zweit), testhilfe::als_text(erst));
  EXPECT_EQ(t.sender.alle().size(), anzahl);  // no ffmpeg ran, so no progress at all
  EXPECT_EQ(fs::last_write_time(pfad), zeit);

  // A changed music level is another preview; the earlier one of the mark goes.
  auto lauter = auftrag(t);
  // Only the level moves, from 0.7 to 0.9, so a different path proves that the level is part of
  // what identifies a preview.
  lauter["musik_lautstaerke"] = 0.9;
  auto dritt = testhilfe::befehl(t.app, "ton_probe_erzeugen", {{"auftrag", lauter}});
  ASSERT_TRUE(dritt.ok) << dritt.fehler;
  EXPECT_NE(std::get<vesk::ojson>(dritt.wert)["pfad"], r["pfad"]);
  EXPECT_FALSE(fs::exists(pfad));
}

// The sweep of other preview kinds runs once per process, on its first preview: shown in a fresh
// process, so that earlier tests of this one cannot have used it up.
TEST(TonProbe, ErsteProbeDesProzessesRaeumtAlteVorschauenAuf) {
  testhilfe::TestApp t;  // its data folder is <ordner>/daten/de.tarvelo.plenvik, as for vesk-befehl below
  const fs::path clips = t.app.daten_ordner / "clips";
  fs::create_directories(clips);
  for (const char* name : {"x.vorschau-1.mp4", "x.vorschau-2.mp4.teil", "y.ton-alt.m4a", "y.ton-2222222222222222.mp4.teil",
                           "y.ton-1111111111111111.mp4"})
    std::ofstream(clips / name) << "x";
  // The two XDG variables point the child at the folders of t. Without them it would work in the
  // real user's data folder and the dummy files would stay untouched.
  const auto lauf = testhilfe::starten({testhilfe::bin("vesk-befehl"), "ton_probe_erzeugen", json{{"auftrag", auftrag(t)}}.dump()},
                                      {{"XDG_DATA_HOME", (t.ordner.pfad() / "daten").string()},
                                       {"XDG_CONFIG_HOME", (t.ordner.pfad() / "konfig").string()}});
  ASSERT_EQ(lauf.status, 0) << lauf.aus << lauf.err;
  // Four of the five dummy files go. The fifth has the current name form and belongs to mark y,
  // for which no new preview was made.
  EXPECT_NE(lauf.err.find("[clips] 4 überholte Datei(en) gelöscht"), std::string::npos) << lauf.err;
  EXPECT_FALSE(fs::exists(clips / "x.vorschau-1.mp4"));
  EXPECT_FALSE(fs::exists(clips / "x.vorschau-2.mp4.teil"));
  EXPECT_FALSE(fs::exists(clips / "y.ton-alt.m4a"));
  EXPECT_FALSE(fs::exists(clips / "y.ton-2222222222222222.mp4.teil"));
  EXPECT_TRUE(fs::exists(clips / "y.ton-1111111111111111.mp4"));
}

TEST(TonProbe, GleichzeitigNurEinFfmpeg) {
  testhilfe::TestApp t;
  const json j = auftrag(t);  // once: it copies the music into the data folder
  // launch::async forces a thread of its own. With the default policy the calls could be deferred
  // until get() and run one after the other, and the test would show nothing about overlap.
  auto a = std::async(std::launch::async, [&] { return testhilfe::befehl(t.app, "ton_probe_erzeugen", {{"auftrag", j}}); });
  auto b = std::async(std::launch::async, [&] { return testhilfe::befehl(t.app, "ton_probe_erzeugen", {{"auftrag", j}}); });
  auto ra = a.get(), rb = b.get();
  ASSERT_TRUE(ra.ok && rb.ok) << ra.fehler << rb.fehler;
  EXPECT_EQ(testhilfe::als_text(ra), testhilfe::als_text(rb));
  // A finished render reports a share of 1.0 once, so two renders would give 2 here. Both futures
  // are collected first, so that no event can arrive after the count.
  int einsen = 0;
  for (auto& e : t.sender.namens("ton-probe-fortschritt")) einsen += e.nutzlast["anteil"] == 1.0;
  EXPECT_EQ(einsen, 1);
}

TEST(TonProbe, NichtsZuHoeren) {
  testhilfe::TestApp t;
  auto j = auftrag(t);
  j.erase("musik_pfad");
  j["original_ton"] = false;
  auto a = testhilfe::befehl(t.app, "ton_probe_erzeugen", {{"auftrag", j}});
  EXPECT_EQ(a.fehler, "Kein Ton zum Vorrechnen: weder Musik noch Original-Ton");
  // A speed of 1.13 is 13 % above 1 and so just outside the permitted 12 %. Music is named again
  // below, otherwise the job could still be refused for having no sound.
  j["takt"] = {{"start_sec", 0}, {"speed", 1.13}, {"method", "asetrate"}};
  j["musik_pfad"] = testhilfe::musik_titel().string();
  a = testhilfe::befehl(t.app, "ton_probe_erzeugen", {{"auftrag", j}});
  EXPECT_EQ(a.fehler, "Zieh-Rate 1.13 liegt außerhalb von ±12 %");
}

}  // namespace
