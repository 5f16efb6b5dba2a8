/*
 * Checks how the app learns whether ffmpeg offers rubberband and which files it agrees to reveal
 * in the file manager. The probe is tested from the inside out: first the parser on literal
 * listings, then the stored result with shell scripts playing ffmpeg, then the command on a test
 * app. The reveal test is one long sequence on a single app, where later steps rely on what the
 * dialogs and the registry hold by then, so its blocks cannot be reordered.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>

#include "hilfen/skript.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"
#include "ablage/ablage.hpp"
#include "lokal/lokal.hpp"
#include "sidecar/verfahren.hpp"

namespace {

using vesk::sidecar::rubberband_in_filterliste;

// The name counts in the second column and as a whole word. A longer name, a mention in the
// description, or a line without the flags column in front does not match, and CRLF line ends are
// accepted.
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

// Each case gets a fresh store, so the lookup counter must stand at 1 after two calls: the second
// answer comes from the store, even though the script is gone by then.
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
  // The lookup itself succeeds here, but starting the path it returns fails. The expected text
  // says "ffmpeg", not the file name "fehlt".
  auto fehlt = [&] { return t.pfad() / "fehlt"; };
  try {
    vesk::sidecar::takt_verfahren_mit(speicher, fehlt);
    // Reached when nothing was thrown, which would otherwise let the test pass silently.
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

// The cases show two checks in order: a missing path is reported as missing even outside the data
// folder, as with gesichert.mp4, and just existing paths get the refusal about ownership.
TEST(ImFinderZeigen, NurEigeneOderGewaehlteDateien) {
  namespace fs = std::filesystem;
  testhilfe::TestApp t;
  const fs::path clips = vesk::ablage::ablage_ordner(t.app, "clips");
  const fs::path clip = clips / "clip.mp4";
  const fs::path aussen = t.ordner.pfad() / "aussen.mp4";
  const fs::path gesichert = t.ordner.pfad() / "gesichert.mp4";
  for (const auto& p : {clip, aussen}) std::ofstream(p) << "x";
  // Lying inside the data folder is not enough: a FIFO, a link leading out of it and the folder
  // itself are refused as well.
  ASSERT_EQ(::mkfifo((clips / "rohr.mp4").c_str(), 0600), 0);
  fs::create_symlink("/etc/passwd", clips / "raus.mp4");
  const std::string nur = "Im Dateimanager zeigen: nur Dateien im Datenordner und selbst geöffnete oder gesicherte Dateien";
  struct Fall {
    fs::path pfad;
    std::string fehler;  // empty: revealed
  } faelle[] = {
      {clip, ""},
      {clips / "fehlt.mp4", "Im Dateimanager zeigen: „" + (clips / "fehlt.mp4").string() + "“ gibt es nicht"},
      {"/etc/passwd", nur},
      {"/dev/zero", nur},
      {clips / "rohr.mp4", nur},
      {clips / "raus.mp4", nur},
      {clips, nur},
      {aussen, nur},      // not chosen (yet)
      {gesichert, "Im Dateimanager zeigen: „" + gesichert.string() + "“ gibt es nicht"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.pfad);
    const auto a = testhilfe::befehl(t.app, "im_finder_zeigen", {{"pfad", f.pfad.string()}});
    EXPECT_EQ(a.fehler, f.fehler);
  }
  // One case out of nine reaches the opener, and it gets the canonical path.
  ASSERT_EQ(t.oeffner.gezeigt, std::vector<fs::path>{fs::canonical(clip)});
  // Chosen by the person: opened through the dialog, or saved there.
  t.dialoge.antwort = aussen;
  const auto offen = testhilfe::befehl(t.app, "lokal_oeffnen", {{"art", "video"}});
  ASSERT_TRUE(offen.ok);
  t.dialoge.antwort = gesichert;
  // Saving creates gesichert.mp4, which the table above still reported as missing.
  ASSERT_TRUE(testhilfe::befehl(t.app, "datei_sichern", {{"pfad", clip.string()}, {"vorschlag", "x"}}).ok);
  for (const auto& p : {aussen, gesichert})
    EXPECT_TRUE(testhilfe::befehl(t.app, "im_finder_zeigen", {{"pfad", p.string()}}).ok) << p;
  // `lokal.json` is outside input: paths only it names are not shown, and neither is a file
  // the person has taken off the list.
  const fs::path fremd = t.ordner.pfad() / "fremd.mp4";
  std::ofstream(fremd) << "x";
  const fs::path registry = vesk::lokal::verzeichnis_pfad(t.app);
  auto liste = vesk::lokal::lesen_aus(registry);
  liste.push_back({"00000000-0000-4000-8000-0000000000f1", "/etc/passwd", "passwd", "video", 1});
  liste.push_back({"00000000-0000-4000-8000-0000000000f2", fremd.string(), "fremd", "video", 1});
  vesk::lokal::schreiben_nach(registry, liste);
  // The id comes from the answer to opening aussen.mp4, so this takes exactly that file off the
  // list.
  ASSERT_TRUE(testhilfe::befehl(t.app, "lokal_vergessen", {{"mediaId", std::get<vesk::ojson>(offen.wert)["id"]}}).ok);
  // aussen.mp4 still exists on disk; were it deleted, the error would be the one for missing
  // files.
  for (const auto& p : {fs::path("/etc/passwd"), fremd, aussen})
    EXPECT_EQ(testhilfe::befehl(t.app, "im_finder_zeigen", {{"pfad", p.string()}}).fehler, nur) << p;
  t.oeffner.verweigern = "Dateimanager antwortet nicht";
  EXPECT_EQ(testhilfe::befehl(t.app, "im_finder_zeigen", {{"pfad", clip.string()}}).fehler, "Dateimanager antwortet nicht");
  // The three are the clip, aussen.mp4 and gesichert.mp4; the refused attempt is not recorded.
  EXPECT_EQ(t.oeffner.gezeigt.size(), 3u);
}

}  // namespace
