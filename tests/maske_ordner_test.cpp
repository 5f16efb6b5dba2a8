// Zipped model folders against a loopback model host: the marker decides, the archive is fetched
// with progress, unpacked through a temporary sibling and deleted; files keep their permission
// bits and links that stay inside are kept; archives with a wrong top folder, "../" entries,
// absolute entries or links leading out are refused and nothing changes outside. A refused or
// damaged archive is deleted and fetched again at the next use, one that does not fit the free
// space stays; left-overs of a killed run do not block; two programs share one fetch and unpack.
// A fetched folder whose model fails to open is fetched again at its next use.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

#include "hilfen/prozess.hpp"
#include "hilfen/testserver.hpp"
#include "hilfen/umgebung.hpp"
#include "hilfen/zip.hpp"
#include "lib/fd.hpp"
#include "lib/fehler.hpp"
#include "lib/kindprozess.hpp"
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
      EXPECT_EQ(e.what(), zip.string() + " auspacken: " + f.ursache + std::string(vesk::rechengrund::NEU_LADEN));
    }
    EXPECT_FALSE(fs::exists(zip));  // set aside: the next use fetches it again
    EXPECT_FALSE(fs::exists(modelle / "birefnet-lite.mlmodelc"));
    EXPECT_FALSE(fs::exists(modelle / "birefnet-lite.mlmodelc.auspacken.teil"));
    // Nothing changed anywhere in the test's folder.
    EXPECT_EQ(testhilfe::baum(t.ordner.pfad()), vorher);
  }
}

std::string verdorben(const testhilfe::TempOrdner& t, const std::vector<Eintrag>& eintraege,
                      const std::function<void(const fs::path&)>& verderben) {
  const fs::path pfad = t.pfad() / "verdorben.zip";
  testhilfe::zip_bauen(pfad, eintraege);
  verderben(pfad);
  std::ifstream ein(pfad, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(ein), {});
}

// A damaged or refused archive does not wedge the model: it is deleted, the text says so, and the
// next use fetches it again and succeeds.
TEST(MaskeOrdner, BeschaedigteArchiveWerdenNeuGeladen) {
  const std::string marke = "birefnet-lite.mlmodelc/model.onnx";
  std::string tief = "birefnet-lite.mlmodelc/";
  for (int i = 0; i < 5000; ++i) tief += "d/";
  tief += "x";
  using testhilfe::ZipFeld;
  struct Fall {
    std::string name;
    std::function<std::string(const testhilfe::TempOrdner&)> archiv;
    std::string ursache;
    vesk::rechengrund::ZipGrenzen grenzen{};
  };
  const Fall faelle[] = {
      {"kein Zip", [](const auto&) { return std::string("<html>Wartung</html>"); },
       "die Datei ist kein Zip-Archiv (Not a zip archive)"},
      {"abgeschnitten",
       [&](const auto& t) {
         return verdorben(t, {{marke, std::string(100000, 'n')}}, [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) / 2); });
       },
       "die Datei ist kein Zip-Archiv (Not a zip archive)"},
      {"Prüfsumme falsch",
       [&](const auto& t) {
         return verdorben(t, {{marke, "netz"}}, [](const fs::path& p) { testhilfe::zip_feld_setzen(p, ZipFeld::crc, 7); });
       },
       "„" + marke + "“: Prüfsumme falsch, die Daten sind beschädigt (CRC error)"},
      {"5000 Stufen", [&](const auto& t) { return zip_bauen(t, {{marke, "netz"}, {tief, "x"}}); },
       "Eintrag „" + tief.substr(0, 160) + "…“ liegt tiefer als 32 Stufen"},
      {"über der Grenze", [&](const auto& t) { return zip_bauen(t, {{marke, std::string(2'000'000, 'n')}}); },
       "Archiv entpackt größer als 1 MiB", vesk::rechengrund::ZipGrenzen{.bytes = 1024 * 1024, .eintraege = 100}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    testhilfe::TestApp t;
    Host host(f.archiv(t.ordner));
    const fs::path modelle = t.app.daten_ordner / "modelle";
    const fs::path zip = modelle / "birefnet-lite.mlmodelc.zip";
    try {
      vesk::rechengrund::ordner_sicherstellen(t.app, "birefnet-lite.mlmodelc", "birefnet-lite.mlmodelc.zip",
                                              vesk::rechengrund::MODELL_MARKE, 10, {}, f.grenzen);
      ADD_FAILURE() << "kein Fehler";
    } catch (const vesk::Fehler& e) {
      EXPECT_EQ(e.what(), zip.string() + " auspacken: " + f.ursache + std::string(vesk::rechengrund::NEU_LADEN));
    }
    EXPECT_FALSE(fs::exists(zip));
    EXPECT_FALSE(fs::exists(modelle / "birefnet-lite.mlmodelc.auspacken.teil"));
    host.zip = zip_bauen(t.ordner, {{marke, "netz"}});
    EXPECT_TRUE(fs::exists(sicherstellen(t) / "model.onnx"));
    EXPECT_EQ(host.server.anfragen().size(), 2u);
  }
}

