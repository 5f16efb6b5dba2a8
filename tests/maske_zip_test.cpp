// Unpacking limits: an archive that expands past the byte limit or holds too many entries fails
// with an error and leaves nothing unpacked behind. Hostile archives (links that climb out through
// other links, absolute targets, "../" names, entries below a link, names that come twice) are
// refused without anything changing outside the unpack folder, and leave nothing of themselves
// behind; links that stay inside are kept, loops too (harmless). Archives built to wedge the
// unpacker (thousands of levels, a thousand links into deep folders, declared sizes past the
// limit or the free space, understated sizes, wrong checksums, not a zip at all) end at once with
// a German text that says whether the archive is at fault; a tree thousands of levels deep is
// removed with few descriptors.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <iterator>
#include <string>
#include <vector>

#include "hilfen/umgebung.hpp"
#include "hilfen/zip.hpp"
#include "lib/fehler.hpp"
#include "rechengrund/im_ordner.hpp"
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
    const vesk::rechengrund::ZipGrenzen grenzen{.bytes = 2 * 1024 * 1024, .eintraege = 20};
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
  // k folders above the unpack folder. A ".." after a name is refused at the first link.
  for (int k = 1; k <= 6; ++k) {
    std::string ziel_text = "u7";
    for (int i = 0; i < k; ++i) ziel_text += "/..";
    faelle.push_back({"Kette " + std::to_string(k),
                      mit(kette(), {verweis(TIEF + "raus", ziel_text), {TIEF + "raus/neu/", ""},
                                    {TIEF + "raus/.bash_profile", "boese"}}),
                      aus + "„" + TIEF + "u1“ → „q/..“"});
  }
  const std::vector<Fall> weitere = {
      {"Kette bis zum Ordner", mit(kette(), {verweis(TIEF + "raus", "u7/m")}), aus + "„" + TIEF + "u1“ → „q/..“"},
      {"zu hoch geklettert", {{"m/a/model.onnx", "n"}, verweis("m/a/raus", "../../../geheim.txt")},
       aus + "„m/a/raus“ → „../../../geheim.txt“"},
      {"bis zum Ordner geklettert", {{"m/a/model.onnx", "n"}, verweis("m/a/oben", "../../m/a/./model.onnx")}, ""},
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
      // Harmless: following them ends in the system's "too many levels of links".
      {"Schleife", {verweis("m/a", "b"), verweis("m/b", "a")}, ""},
      {"Schleife auf sich", {verweis("m/s", "s")}, ""},
      {"Datei wird Ordner", {{"m/f", "x"}, {"m/f/g", "y"}}, "Eintrag „m/f/g“ kommt doppelt vor"},
      {"Ordner wird Datei", {{"m/d/", ""}, {"m/d", "x"}}, "Eintrag „m/d“ kommt doppelt vor"},
      {"Marke als Verweis hinaus", {verweis("m/model.onnx", "../../../geheim.txt")},
       aus + "„m/model.onnx“ → „../../../geheim.txt“"},
      // Alone "z/../.." reads as the unpack folder; were z made a link to "..", it would lead out.
      {"späterer Verweis ändert einen früheren", {verweis("m/w", "z/../.."), verweis("m/z", "..")}, aus + "„m/w“ → „z/../..“"},
      {"früherer Verweis ändert einen späteren", {verweis("m/z", ".."), verweis("m/w", "z/..")}, aus + "„m/w“ → „z/..“"},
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

std::string stufen(int n, const std::string& schritt = "d/") {
  std::string s;
  for (int i = 0; i < n; ++i) s += schritt;
  return s;
}

// How the unpacker names a long entry in its texts.
std::string anzeige(const std::string& name) { return name.size() <= 160 ? name : name.substr(0, 160) + "…"; }

TEST(ZipAuspacken, FeindlicheArchiveEndenSofort) {
  testhilfe::TempOrdner t;
  const fs::path sand = t.pfad() / "sand";
  const fs::path ziel = sand / "teil";
  fs::create_directories(sand);
  std::ofstream(sand / "geheim.txt") << "g";
  const auto vorher = testhilfe::baum(sand);
  const std::string null_mib(1024 * 1024, '\0');
  using vesk::rechengrund::ZipGrenzen;
  using testhilfe::ZipFeld;
  enum class Art { gut, archiv, ort };  // unpacked; the archive's fault; the place's fault
  struct Fall {
    std::string name;
    std::vector<Eintrag> eintraege;
    Art art;
    std::string fehler;
    ZipGrenzen grenzen{};
    std::function<void(const fs::path&)> verderben = nullptr;  // applied to the built archive
  };
  const std::string tief5000 = "m/" + stufen(5000) + "model.onnx";
  const std::string tief33 = "m/" + stufen(31) + "x", tief32 = "m/" + stufen(30) + "x";
  // 500 links into a folder 30 levels deep and 500 climbing back out of it.
  std::vector<Eintrag> verweise{{"m/" + stufen(29) + "model.onnx", "n"}};
  for (int i = 0; i < 500; ++i) {
    verweise.push_back(verweis("m/v" + std::to_string(i), stufen(29) + "model.onnx"));
    verweise.push_back(verweis("m/" + stufen(29) + "z" + std::to_string(i), stufen(29, "../") + "v" + std::to_string(i)));
  }
  std::vector<Eintrag> viele;
  for (int i = 0; i < 2000; ++i) viele.push_back({"m/" + stufen(30) + std::to_string(i), "x"});
  const std::vector<Fall> faelle = {
      {"5000 Stufen", {{tief5000, "n"}}, Art::archiv,
       "Eintrag „" + anzeige(tief5000) + "“ liegt tiefer als 32 Stufen"},
      {"33 Stufen", {{tief33, "n"}}, Art::archiv, "Eintrag „" + anzeige(tief33) + "“ liegt tiefer als 32 Stufen"},
      {"32 Stufen", {{tief32, "n"}, {"m/./" + stufen(29) + "/./y", "n"}}, Art::gut, ""},
      {"Name mit 256 Bytes", {{"m/" + std::string(256, 'n'), "n"}}, Art::archiv,
       "Eintrag „" + anzeige("m/" + std::string(256, 'n')) + "“: Name länger als 255 Bytes"},
      {"Name mit 255 Bytes", {{"m/" + std::string(255, 'n'), "n"}}, Art::gut, ""},
      {"1000 Verweise durch tiefe Ordner", verweise, Art::gut, ""},
      {"2000 Einträge 32 Stufen tief", viele, Art::gut, ""},
      {"erklärte Größe über der Grenze", {{"m/model.onnx", "n"}, {"m/a", null_mib}, {"m/b", null_mib}, {"m/c", null_mib}},
       Art::archiv, "Archiv entpackt größer als 2 MiB", ZipGrenzen{.bytes = 2 * 1024 * 1024, .eintraege = 100}},
      {"zu wenig Platz", {{"m/model.onnx", null_mib}, {"m/b", null_mib}}, Art::ort, "2.1 MB nötig, aber nur 1.5 MB frei",
       ZipGrenzen{.frei = 1'500'000}},
      {"Größe untertrieben", {{"m/model.onnx", null_mib}}, Art::archiv, "„m/model.onnx“ ist größer als im Archiv angegeben",
       {}, [](const fs::path& zip) { testhilfe::zip_feld_setzen(zip, ZipFeld::groesse, 1000); }},
      {"Prüfsumme falsch", {{"m/model.onnx", "netz"}}, Art::archiv,
       "„m/model.onnx“: Prüfsumme falsch, die Daten sind beschädigt (CRC error)",
       {}, [](const fs::path& zip) { testhilfe::zip_feld_setzen(zip, ZipFeld::crc, 0x12345678); }},
      {"kein Zip", {}, Art::archiv, "die Datei ist kein Zip-Archiv (Not a zip archive)", {},
       [](const fs::path& zip) { std::ofstream(zip, std::ios::trunc) << "<html>Wartung</html>"; }},
      {"abgeschnitten", {{"m/model.onnx", null_mib}}, Art::archiv, "die Datei ist kein Zip-Archiv (Not a zip archive)", {},
       [](const fs::path& zip) { fs::resize_file(zip, fs::file_size(zip) / 2); }},
  };
  const testhilfe::DateiGrenze grenze(64);
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    const fs::path zip = t.pfad() / "archiv.zip";
    testhilfe::zip_bauen(zip, f.eintraege);
    if (f.verderben) f.verderben(zip);
    try {
      vesk::rechengrund::zip_auspacken(zip, ziel, f.grenzen);
      EXPECT_EQ(f.art, Art::gut);
    } catch (const vesk::rechengrund::ArchivFehler& e) {
      EXPECT_EQ(f.art, Art::archiv);
      EXPECT_EQ(std::string(e.what()), f.fehler);
    } catch (const vesk::Fehler& e) {
      EXPECT_EQ(f.art, Art::ort);
      EXPECT_EQ(std::string(e.what()), f.fehler);
    }
    if (f.art == Art::gut) {
      for (const auto& e : f.eintraege) EXPECT_TRUE(fs::exists(fs::symlink_status(ziel / e.name))) << e.name;
      vesk::rechengrund::im_ordner::entfernen(ziel);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(ziel)));
    EXPECT_EQ(testhilfe::baum(sand), vorher);
  }
}

