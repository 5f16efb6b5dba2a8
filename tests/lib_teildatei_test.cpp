#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"
#include "lib/teildatei.hpp"

namespace {

namespace fs = std::filesystem;

std::string inhalt(const fs::path& p) {
  std::ifstream ein(p, std::ios::binary);
  std::stringstream s;
  s << ein.rdbuf();
  return s.str();
}

void anlegen(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A file whose temporary name others know: a link planted there is replaced, never written through,
// and the target gets exactly the new content.
TEST(TeilDatei, FesterNameFolgtKeinemLink) {
  testhilfe::TempOrdner t;
  const fs::path fremd = t.pfad() / "fremd.txt";
  const fs::path ziel = t.pfad() / "a.json";
  const fs::path teil = t.pfad() / "a.json.teil";
  anlegen(fremd, "fremd");
  anlegen(ziel, "alt");
  fs::create_symlink(fremd, teil);
  vesk::ganz_ablegen(ziel, teil, "neu", "Schreiben", "Ablegen");
  EXPECT_EQ(inhalt(ziel), "neu");
  EXPECT_EQ(inhalt(fremd), "fremd");
  EXPECT_FALSE(fs::exists(fs::symlink_status(teil)));
}

// The error names the failing step; the target stays as it was and nothing is left behind.
TEST(TeilDatei, FehlerNenntDenSchritt) {
  testhilfe::TempOrdner t;
  const fs::path ziel = t.pfad() / "a.json";
  anlegen(ziel, "alt");
  try {
    vesk::ganz_ablegen(ziel, t.pfad() / "fehlt" / "a.json.teil", "neu", "Schreiben", "Ablegen");
    FAIL() << "kein Fehler";
  } catch (const vesk::Fehler& e) {
    EXPECT_EQ(std::string(e.what()), "Schreiben: No such file or directory");
  }
  fs::create_directory(t.pfad() / "ordner");
  try {
    vesk::ganz_ablegen(t.pfad() / "ordner", t.pfad() / "b.teil", "neu", "", "Ablegen");
    FAIL() << "kein Fehler";
  } catch (const vesk::Fehler& e) {
    EXPECT_EQ(std::string(e.what()), "Ablegen: Is a directory");
  }
  EXPECT_EQ(inhalt(ziel), "alt");
  EXPECT_FALSE(fs::exists(t.pfad() / "b.teil"));
}

// What happens to a temporary file whose owner goes without renaming it.
TEST(TeilDatei, OhneAblegen) {
  testhilfe::TempOrdner t;
  const fs::path geschrieben = t.pfad() / "ffmpeg.teil.mkv";
  const fs::path bruchstueck = t.pfad() / "download.teil";
  {
    anlegen(geschrieben, "halb");  // another writer's file
    vesk::TeilDatei fremd(geschrieben, vesk::Uebernehmen{});
    vesk::TeilDatei download(bruchstueck);
    download.behalten();
    download.anhaengen("bis ");
    download.anhaengen("hier");
  }
  EXPECT_FALSE(fs::exists(geschrieben));
  EXPECT_EQ(inhalt(bruchstueck), "bis hier");
}

}  // namespace
