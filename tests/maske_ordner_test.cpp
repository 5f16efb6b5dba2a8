// Zipped model folders against a loopback model host: the marker decides, the archive is fetched
// with progress, unpacked through a temporary sibling and deleted; archives with a wrong top
// folder, "../" entries, absolute entries or symbolic links are refused and nothing lands outside.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "hilfen/testserver.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"
#include "rechengrund/modellordner.hpp"

namespace {

namespace fs = std::filesystem;

struct Eintrag {
  std::string name;
  std::string inhalt;
  bool verweis = false;
};

// A zip archive made with libzip, as bytes.
std::string zip_bauen(const testhilfe::TempOrdner& t, const std::vector<Eintrag>& eintraege) {
  const fs::path pfad = t.pfad() / "bau.zip";
  fs::remove(pfad);
  int fehler = 0;
  zip_t* z = zip_open(pfad.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &fehler);
  for (const auto& e : eintraege) {
    zip_source_t* quelle = zip_source_buffer(z, e.inhalt.data(), e.inhalt.size(), 0);
    const zip_int64_t i = zip_file_add(z, e.name.c_str(), quelle, ZIP_FL_ENC_UTF_8);
    if (e.verweis) zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
  }
  zip_close(z);
  std::ifstream ein(pfad, std::ios::binary);
  std::stringstream s;
  s << ein.rdbuf();
  return s.str();
}

struct Host {
  explicit Host(std::string zip)
      : zip(std::move(zip)),
        server([this](const testhilfe::Anfrage& a, testhilfe::Verbindung& v) {
          if (a.pfad == "/plenvik/birefnet-lite.mlmodelc.zip") return v.antworten(200, "OK", this->zip, {}, true);
          v.antworten(404, "Not Found", "");
        }, true) {
    setenv("VESK_TEST_CA", testhilfe::tls_zertifikat().c_str(), 1);
    setenv("VESK_MODELL_HOST", server.adresse().c_str(), 1);
  }
  ~Host() {
    unsetenv("VESK_TEST_CA");
    unsetenv("VESK_MODELL_HOST");
  }
  std::string zip;
  testhilfe::TestServer server;
};

fs::path sicherstellen(const testhilfe::TestApp& t) {
  return vesk::rechengrund::ordner_sicherstellen(t.app, "birefnet-lite.mlmodelc", "birefnet-lite.mlmodelc.zip",
                                           vesk::rechengrund::MODELL_MARKE, 10);
}

TEST(MaskeOrdner, LaedtPacktAusUndLoeschtArchiv) {
  testhilfe::TestApp t;
  Host host(zip_bauen(t.ordner, {{"birefnet-lite.mlmodelc/model.onnx", "netz"},
                                 {"birefnet-lite.mlmodelc/sub/", ""},
                                 {"birefnet-lite.mlmodelc/sub/a.txt", "a"}}));
  const fs::path modelle = t.app.daten_ordner / "modelle";
  // A folder left without its marker is replaced.
  fs::create_directories(modelle / "birefnet-lite.mlmodelc");
  std::ofstream(modelle / "birefnet-lite.mlmodelc" / "alt.bin") << "alt";
  const fs::path ordner = sicherstellen(t);
  EXPECT_EQ(ordner, modelle / "birefnet-lite.mlmodelc");
  EXPECT_TRUE(fs::exists(ordner / "model.onnx"));
  EXPECT_TRUE(fs::exists(ordner / "sub" / "a.txt"));
  EXPECT_FALSE(fs::exists(ordner / "alt.bin"));
  EXPECT_FALSE(fs::exists(modelle / "birefnet-lite.mlmodelc.zip"));
  EXPECT_FALSE(fs::exists(modelle / "birefnet-lite.mlmodelc.auspacken.teil"));
  const auto ereignisse = t.sender.namens("modell-fortschritt");
  ASSERT_EQ(ereignisse.size(), 1u);
  EXPECT_EQ(ereignisse[0].nutzlast["datei"], "birefnet-lite.mlmodelc.zip");
  // Marker present: nothing is fetched again, even with other files missing.
  fs::remove_all(ordner / "sub");
  EXPECT_EQ(sicherstellen(t), ordner);
  EXPECT_EQ(host.server.anfragen().size(), 1u);
}

TEST(MaskeOrdner, VorhandenesArchivOhneDownload) {
  testhilfe::TestApp t;
  Host host("");
  const fs::path modelle = t.app.daten_ordner / "modelle";
  fs::create_directories(modelle);
  const std::string zip = zip_bauen(t.ordner, {{"birefnet-lite.mlmodelc/model.onnx", "netz"}});
  std::ofstream(modelle / "birefnet-lite.mlmodelc.zip", std::ios::binary) << zip;
  EXPECT_TRUE(fs::exists(sicherstellen(t) / "model.onnx"));
  EXPECT_EQ(host.server.anfragen().size(), 0u);
}

TEST(MaskeOrdner, UnsichereOderFalscheArchive) {
  struct Fall {
    std::vector<Eintrag> eintraege;
    std::string ursache;  // after "<zip> auspacken: "
  };
  const Fall faelle[] = {
      {{{"anders.mlmodelc/model.onnx", "netz"}}, ""},
      {{{"birefnet-lite.mlmodelc/model.onnx", "netz"}, {"birefnet-lite.mlmodelc/../../boese.txt", "x"}},
       "unsicherer Eintrag „birefnet-lite.mlmodelc/../../boese.txt“"},
      {{{"../boese.txt", "x"}, {"birefnet-lite.mlmodelc/model.onnx", "netz"}}, "unsicherer Eintrag „../boese.txt“"},
      {{{"/tmp/boese.txt", "x"}}, "unsicherer Eintrag „/tmp/boese.txt“"},
      {{{"birefnet-lite.mlmodelc/model.onnx", "netz"}, {"birefnet-lite.mlmodelc/weiter", "/etc", true}},
       "Verweis im Archiv abgelehnt: „birefnet-lite.mlmodelc/weiter“"},
  };
  for (const auto& f : faelle) {
    testhilfe::TestApp t;
    Host host(zip_bauen(t.ordner, f.eintraege));
    const fs::path modelle = t.app.daten_ordner / "modelle";
    const fs::path zip = modelle / "birefnet-lite.mlmodelc.zip";
    try {
      sicherstellen(t);
      ADD_FAILURE() << "kein Fehler: " << f.ursache;
    } catch (const vesk::Fehler& e) {
      EXPECT_EQ(e.what(), zip.string() + " auspacken: " + f.ursache);
    }
    EXPECT_TRUE(fs::exists(zip));  // the archive stays for the next try
    EXPECT_FALSE(fs::exists(modelle / "birefnet-lite.mlmodelc"));
    EXPECT_FALSE(fs::exists(modelle / "birefnet-lite.mlmodelc.auspacken.teil"));
    EXPECT_FALSE(fs::exists(t.app.daten_ordner / "boese.txt"));
    EXPECT_FALSE(fs::exists(modelle / "boese.txt"));
  }
}

TEST(MaskeOrdner, DownloadfehlerUnveraendert) {
  testhilfe::TestApp t;
  Host host("");
  testing::internal::CaptureStderr();
  try {
    vesk::rechengrund::ordner_sicherstellen(t.app, "lama.mlmodelc", "lama.mlmodelc.zip", "model.onnx", 10);
    ADD_FAILURE();
  } catch (const vesk::Fehler& e) {
    EXPECT_STREQ(e.what(), "Modell lama.mlmodelc.zip nicht ladbar: Download: HTTP 404 Not Found");
  }
  testing::internal::GetCapturedStderr();
}

}  // namespace
