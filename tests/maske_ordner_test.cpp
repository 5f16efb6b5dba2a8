// Zipped model folders against a loopback model host: the marker decides, the archive is fetched
// with progress, unpacked through a temporary sibling and deleted; files keep their permission
// bits and links that stay inside are kept; archives with a wrong top folder, "../" entries,
// absolute entries or links leading out are refused and nothing changes outside. A fetched folder
// whose model fails to open is fetched again at its next use.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "hilfen/prozess.hpp"
#include "hilfen/testserver.hpp"
#include "hilfen/umgebung.hpp"
#include "hilfen/zip.hpp"
#include "lib/fehler.hpp"
#include "personen/netz.hpp"
#include "rechengrund/modellordner.hpp"

namespace {

namespace fs = std::filesystem;

using Eintrag = testhilfe::ZipEintrag;

std::string zip_bauen(const testhilfe::TempOrdner& t, const std::vector<Eintrag>& eintraege) {
  return testhilfe::zip_bauen(t.pfad() / "bau.zip", eintraege);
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
      {{{"anders.mlmodelc/model.onnx", "netz"}}, "birefnet-lite.mlmodelc/model.onnx fehlt im Archiv"},
      {{{"birefnet-lite.mlmodelc/model.onnx", "netz"}, {"birefnet-lite.mlmodelc/../../boese.txt", "x"}},
       "unsicherer Eintrag „birefnet-lite.mlmodelc/../../boese.txt“"},
      {{{"../boese.txt", "x"}, {"birefnet-lite.mlmodelc/model.onnx", "netz"}}, "unsicherer Eintrag „../boese.txt“"},
      {{{"/tmp/boese.txt", "x"}}, "unsicherer Eintrag „/tmp/boese.txt“"},
      {{{"birefnet-lite.mlmodelc/model.onnx", "netz"}, {"birefnet-lite.mlmodelc/weiter", "/etc", true}},
       "Verweis aus dem Ordner abgelehnt: „birefnet-lite.mlmodelc/weiter“ → „/etc“"},
      {{{"birefnet-lite.mlmodelc/model.onnx", "netz"}, {"birefnet-lite.mlmodelc/a/weiter", "../../../x", true}},
       "Verweis aus dem Ordner abgelehnt: „birefnet-lite.mlmodelc/a/weiter“ → „../../../x“"},
      // Each link alone stays inside; followed through the first, the second leads out.
      {{{"birefnet-lite.mlmodelc/model.onnx", "netz"},
        {"birefnet-lite.mlmodelc/oben", "..", true},
        {"birefnet-lite.mlmodelc/weiter", "oben/..", true}},
       "Verweis aus dem Ordner abgelehnt: „birefnet-lite.mlmodelc/weiter“ → „oben/..“"},
      // Inside the archive, but out of the folder that is kept.
      {{{"birefnet-lite.mlmodelc/model.onnx", "netz"}, {"birefnet-lite.mlmodelc/oben", "..", true}},
       "Verweis aus dem Ordner abgelehnt: „oben“ → „..“"},
      // Each target reads as harmless text; through the link before it, each climbs one folder.
      {{{"birefnet-lite.mlmodelc/model.onnx", "netz"}, {"q", ".", true}, {"u1", "q/..", true}, {"u2", "u1/..", true},
        {"u3", "u2/..", true}, {"u4", "u3/..", true}, {"u4/.bash_profile", "boese"}},
       "Verweis aus dem Ordner abgelehnt: „u1“ → „q/..“"},
      // The folder that would be kept is itself a link.
      {{{"echt/model.onnx", "netz"}, {"birefnet-lite.mlmodelc", "echt", true}},
       "birefnet-lite.mlmodelc/model.onnx fehlt im Archiv"},
      {{{"birefnet-lite.mlmodelc/model.onnx", "../../boese.txt", true}},
       "Verweis aus dem Ordner abgelehnt: „birefnet-lite.mlmodelc/model.onnx“ → „../../boese.txt“"},
      {{{"birefnet-lite.mlmodelc/model.onnx", "fehlt.onnx", true}}, "birefnet-lite.mlmodelc/model.onnx fehlt im Archiv"},
      {{{"birefnet-lite.mlmodelc/model.onnx/", ""}}, "birefnet-lite.mlmodelc/model.onnx ist keine Datei"},
  };
  for (const auto& f : faelle) {
    testhilfe::TestApp t;
    Host host(zip_bauen(t.ordner, f.eintraege));
    const fs::path modelle = t.app.daten_ordner / "modelle";
    const fs::path zip = modelle / "birefnet-lite.mlmodelc.zip";
    fs::create_directories(modelle);
    const auto vorher = testhilfe::baum(t.ordner.pfad());
    try {
      sicherstellen(t);
      ADD_FAILURE() << "kein Fehler: " << f.ursache;
    } catch (const vesk::Fehler& e) {
      EXPECT_EQ(e.what(), zip.string() + " auspacken: " + f.ursache);
    }
    EXPECT_TRUE(fs::exists(zip));  // the archive stays for the next try
    EXPECT_FALSE(fs::exists(modelle / "birefnet-lite.mlmodelc"));
    EXPECT_FALSE(fs::exists(modelle / "birefnet-lite.mlmodelc.auspacken.teil"));
    // Nothing else changed anywhere in the test's folder: only the archive was added.
    auto nachher = testhilfe::baum(t.ordner.pfad());
    nachher.erase(zip.lexically_relative(t.ordner.pfad()).string());
    EXPECT_EQ(nachher, vorher);
  }
}