// Too little free space is not the archive's fault: it stays, and the next use unpacks it
// without fetching it again.
TEST(MaskeOrdner, PlatzmangelBehaeltArchiv) {
  testhilfe::TestApp t;
  Host host(zip_bauen(t.ordner, {{"birefnet-lite.mlmodelc/model.onnx", "netz"}}));
  const fs::path zip = t.app.daten_ordner / "modelle" / "birefnet-lite.mlmodelc.zip";
  try {
    vesk::rechengrund::ordner_sicherstellen(t.app, "birefnet-lite.mlmodelc", "birefnet-lite.mlmodelc.zip",
                                            vesk::rechengrund::MODELL_MARKE, 10, {}, {.frei = 1});
    ADD_FAILURE() << "kein Fehler";
  } catch (const vesk::Fehler& e) {
    EXPECT_EQ(e.what(), zip.string() + " auspacken: 0.1 MB nötig, aber nur 0.0 MB frei" +
                            std::string(vesk::rechengrund::ARCHIV_BLEIBT));
  }
  EXPECT_TRUE(fs::exists(zip));
  EXPECT_TRUE(fs::exists(sicherstellen(t) / "model.onnx"));
  EXPECT_EQ(host.server.anfragen().size(), 1u);
}

// What a killed run left (a work folder 2,000 levels deep, a lock file) does not block the next
// unpack, also with a limit of 256 open files.
TEST(MaskeOrdner, UebrigeArbeitsordnerStoerenNicht) {
  testhilfe::TestApp t;
  Host host(zip_bauen(t.ordner, {{"birefnet-lite.mlmodelc/model.onnx", "netz"}}));
  const fs::path modelle = t.app.daten_ordner / "modelle";
  const fs::path draussen = t.ordner.pfad() / "draussen";
  fs::create_directories(draussen);
  std::ofstream(draussen / "bleibt.txt") << "b";
  testhilfe::tiefer_baum(modelle / "birefnet-lite.mlmodelc.auspacken.teil", 2000, draussen);
  testhilfe::tiefer_baum(modelle / "birefnet-lite.mlmodelc", 1200, draussen);  // without its marker
  std::ofstream(modelle / "birefnet-lite.mlmodelc.sperre") << "";
  {
    const testhilfe::DateiGrenze grenze(256);
    EXPECT_TRUE(fs::exists(sicherstellen(t) / "model.onnx"));
  }
  EXPECT_FALSE(fs::exists(modelle / "birefnet-lite.mlmodelc.auspacken.teil"));
  EXPECT_FALSE(fs::exists(modelle / "birefnet-lite.mlmodelc" / "d"));
  EXPECT_FALSE(fs::exists(modelle / "birefnet-lite.mlmodelc.sperre"));
  EXPECT_TRUE(fs::exists(draussen / "bleibt.txt"));
}

// Run by ZweiProzesse as a program of its own: ensures the folder in the data folder it is given.
TEST(MaskeOrdner, DISABLED_Kind) {
  const char* daten = std::getenv("VESK_TEST_KIND_DATEN");
  ASSERT_NE(daten, nullptr);
  testhilfe::TestApp t;
  t.app.daten_ordner = daten;
  EXPECT_TRUE(fs::exists(sicherstellen(t) / "model.onnx"));
}

std::string alles_lesen(int fd) {
  std::string aus;
  char puffer[4096];
  for (ssize_t n; (n = ::read(fd, puffer, sizeof puffer)) > 0;) aus.append(puffer, std::size_t(n));
  return aus;
}

// Two programs on one data folder, started while a third holds the folder's lock: both wait, then
// one fetches and unpacks, the other takes its result.
TEST(MaskeOrdner, ZweiProzesse) {
  testhilfe::TestApp t;
  Host host(zip_bauen(t.ordner, {{"birefnet-lite.mlmodelc/model.onnx", "netz"}}));
  const fs::path modelle = t.app.daten_ordner / "modelle";
  fs::create_directories(modelle);
  vesk::Fd sperre(::open((modelle / "birefnet-lite.mlmodelc.sperre").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  ASSERT_EQ(::flock(sperre.get(), LOCK_EX), 0);
  ::setenv("VESK_TEST_KIND_DATEN", t.app.daten_ordner.c_str(), 1);
  std::vector<vesk::kindprozess::Kind> kinder;
  for (int i = 0; i < 2; ++i) {
    kinder.push_back(vesk::kindprozess::starten(fs::read_symlink("/proc/self/exe"),
                                                {"--gtest_also_run_disabled_tests", "--gtest_filter=MaskeOrdner.DISABLED_Kind"},
                                                {.fehler = false}));
  }
  ::unsetenv("VESK_TEST_KIND_DATEN");
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(host.server.anfragen().size(), 0u);
  EXPECT_FALSE(fs::exists(modelle / "birefnet-lite.mlmodelc"));
  sperre.schliessen();
  const auto frist = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (auto& kind : kinder) {
    while (!kind.abgeholt() && std::chrono::steady_clock::now() < frist)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!kind.abgeholt()) kind.toeten();
    const auto code = kind.warten();
    EXPECT_EQ(code, std::optional<int>(0)) << alles_lesen(kind.ausgabe().get());
  }
  EXPECT_EQ(host.server.anfragen().size(), 1u);
  EXPECT_TRUE(fs::exists(modelle / "birefnet-lite.mlmodelc" / "model.onnx"));
  EXPECT_FALSE(fs::exists(modelle / "birefnet-lite.mlmodelc.zip"));
  EXPECT_FALSE(fs::exists(modelle / "birefnet-lite.mlmodelc.sperre"));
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
