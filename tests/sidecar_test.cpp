/*
 * Checks where a bundled helper program is looked up: beside the executable first, then in the
 * parent folder, and last in the development folder under a name with the target added. The first
 * test adds files from the weakest place to the strongest, so each new one must win over those
 * before it. The second asks for the real paths of the running build.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"
#include "sidecar/sidecar.hpp"

namespace {

namespace fs = std::filesystem;
using vesk::sidecar::sidecar_pfad_fuer;

void anlegen(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

TEST(SidecarPfad, Suchreihenfolge) {
  testhilfe::TempOrdner t;
  const fs::path programm = t.pfad() / "paket" / "bin" / "vesk";
  const fs::path entwicklung = t.pfad() / "binaries";
  anlegen(entwicklung / vesk::sidecar::mit_ziel("ffmpeg"));
  EXPECT_EQ(sidecar_pfad_fuer("ffmpeg", programm, entwicklung), entwicklung / vesk::sidecar::mit_ziel("ffmpeg"));
  anlegen(t.pfad() / "paket" / "ffmpeg");  // the parent's plain name wins over the fallback
  EXPECT_EQ(sidecar_pfad_fuer("ffmpeg", programm, entwicklung), t.pfad() / "paket" / "ffmpeg");
  anlegen(programm.parent_path() / "ffmpeg");
  EXPECT_EQ(sidecar_pfad_fuer("ffmpeg", programm, entwicklung), programm.parent_path() / "ffmpeg");
  // Caught by hand because the message is compared too: it names the program's folder.
  try {
    sidecar_pfad_fuer("ffprobe", programm, entwicklung);
    ADD_FAILURE();
  } catch (const vesk::Fehler& e) {
    EXPECT_EQ(std::string(e.what()), "ffprobe nicht gefunden neben " + programm.parent_path().string());
  }
  // A bare program name has no folder to search beside, so this throws although the development
  // folder has a match.
  EXPECT_THROW(sidecar_pfad_fuer("ffmpeg", "vesk", entwicklung), vesk::Fehler);
}

TEST(SidecarPfad, FindetDieLinksDesBuilds) {
  for (const char* name : {"ffmpeg", "ffprobe"}) {
    auto pfad = vesk::sidecar::sidecar_pfad(name);
    EXPECT_EQ(pfad.filename(), name);
    EXPECT_TRUE(fs::exists(pfad));
  }
}

}  // namespace