// The marker may be a link that stays inside the folder.
TEST(MaskeOrdner, MarkeAlsInnererVerweis) {
  testhilfe::TestApp t;
  Host host(zip_bauen(t.ordner, {{"birefnet-lite.mlmodelc/echt.onnx", "netz"},
                                 {"birefnet-lite.mlmodelc/model.onnx", "echt.onnx", true}}));
  const fs::path ordner = sicherstellen(t);
  EXPECT_EQ(fs::read_symlink(ordner / "model.onnx"), "echt.onnx");
  std::ifstream ein(ordner / "model.onnx");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ein), {}), "netz");
}

// A folder whose marker is there but whose model cannot be opened is thrown away when it fails,
// so the next use fetches it again; a folder the program did not fetch is left alone.
TEST(MaskeOrdner, KaputtesModellWirdNeuGeladen) {
  testhilfe::TestApp t;
  Host host(zip_bauen(t.ordner, {{"birefnet-lite.mlmodelc/model.onnx", "kein Netz"}}));
  const fs::path ordner = sicherstellen(t);
  try {
    vesk::personen::netz_oeffnen(ordner);
    ADD_FAILURE() << "kein Fehler";
  } catch (const vesk::Fehler& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("Masken-Modell öffnen: ", 0), 0u) << text;
    EXPECT_NE(text.find("Protobuf parsing failed"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(" — der Modellordner wurde verworfen und wird bei der nächsten Nutzung neu geladen"))
        << text;
  }
  EXPECT_FALSE(fs::exists(ordner));
  std::ifstream modell(fs::path(VESK_TESTMODELLE) / "personen.onnx", std::ios::binary);
  host.zip = zip_bauen(t.ordner, {{"birefnet-lite.mlmodelc/model.onnx",
                                   std::string(std::istreambuf_iterator<char>(modell), {})}});
  EXPECT_EQ(sicherstellen(t), ordner);
  EXPECT_EQ(host.server.anfragen().size(), 2u);
  EXPECT_NO_THROW(vesk::personen::netz_oeffnen(ordner));

  // Not fetched by the program: the failure says nothing more and the folder stays.
  const fs::path eigen = t.ordner.pfad() / "eigen.mlmodelc";
  fs::create_directories(eigen);
  std::ofstream(eigen / "model.onnx") << "kein Netz";
  try {
    vesk::personen::netz_oeffnen(eigen);
    ADD_FAILURE() << "kein Fehler";
  } catch (const vesk::Fehler& e) {
    EXPECT_EQ(std::string(e.what()).find("verworfen"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(fs::exists(eigen / "model.onnx"));
}

TEST(MaskeOrdner, RechteUndInnereVerweiseBleiben) {
  testhilfe::TestApp t;
  Host host(zip_bauen(t.ordner, {{"birefnet-lite.mlmodelc/model.onnx", "netz"},
                                 {"birefnet-lite.mlmodelc/bin/werkzeug", "#!/bin/sh\necho bereit\n", false, 04755},
                                 {"birefnet-lite.mlmodelc/bin/kurz", "werkzeug", true},
                                 {"birefnet-lite.mlmodelc/lib/alle", "../bin", true},
                                 {"birefnet-lite.mlmodelc/geheim.txt", "g", false, 02600}}));
  const fs::path ordner = sicherstellen(t);
  const auto rechte = [&](const char* name) { return fs::status(ordner / name).permissions(); };
  EXPECT_EQ(rechte("bin/werkzeug"), fs::perms(0755));  // without set-uid
  EXPECT_EQ(rechte("geheim.txt"), fs::perms(0600));    // without set-gid
  ASSERT_TRUE(fs::is_symlink(ordner / "bin" / "kurz"));
  EXPECT_EQ(fs::read_symlink(ordner / "bin" / "kurz"), "werkzeug");
  EXPECT_EQ(fs::read_symlink(ordner / "lib" / "alle"), "../bin");
  for (const char* aufruf : {"bin/kurz", "lib/alle/werkzeug"}) {
    const auto lauf = testhilfe::starten({(ordner / aufruf).string()});
    EXPECT_EQ(lauf.status, 0) << aufruf << lauf.err;
    EXPECT_EQ(lauf.aus, "bereit\n") << aufruf;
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
