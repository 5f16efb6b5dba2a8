// The asset scope of the media server (canonical paths, released files) and Range parsing.
#include <gtest/gtest.h>

#include <fstream>

#include "hilfen/umgebung.hpp"
#include "shell/medien_bereich.hpp"

namespace {

using namespace vesk::shell;
namespace fs = std::filesystem;

void schreiben(const fs::path& p, const std::string& inhalt = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << inhalt;
}

TEST(MedienBereich, NurKanonischImBereich) {
  testhilfe::TempOrdner t;
  const fs::path daten = t.pfad() / "daten";
  schreiben(daten / "quellen/a b.mp4");
  schreiben(daten / "clips/c.mp4");
  schreiben(daten / "geheim.json");
  schreiben(t.pfad() / "draussen/d.mp4");
  schreiben(t.pfad() / "draussen/frei.mp4");
  fs::create_directories(daten / "musik");
  // The link lies in an allowed folder but its target does not; the target decides, so it is
  // refused.
  fs::create_symlink(t.pfad() / "draussen/d.mp4", daten / "musik/link.mp4");
  schreiben(t.pfad() / "anderswo/e.mp4");
  fs::create_symlink(t.pfad() / "anderswo", daten / "ton");  // the folder itself may be a link
  schreiben(daten / "quellen/drinnen.mp4");
  MedienBereich bereich(daten);
  // Released with a detour through "..", then asked for by its plain path below: both have to come
  // down to the same canonical form.
  bereich.datei_freigeben(t.pfad() / "draussen/../draussen/frei.mp4");
  // Releasing a file that does not exist must not throw.
  bereich.datei_freigeben(t.pfad() / "gibt-es-nicht.mp4");

  // Paths are resolved on disk before they are compared. "ton/../draussen/d.mp4" shows why: ton
  // links to anderswo, so ".." leads to the temporary folder and on to a real file outside the
  // scope, where cutting the text would give a path under daten. The data folder itself is not in
  // scope, and folders, missing files and relative paths are refused.
  struct Fall {
    std::string pfad;
    bool erlaubt;
  } faelle[] = {
      {(daten / "quellen/a b.mp4").string(), true},
      {(daten / "clips/./c.mp4").string(), true},
      {(daten / "quellen/../clips/c.mp4").string(), true},
      {(daten / "quellen/../geheim.json").string(), false},
      {(daten / "quellen/../../draussen/d.mp4").string(), false},
      {(daten / "musik/link.mp4").string(), false},
      {(daten / "ton/e.mp4").string(), true},
      {(daten / "ton/../draussen/d.mp4").string(), false},
      {(daten / "quellen").string(), false},
      {(daten / "quellen/fehlt.mp4").string(), false},
      {(t.pfad() / "draussen/frei.mp4").string(), true},
      {"quellen/a b.mp4", false},
  };
  for (const auto& f : faelle) EXPECT_EQ(bereich.erlaubt(f.pfad).has_value(), f.erlaubt) << f.pfad;
}

TEST(MedienBereich, ProzentKodierung) {
  // Decoding leaves ".." in the path, so the scope check has to run on the decoded text.
  EXPECT_EQ(prozent_dekodieren("/a%20b/%2e%2E/c"), "/a b/../c");
  EXPECT_EQ(prozent_dekodieren("/%C3%A4"), "/\xC3\xA4");
  EXPECT_EQ(prozent_dekodieren("/a%2"), std::nullopt);
  EXPECT_EQ(prozent_dekodieren("/a%zz"), std::nullopt);
  // A zero byte would end the path early in C file calls, so it is refused.
  EXPECT_EQ(prozent_dekodieren("/a%00b"), std::nullopt);
  // Slashes stay as separators; other characters are encoded byte by byte, so "ä" becomes two
  // groups.
  EXPECT_EQ(prozent_kodieren("/a b/ä?#%"), "/a%20b/%C3%A4%3F%23%25");
  EXPECT_EQ(prozent_dekodieren(prozent_kodieren("/x/ü %/y")), "/x/ü %/y");
}

TEST(Range, Lesen) {
  // Both ends are inclusive, and an end past the file is cut to the last byte. A suffix counts
  // from the end: "-100" of 1000 bytes gives 900 to 999. A start at or past the size, or an empty
  // suffix, cannot be satisfied. Malformed, reversed or multiple ranges fall back to the whole
  // file, as does 18446744073709551616, which is one more than 64 bits hold.
  struct Fall {
    const char* kopf;
    std::uint64_t groesse;
    RangeArt art;
    std::uint64_t von, bis;
  } faelle[] = {
      {"", 1000, RangeArt::Ganz, 0, 0},
      {"bytes=0-99", 1000, RangeArt::Teil, 0, 99},
      {"bytes=0-", 1000, RangeArt::Teil, 0, 999},
      {"bytes=500-2000", 1000, RangeArt::Teil, 500, 999},
      {"bytes=999-999", 1000, RangeArt::Teil, 999, 999},
      {"bytes=-100", 1000, RangeArt::Teil, 900, 999},
      {"bytes=-5000", 1000, RangeArt::Teil, 0, 999},
      {"bytes=1000-", 1000, RangeArt::Unerfuellbar, 0, 0},
      {"bytes=1000-1001", 1000, RangeArt::Unerfuellbar, 0, 0},
      {"bytes=-0", 1000, RangeArt::Unerfuellbar, 0, 0},
      {"bytes=0-", 0, RangeArt::Unerfuellbar, 0, 0},
      {"bytes=5-3", 1000, RangeArt::Ganz, 0, 0},
      {"bytes=0-1,5-6", 1000, RangeArt::Ganz, 0, 0},
      {"items=0-1", 1000, RangeArt::Ganz, 0, 0},
      {"bytes=a-b", 1000, RangeArt::Ganz, 0, 0},
      {"bytes=-", 1000, RangeArt::Ganz, 0, 0},
      {"bytes=18446744073709551616-", 1000, RangeArt::Ganz, 0, 0},
  };
  for (const auto& f : faelle) {
    auto r = range_lesen(f.kopf, f.groesse);
    EXPECT_EQ(r.art, f.art) << f.kopf;
    // The bounds are compared just for partial answers.
    if (f.art == RangeArt::Teil) {
      EXPECT_EQ(r.bereich.von, f.von) << f.kopf;
      EXPECT_EQ(r.bereich.bis, f.bis) << f.kopf;
    }
  }
}

}  // namespace
