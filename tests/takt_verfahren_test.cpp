#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "hilfen/skript.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"
#include "sidecar/verfahren.hpp"

namespace {

using vesk::sidecar::rubberband_in_filterliste;

TEST(TaktVerfahren, Filterliste) {
  struct Fall {
    const char* liste;
    bool erwartet;
  };
  const Fall faelle[] = {
      {" ... rubberband        A->A       Apply time-stretching and pitch-shifting.\n", true},
      {" ... rubberbandx       A->A       x\n", false},
      {" ... atempo            rubberband A->A\n", false},
      {" T.C atempo           A->A       Adjust audio tempo, like rubberband does.\r\n", false},
      {"Filters:\r\n ... anull A->A x\r\n ... rubberband A->A x\r\n", true},
      {"rubberband\n", false},
      {"", false},
  };
  for (const auto& f : faelle) EXPECT_EQ(rubberband_in_filterliste(f.liste), f.erwartet) << f.liste;
}

TEST(TaktVerfahren, EinmalJeProzessGefragt) {
  testhilfe::TempOrdner t;
  struct Fall {
    const char* koerper;
    bool rubberband;
  };
  const Fall faelle[] = {
      {"printf ' ... anull  A->A  x\\n ... rubberband  A->A  y\\n'; exit 1\n", true},  // exit code not looked at
      {"printf ' ... anull  A->A  x\\n'\n", false},
      {"exit 0\n", false},  // empty listing
  };
  for (const auto& f : faelle) {
    vesk::sidecar::VerfahrenSpeicher speicher;
    std::atomic<int> gesucht{0};
    auto programm = testhilfe::skript(t.pfad(), "ffmpeg", f.koerper);
    auto suchen = [&] {
      ++gesucht;
      return programm;
    };
    EXPECT_EQ(vesk::sidecar::takt_verfahren_mit(speicher, suchen).rubberband, f.rubberband) << f.koerper;
    // Replacing or removing the executable changes nothing until the next process.
    std::filesystem::remove(programm);
    EXPECT_EQ(vesk::sidecar::takt_verfahren_mit(speicher, suchen).rubberband, f.rubberband) << f.koerper;
    EXPECT_EQ(gesucht.load(), 1);
  }
  // A failed probe stores nothing.
  vesk::sidecar::VerfahrenSpeicher speicher;
  auto fehlt = [&] { return t.pfad() / "fehlt"; };
  try {
    vesk::sidecar::takt_verfahren_mit(speicher, fehlt);
    ADD_FAILURE();
  } catch (const vesk::Fehler& e) {
    EXPECT_EQ(std::string(e.what()), "ffmpeg: No such file or directory");
  }
  EXPECT_FALSE(speicher.wert.has_value());
}

TEST(TaktVerfahren, BefehlMitDemPaketFfmpeg) {
  testhilfe::TestApp t;
  auto a = testhilfe::befehl(t.app, "takt_verfahren", nlohmann::json::object());
  ASSERT_TRUE(a.ok) << a.fehler;
  // Debian's ffmpeg is built with librubberband.
  EXPECT_EQ(testhilfe::als_text(a), R"({"rubberband":true})");
}

TEST(ImFinderZeigen, PruefenDannZeigen) {
  testhilfe::TestApp t;
  const auto datei = t.ordner.pfad() / "clip.mp4";
  { std::ofstream(datei) << "x"; }
  auto a = testhilfe::befehl(t.app, "im_finder_zeigen", {{"pfad", datei.string()}});
  ASSERT_TRUE(a.ok) << a.fehler;
  EXPECT_EQ(testhilfe::als_text(a), "null");
  ASSERT_EQ(t.oeffner.gezeigt.size(), 1u);
  EXPECT_EQ(t.oeffner.gezeigt[0], std::filesystem::canonical(datei));
  auto fehlt = testhilfe::befehl(t.app, "im_finder_zeigen", {{"pfad", (t.ordner.pfad() / "fehlt.mp4").string()}});
  EXPECT_FALSE(fehlt.ok);
  EXPECT_EQ(fehlt.fehler, "Im Dateimanager zeigen: " + (t.ordner.pfad() / "fehlt.mp4").string() + ": No such file or directory");
  t.oeffner.verweigern = "Dateimanager antwortet nicht";
  auto verweigert = testhilfe::befehl(t.app, "im_finder_zeigen", {{"pfad", datei.string()}});
  EXPECT_EQ(verweigert.fehler, "Dateimanager antwortet nicht");
  EXPECT_EQ(t.oeffner.gezeigt.size(), 1u);
}

}  // namespace
