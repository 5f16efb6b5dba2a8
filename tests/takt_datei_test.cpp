// The one model-file download against a loopback TLS model host: presence by minimum size,
// thinned progress events, address fallback with its "[modell]" line, short bodies, the partial
// sibling's name, and two concurrent calls sharing one transfer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "hilfen/testserver.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"
#include "rechengrund/modelldatei.hpp"

namespace {

namespace fs = std::filesystem;
using testhilfe::Anfrage;
using testhilfe::TestServer;
using testhilfe::Verbindung;

// The variable belongs to the whole process, so the destructor removes it again before the next
// test runs. It must be set before the first download over TLS.
struct Vertrauen {
  Vertrauen() { setenv("VESK_TEST_CA", testhilfe::tls_zertifikat().c_str(), 1); }
  ~Vertrauen() { unsetenv("VESK_TEST_CA"); }
};

// The path picks the body, and the lengths fit the limits the tests pass in. A path not listed
// here, such as /fehlt, ends in the 404 below.
void bedienen(const Anfrage& a, Verbindung& v) {
  if (a.pfad == "/zwei-mio") return v.antworten(200, "OK", std::string(2'000'000, 'a'));
  if (a.pfad == "/zwei-mio-eins") return v.antworten(200, "OK", std::string(2'000'001, 'b'));
  // The closing true sends the body without a stated length, so the client can't know the total
  // until the transfer ends.
  if (a.pfad == "/ohne-laenge") return v.antworten(200, "OK", std::string(4'500'000, 'c'), {}, true);
  if (a.pfad == "/klein") return v.antworten(200, "OK", std::string(1000, 'd'));
  if (a.pfad == "/langsam") {
    // The pause keeps the transfer open long enough for a second caller to arrive while the first
    // is still loading.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return v.antworten(200, "OK", std::string(5000, 'e'));
  }
  v.antworten(404, "Not Found", "");
}

void schreiben(const fs::path& pfad, std::size_t bytes) {
  std::ofstream(pfad, std::ios::binary) << std::string(bytes, 'x');
}

TEST(TaktDatei, VorhandenAbMindestgroesse) {
  Vertrauen vertrauen;
  TestServer server(bedienen, true);
  struct Fall {
    std::size_t vorhanden;
    bool geladen;
  };
  // With a minimum of 5000, files of 5000 and 5001 bytes are left as they are, while 4999 bytes
  // count as missing and are loaded again.
  for (const Fall& f : {Fall{5000, false}, Fall{5001, false}, Fall{4999, true}}) {
    testhilfe::TestApp t;
    const fs::path ziel = t.ordner.pfad() / "modell.onnx";
    schreiben(ziel, f.vorhanden);
    vesk::rechengrund::datei_sicherstellen(t.app, ziel, {server.adresse() + "/langsam"}, "modell-fortschritt", 5000);
    EXPECT_EQ(t.sender.alle().empty(), !f.geladen) << f.vorhanden;
    EXPECT_EQ(fs::file_size(ziel), f.geladen ? 5000u : f.vorhanden);
  }
  // The server outlives all three cases, so a single request proves that only the 4999-byte file
  // went to the network.
  EXPECT_EQ(server.anfragen().size(), 1u);
}

TEST(TaktDatei, FortschrittUndEndereignis) {
  Vertrauen vertrauen;
  TestServer server(bedienen, true);
  struct Fall {
    std::string pfad;
    std::string erwartet;  // the events, compact
  };
  // An interim event needs more than 2,000,000 new bytes. A body of exactly 2,000,000 therefore
  // gives just the closing event; one byte more gives an interim event that already shows the full
  // count, then the same numbers again at the end.
  const Fall faelle[] = {
      {"/zwei-mio", R"([{"datei":"m.onnx","geladen":2000000,"gesamt":2000000}])"},
      {"/zwei-mio-eins",
       R"([{"datei":"m.onnx","geladen":2000001,"gesamt":2000001},{"datei":"m.onnx","geladen":2000001,"gesamt":2000001}])"},
  };
  for (const auto& f : faelle) {
    testhilfe::TestApp t;
    vesk::rechengrund::datei_sicherstellen(t.app, t.ordner.pfad() / "m.onnx", {server.adresse() + f.pfad},
                                    "takt-modell-fortschritt", 100);
    nlohmann::ordered_json liste = nlohmann::ordered_json::array();
    for (const auto& e : t.sender.namens("takt-modell-fortschritt")) liste.push_back(e.nutzlast);
    EXPECT_EQ(liste.dump(), f.erwartet) << f.pfad;
  }
}

TEST(TaktDatei, OhneLaengeMeldetNull) {
  Vertrauen vertrauen;
  TestServer server(bedienen, true);
  testhilfe::TestApp t;
  vesk::rechengrund::datei_sicherstellen(t.app, t.ordner.pfad() / "m.onnx", {server.adresse() + "/ohne-laenge"},
                                  "modell-fortschritt", 100);
  const auto ereignisse = t.sender.namens("modell-fortschritt");
  // 4,500,000 bytes exceed the 2,000,000 step, so at least one interim event comes before the
  // closing one.
  ASSERT_GE(ereignisse.size(), 2u);
  // The last event is left out of the loop: by then the byte count is known and fills gesamt.
  for (std::size_t i = 0; i + 1 < ereignisse.size(); ++i) EXPECT_TRUE(ereignisse[i].nutzlast["gesamt"].is_null());
  EXPECT_EQ(ereignisse.back().nutzlast.dump(), R"({"datei":"m.onnx","geladen":4500000,"gesamt":4500000})");
}

TEST(TaktDatei, RueckfallAufZweiteAdresse) {
  Vertrauen vertrauen;
  TestServer server(bedienen, true);
  testhilfe::TestApp t;
  const fs::path ziel = t.ordner.pfad() / "tamrola.onnx";
  testing::internal::CaptureStderr();
  vesk::rechengrund::datei_sicherstellen(t.app, ziel, {server.adresse() + "/fehlt", server.adresse() + "/klein"},
                                  "modell-fortschritt", 1000);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[modell] tamrola.onnx von " + server.adresse() + "/fehlt: Download: HTTP 404 Not Found\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(fs::file_size(ziel), 1000u);
  EXPECT_FALSE(fs::exists(t.ordner.pfad() / "tamrola.teil"));
}

TEST(TaktDatei, Fehlschlaege) {
  Vertrauen vertrauen;
  TestServer server(bedienen, true);
  struct Fall {
    std::vector<std::string> adressen;
    std::string fehler;
  };
  // The minimum of 1001 makes the 1000-byte body one byte short. With an empty address list there
  // is no last error to report, so the message ends after the colon and space.
  const Fall faelle[] = {
      {{server.adresse() + "/klein"}, "Modell tamrola.onnx nicht ladbar: Download unvollständig (1000 Bytes)"},
      {{server.adresse() + "/fehlt"}, "Modell tamrola.onnx nicht ladbar: Download: HTTP 404 Not Found"},
      {{}, "Modell tamrola.onnx nicht ladbar: "},
  };
  for (const auto& f : faelle) {
    testhilfe::TestApp t;
    const fs::path ziel = t.ordner.pfad() / "tamrola.onnx";
    testing::internal::CaptureStderr();
    try {
      vesk::rechengrund::datei_sicherstellen(t.app, ziel, f.adressen, "modell-fortschritt", 1001);
      ADD_FAILURE() << "kein Fehler";
    } catch (const vesk::Fehler& e) {
      EXPECT_EQ(e.what(), f.fehler);
    }
    // The capture has to be ended in each round, because gtest allows only one stderr capture at a
    // time.
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fs::exists(ziel));
    EXPECT_FALSE(fs::exists(t.ordner.pfad() / "tamrola.teil"));  // a short body is deleted
  }
}

