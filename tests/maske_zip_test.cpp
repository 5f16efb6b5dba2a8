// Unpacking limits: an archive that expands past the byte limit or holds too many entries fails
// with an error and leaves nothing unpacked behind. Hostile archives (links that climb out through
// links made before them, absolute targets, "../" names, entries below a link, loops, names that
// come twice) are refused without anything changing outside the unpack folder, and leave nothing
// of themselves behind; links that stay inside are kept.
#include <gtest/gtest.h>

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hilfen/umgebung.hpp"
#include "hilfen/zip.hpp"
#include "lib/fehler.hpp"
#include "rechengrund/modellordner.hpp"

namespace {

namespace fs = std::filesystem;

// Writes a zip of (name, content) pairs; contents compress with deflate.
void zip_schreiben(const fs::path& pfad, const std::vector<std::pair<std::string, std::string>>& eintraege) {
  int code = 0;
  zip_t* z = zip_open(pfad.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(z, nullptr);
  for (const auto& [name, inhalt] : eintraege) {
    zip_source_t* q = zip_source_buffer(z, inhalt.data(), inhalt.size(), 0);
    ASSERT_NE(q, nullptr);
    ASSERT_GE(zip_file_add(z, name.c_str(), q, ZIP_FL_ENC_UTF_8), 0);
  }
  ASSERT_EQ(zip_close(z), 0);
}

TEST(ZipAuspacken, GrenzenFuerBytesUndEintraege) {
  testhilfe::TempOrdner t;
  const std::string null_mib(1024 * 1024, '\0');
  std::vector<std::pair<std::string, std::string>> viele;
  for (int i = 0; i < 30; ++i) viele.emplace_back("m/" + std::to_string(i), "x");
  struct Fall {
    const char* name;
    std::vector<std::pair<std::string, std::string>> eintraege;
    std::string fehler;  // empty: unpacks
  } faelle[] = {
      {"klein", {{"m/model.onnx", "abc"}, {"m/b/c.txt", "d"}}, ""},
      {"bombe", {{"m/model.onnx", "abc"}, {"m/a", null_mib}, {"m/b", null_mib}, {"m/c", null_mib}},
       "Archiv entpackt größer als 2 MiB"},
      {"viele", viele, "mehr als 20 Einträge im Archiv"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    const fs::path zip = t.pfad() / (std::string(f.name) + ".zip");
    zip_schreiben(zip, f.eintraege);
    const fs::path ziel = t.pfad() / (std::string(f.name) + ".teil");
    const vesk::rechengrund::ZipGrenzen grenzen{2 * 1024 * 1024, 20};
    if (f.fehler.empty()) {
      vesk::rechengrund::zip_auspacken(zip, ziel, grenzen);
      EXPECT_TRUE(fs::exists(ziel / "m" / "model.onnx"));
      continue;
    }
    try {
      vesk::rechengrund::zip_auspacken(zip, ziel, grenzen);
      ADD_FAILURE() << "kein Fehler";
    } catch (const vesk::Fehler& e) {
      EXPECT_EQ(std::string(e.what()), f.fehler);
    }
    EXPECT_FALSE(fs::exists(ziel));
  }
}

using Eintrag = testhilfe::ZipEintrag;

Eintrag verweis(std::string name, std::string ziel) { return {std::move(name), std::move(ziel), true}; }

// Seven folders deep, q → "." and then each link one folder above the one before: each target
// reads as harmless text, and u7 is the unpack folder itself.
const std::string TIEF = "m/a/b/c/d/e/f/";
std::vector<Eintrag> kette() {
  std::vector<Eintrag> e{verweis(TIEF + "q", ".")};
  for (int i = 1; i <= 7; ++i)
    e.push_back(verweis(TIEF + "u" + std::to_string(i), (i == 1 ? std::string("q") : "u" + std::to_string(i - 1)) + "/.."));
  return e;
}

std::vector<Eintrag> mit(std::vector<Eintrag> e, const std::vector<Eintrag>& dazu) {
  e.insert(e.end(), dazu.begin(), dazu.end());
  return e;
}

// libzip writes no name twice: the archive gets "m/L" and its bytes then name it "m/l".
void doppelt_machen(const fs::path& zip) {
  std::ifstream ein(zip, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(ein), {});
  ein.close();
  for (auto p = bytes.find("m/L"); p != std::string::npos; p = bytes.find("m/L", p)) bytes[p + 2] = 'l';
  std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(ZipAuspacken, NichtsEntstehtAusserhalbDesOrdners) {
  testhilfe::TempOrdner t;
  const fs::path sand = t.pfad() / "sand";
  // Seven folders above the unpack folder, so a climb of up to six lands inside the sandbox.
  const fs::path ziel = sand / "a/b/c/d/e/f/g/teil";
  fs::create_directories(ziel.parent_path());
  std::ofstream(sand / "geheim.txt") << "g";
  const auto vorher = testhilfe::baum(sand);
  const std::string aus = "Verweis aus dem Ordner abgelehnt: ";
  struct Fall {
    std::string name;
    std::vector<Eintrag> eintraege;
    std::string fehler;  // empty: unpacked, and the links are kept
    bool doppelt = false;  // "m/L" renamed to "m/l" in the archive's bytes
  };
  std::vector<Fall> faelle;
  // As text, "u7/../.." seen from seven folders deep stays inside; through the links it climbs
  // k folders above the unpack folder.
  for (int k = 1; k <= 6; ++k) {
    std::string ziel_text = "u7";
    for (int i = 0; i < k; ++i) ziel_text += "/..";
    faelle.push_back({"Kette " + std::to_string(k),
                      mit(kette(), {verweis(TIEF + "raus", ziel_text), {TIEF + "raus/neu/", ""},
                                    {TIEF + "raus/.bash_profile", "boese"}}),
                      aus + "„" + TIEF + "raus“ → „" + ziel_text + "“"});
  }
  const std::vector<Fall> weitere = {
      {"Kette bis zum Ordner", mit(kette(), {verweis(TIEF + "raus", "u7/m")}), ""},
      {"absolutes Ziel", {{"m/model.onnx", "n"}, verweis("m/abs", sand.string())}, aus + "„m/abs“ → „" + sand.string() + "“"},
      {"absolutes Ziel /tmp", {verweis("m/tmp", "/tmp"), {"m/tmp/boese.txt", "x"}}, aus + "„m/tmp“ → „/tmp“"},
      {"../ im Namen", {{"m/model.onnx", "n"}, {"m/../../boese.txt", "x"}}, "unsicherer Eintrag „m/../../boese.txt“"},
      {"../ vorn", {{"../boese.txt", "x"}}, "unsicherer Eintrag „../boese.txt“"},
      {"absoluter Name", {{"/boese.txt", "x"}}, "unsicherer Eintrag „/boese.txt“"},
      {"durch Verweis auf den Ordner selbst", {verweis("m/selbst", "."), {"m/selbst/model.onnx", "x"}},
       "Eintrag unter einem Verweis abgelehnt: „m/selbst/model.onnx“"},
      {"Ordner unter einem Verweis", {verweis("m/oben", ".."), {"m/oben/neu/", ""}},
       "Eintrag unter einem Verweis abgelehnt: „m/oben/neu/“"},
      {"Datei über einen Verweis", {{"m/ziel.txt", "z"}, verweis("m/l", "ziel.txt"), {"m/L", "boese"}},
       "Eintrag „m/l“ kommt doppelt vor", true},
      {"Datei zweimal", {{"m/l", "gut"}, {"m/L", "boese"}}, "Eintrag „m/l“ kommt doppelt vor", true},
      {"Schleife", {verweis("m/a", "b"), verweis("m/b", "a")}, aus + "„m/b“ → „a“"},
      {"Schleife auf sich", {verweis("m/s", "s")}, aus + "„m/s“ → „s“"},
      {"Datei wird Ordner", {{"m/f", "x"}, {"m/f/g", "y"}}, "Eintrag „m/f/g“ kommt doppelt vor"},
      {"Ordner wird Datei", {{"m/d/", ""}, {"m/d", "x"}}, "Eintrag „m/d“ kommt doppelt vor"},
      {"Marke als Verweis hinaus", {verweis("m/model.onnx", "../../../geheim.txt")},
       aus + "„m/model.onnx“ → „../../../geheim.txt“"},
      // Alone "z/../.." reads as the unpack folder; once z is made a link to "..", it leads out.
      {"späterer Verweis ändert einen früheren", {verweis("m/w", "z/../.."), verweis("m/z", "..")}, aus + "„m/w“ → „z/../..“"},
      {"innere Verweise", {{"m/model.onnx", "n"}, {"m/bin/werkzeug", "w"}, verweis("m/bin/kurz", "werkzeug"),
        verweis("m/lib/alle", "../bin"), verweis("m/vorweg", "spaeter.txt"), {"m/spaeter.txt", "s"}}, ""},
  };
  faelle.insert(faelle.end(), weitere.begin(), weitere.end());
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    const fs::path zip = t.pfad() / "archiv.zip";
    testhilfe::zip_bauen(zip, f.eintraege);
    if (f.doppelt) doppelt_machen(zip);
    try {
      vesk::rechengrund::zip_auspacken(zip, ziel);
      EXPECT_EQ("", f.fehler);
    } catch (const vesk::Fehler& e) {
      EXPECT_EQ(std::string(e.what()), f.fehler);
    }
    if (f.fehler.empty()) {
      for (const auto& e : f.eintraege) {
        if (e.verweis) {
          EXPECT_EQ(fs::read_symlink(ziel / e.name), e.inhalt) << e.name;
        }
      }
      fs::remove_all(ziel);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(ziel)));
    EXPECT_EQ(testhilfe::baum(sand), vorher);
  }
}

}  // namespace
