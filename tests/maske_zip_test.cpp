// Unpacking limits: an archive that expands past the byte limit or holds too many entries fails
// with an error and leaves nothing unpacked behind.
#include <gtest/gtest.h>

#include <zip.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hilfen/umgebung.hpp"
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

}  // namespace