TEST(TaktDatei, NurHttps) {
  testhilfe::TestApp t;
  TestServer server(bedienen, false);
  testing::internal::CaptureStderr();
  // A minimum of 1 rules out the size as the cause of failure; the address without TLS is refused
  // before any request reaches the server.
  EXPECT_THROW(vesk::rechengrund::datei_sicherstellen(t.app, t.ordner.pfad() / "m.onnx", {server.adresse() + "/klein"},
                                               "modell-fortschritt", 1),
               vesk::Fehler);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(server.anfragen().size(), 0u);
}

TEST(TaktDatei, ZweiGleichzeitigeAufrufeEinTransfer) {
  Vertrauen vertrauen;
  TestServer server(bedienen, true);
  testhilfe::TestApp t;
  const fs::path ziel = t.ordner.pfad() / "m.onnx";
  auto laden = [&] {
    vesk::rechengrund::datei_sicherstellen(t.app, ziel, {server.adresse() + "/langsam"}, "modell-fortschritt", 5000);
  };
  // The target doesn't exist yet, so both threads want the download. Whichever comes second must
  // wait for the first or find its finished file; a transfer of its own would show as a second
  // request.
  std::thread a(laden), b(laden);
  a.join();
  b.join();
  EXPECT_EQ(server.anfragen().size(), 1u);
  EXPECT_EQ(fs::file_size(ziel), 5000u);
}

TEST(TaktDatei, TeilPfadUndEinstellungen) {
  EXPECT_EQ(vesk::rechengrund::teil_pfad("/m/tamrola.onnx"), fs::path("/m/tamrola.teil"));
  // Only the last extension is replaced, so targets that differ in nothing else share one partial
  // name.
  EXPECT_EQ(vesk::rechengrund::teil_pfad("/m/birefnet-lite.mlmodelc.zip"), fs::path("/m/birefnet-lite.mlmodelc.teil"));
  EXPECT_EQ(vesk::rechengrund::teil_pfad("/m/ohne"), fs::path("/m/ohne.teil"));
  setenv("VESK_MODELL_HOST", "https://127.0.0.1:9/", 1);
  EXPECT_EQ(vesk::rechengrund::modell_adresse("a.onnx"), "https://127.0.0.1:9/plenvik/a.onnx");
  unsetenv("VESK_MODELL_HOST");
  EXPECT_EQ(vesk::rechengrund::modell_adresse("a.onnx"), "https://modelle.tarvelo.de/plenvik/a.onnx");
  setenv("VESK_MODELL_MINDEST", "12", 1);
  EXPECT_EQ(vesk::rechengrund::mindestgroesse(60'000'000), 12u);
  setenv("VESK_MODELL_MINDEST", "x", 1);
  // A value that is not a number is ignored and the caller's minimum applies.
  EXPECT_EQ(vesk::rechengrund::mindestgroesse(60'000'000), 60'000'000u);
  unsetenv("VESK_MODELL_MINDEST");
}

}  // namespace