// Files keep the archive's permission bits less the umask; set-uid, set-gid and sticky never.
TEST(ZipAuspacken, RechteMitUmask) {
  testhilfe::TempOrdner t;
  const fs::path zip = t.pfad() / "archiv.zip";
  testhilfe::zip_bauen(zip, {{"m/a", "a", false, 0666}, {"m/b", "b", false, 0777}, {"m/c", "c", false, 04775},
                             {"m/d", "d", false, 0600}, {"m/e", "e"}});
  struct Fall {
    mode_t umask;
    std::map<std::string, unsigned> rechte;
  } faelle[] = {
      {022, {{"a", 0644}, {"b", 0755}, {"c", 0755}, {"d", 0600}, {"e", 0644}}},
      {077, {{"a", 0600}, {"b", 0700}, {"c", 0700}, {"d", 0600}, {"e", 0600}}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.umask);
    const mode_t alt = ::umask(f.umask);
    const fs::path ziel = t.pfad() / "teil";
    vesk::rechengrund::zip_auspacken(zip, ziel);
    ::umask(alt);
    for (const auto& [name, rechte] : f.rechte) {
      EXPECT_EQ(fs::status(ziel / "m" / name).permissions(), fs::perms(rechte)) << name;
    }
    fs::remove_all(ziel);
  }
}

// A tree 3,000 levels deep, with files on the way and a link out at the bottom, goes with a
// soft limit of 32 open files; what the link points at stays.
TEST(ImOrdner, EntferntBeliebigTief) {
  testhilfe::TempOrdner t;
  const fs::path draussen = t.pfad() / "draussen";
  fs::create_directories(draussen / "innen");
  std::ofstream(draussen / "innen" / "bleibt.txt") << "b";
  const fs::path wurzel = t.pfad() / "tief";
  testhilfe::tiefer_baum(wurzel, 3000, draussen);
  {
    const testhilfe::DateiGrenze grenze(32);
    vesk::rechengrund::im_ordner::entfernen(wurzel);
    vesk::rechengrund::im_ordner::entfernen(wurzel);  // gone already: nothing to do
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(wurzel)));
  EXPECT_TRUE(fs::exists(draussen / "innen" / "bleibt.txt"));
}

}  // namespace
