// Downloads of sources and music against the loopback TLS server: progress events, failures,
// one request per id, local ids, file names.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>

#include "hilfen/prozess.hpp"
#include "hilfen/testserver.hpp"
#include "hilfen/umgebung.hpp"
#include "lokal/lokal.hpp"

namespace {

namespace fs = std::filesystem;
using testhilfe::Anfrage;
using testhilfe::TestApp;
using testhilfe::TestServer;
using testhilfe::Verbindung;
using testhilfe::als_text;
using testhilfe::befehl;

// The id has to be well formed, because it is checked by the command: the last call of
// EndungenLeererKoerperUndVorhanden sends "zu-kurz" and gets "Ungültige media_id" back.
constexpr const char* kId = "0b6f1c9e-1234-4abc-8def-0123456789ab";
constexpr std::uint64_t MiB = 1024 * 1024;

// Points VESK_TEST_CA at the test server's certificate for one test. Each test declares it before
// its server and app, so it is destroyed after them and the variable stays set while they run.
struct Vertrauen {
  Vertrauen() { setenv("VESK_TEST_CA", testhilfe::tls_zertifikat().c_str(), 1); }
  ~Vertrauen() { unsetenv("VESK_TEST_CA"); }
};

// A missing file counts as 0, so a case that expects no partial file can compare sizes without a
// branch. Missing and empty look the same here; tests that need the difference also ask
// fs::exists.
std::uint64_t groesse(const fs::path& p) {
  std::error_code egal;
  return fs::exists(p, egal) ? fs::file_size(p) : 0;
}

// Progress comes in steps of 2 MiB plus one final event. 1,000,000 bytes never reach a step and
// give one event; 5 MiB pass 2 and 4 MiB and give three.
TEST(QuelleLaden, FortschrittNachBytezahl) {
  Vertrauen vertrauen;
  enum class Form { Laenge, OhneLaenge, Chunked };
  struct Fall {
    std::uint64_t bytes;
    Form form;
    std::vector<std::uint64_t> zwischen;  // events before the final one, at about these counts
  } faelle[] = {
      {1000000, Form::Laenge, {}},
      {5 * MiB, Form::Laenge, {2 * MiB, 4 * MiB}},
      {5 * MiB, Form::OhneLaenge, {2 * MiB, 4 * MiB}},
      {5 * MiB, Form::Chunked, {2 * MiB, 4 * MiB}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(std::to_string(f.bytes) + " Form " + std::to_string(static_cast<int>(f.form)));
    // A fresh app for each case: a file left by the case before would count as present and no
    // download would run.
    TestApp t;
    TestServer server([&](const Anfrage&, Verbindung& v) {
      const std::string koerper(f.bytes, 'v');
      if (f.form == Form::Chunked) return v.antworten_chunked(koerper, 64 * 1024);
      v.antworten(200, "OK", koerper, {}, f.form == Form::OhneLaenge);
    }, true);
    auto antwort = befehl(t.app, "quelle_laden", {{"mediaId", kId}, {"url", server.adresse() + "/v/Probe.MOV?x=1.2"}});
    // The extension comes from the path alone and in lower case: "/v/Probe.MOV?x=1.2" gives
    // ".mov", and the dot in the query is ignored.
    const fs::path ziel = t.app.daten_ordner / "quellen" / (std::string(kId) + ".mov");
    ASSERT_TRUE(antwort.ok) << antwort.fehler;
    // Comparing the dumped text also fixes the key order, since ojson keeps the order of
    // insertion.
    EXPECT_EQ(als_text(antwort), vesk::ojson({{"media_id", kId}, {"pfad", ziel.string()}, {"groesse", f.bytes}}).dump());
    EXPECT_EQ(groesse(ziel), f.bytes);
    EXPECT_FALSE(fs::exists(t.app.daten_ordner / "quellen" / (std::string(kId) + ".teil")));

    auto ereignisse = t.sender.namens("quelle-fortschritt");
    ASSERT_EQ(ereignisse.size(), f.zwischen.size() + 1);
    for (std::size_t i = 0; i < f.zwischen.size(); ++i) {
      const auto& n = ereignisse[i].nutzlast;
      EXPECT_EQ(n["media_id"], kId);
      // the event comes with the first chunk that reaches the step; chunks are at most 64 KiB
      EXPECT_GE(n["geladen"].get<std::uint64_t>(), f.zwischen[i]);
      EXPECT_LT(n["geladen"].get<std::uint64_t>(), f.zwischen[i] + 64 * 1024);
      // Only a Content-Length tells the total in advance. The other two forms report null until
      // the body has ended.
      if (f.form == Form::Laenge) {
        EXPECT_EQ(n["gesamt"], f.bytes);
      } else {
        EXPECT_TRUE(n["gesamt"].is_null());
      }
    }
    // The final event has a total in all three forms, because by then the received count is the
    // total.
    EXPECT_EQ(ereignisse.back().nutzlast.dump(),
              vesk::ojson({{"media_id", kId}, {"geladen", f.bytes}, {"gesamt", f.bytes}}).dump());
  }
}

TEST(QuelleLaden, FehlerLassenNichtsAnDerStelleUndSperreFrei) {
  Vertrauen vertrauen;
  // Read on the server's side while the test switches it, hence atomic. False plays the failures,
  // true answers any path with 300000 bytes.
  std::atomic<bool> gut{false};
  TestServer server([&](const Anfrage& a, Verbindung& v) {
    if (gut) return v.antworten(200, "OK", std::string(300000, 'g'));
    // The server's own reason phrase is "Weg", yet the expected message says "Not Found": the
    // wording goes by the status code.
    if (a.pfad == "/fehlt.mp4") return v.antworten(404, "Weg", "nicht da");
    if (a.pfad == "/kurz.mp4") {
      v.schreiben("HTTP/1.1 200 OK\r\nContent-Length: 300000\r\nConnection: close\r\n\r\n");
      v.schreiben(std::string(100000, 'k'));
      return;  // connection closes short of the announced length
    }
    if (a.pfad == "/abbruch.mp4") {  // chunked, dropped without the closing chunk
      v.schreiben("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
      // Chunk sizes are hexadecimal on the wire, so "4000" announces 0x4000 = 16384 bytes. The
      // terminating zero chunk is left out, which makes the body incomplete.
      v.schreiben("4000\r\n" + std::string(0x4000, 'a') + "\r\n");
      return;
    }
  }, true);
  TestServer klar([](const Anfrage&, Verbindung& v) { v.antworten(200, "OK", "x"); }, false);
  struct Fall {
    std::string adresse;
    std::string anfang;
    std::uint64_t teil_bytes;  // left in the partial file; 0: no partial file
  } faelle[] = {
      {server.adresse() + "/fehlt.mp4", "Download fehlgeschlagen: HTTP 404 Not Found", 0},
      {server.adresse() + "/kurz.mp4", "Download abgebrochen: ", 100000},
      {server.adresse() + "/abbruch.mp4", "Download abgebrochen: ", 0x4000},
      {klar.adresse() + "/x.mp4", "Download fehlgeschlagen: nur https-Adressen sind erlaubt, nicht „http:“", 0},
      {"file:///etc/hostname", "Download fehlgeschlagen: nur https-Adressen sind erlaubt, nicht „file:“", 0},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.adresse);
    // The round before left this true, and the failing answers would not be played.
    gut = false;
    TestApp t;
    const fs::path quellen = t.app.daten_ordner / "quellen";
    auto antwort = befehl(t.app, "quelle_laden", {{"mediaId", kId}, {"url", f.adresse}});
    ASSERT_FALSE(antwort.ok);
    // Only the start is compared, so what follows "Download abgebrochen: " stays open.
    EXPECT_EQ(antwort.fehler.rfind(f.anfang, 0), 0u) << antwort.fehler;
    EXPECT_FALSE(fs::exists(quellen / (std::string(kId) + ".mp4")));
    EXPECT_EQ(fs::exists(quellen / (std::string(kId) + ".teil")), f.teil_bytes > 0);
    EXPECT_EQ(groesse(quellen / (std::string(kId) + ".teil")), f.teil_bytes);
    // No failing body gets as far as 2 MiB, and the final event belongs to a finished download.
    EXPECT_TRUE(t.sender.namens("quelle-fortschritt").empty());
    // the lock is free and the next attempt starts from the first byte
    gut = true;
    auto nochmal = befehl(t.app, "quelle_laden", {{"mediaId", kId}, {"url", server.adresse() + "/neu.mp4"}});
    ASSERT_TRUE(nochmal.ok) << nochmal.fehler;
    // Had the retry appended to the partial file, the sizes would be 400000 after kurz.mp4 and
    // 316384 after abbruch.mp4.
    EXPECT_EQ(groesse(quellen / (std::string(kId) + ".mp4")), 300000u);
  }
  // The scheme is refused before any connection is made; the retries go to the TLS server and do
  // not count here.
  EXPECT_EQ(klar.verbindungen(), 0);
}

// The handler holds its answer back until the test sets los, so the first download cannot finish
// before the second call has joined it. Lock, condition and flag are declared before the server,
// which refers to them.
TEST(QuelleLaden, ZweiAufrufeEineAnfrage) {
  Vertrauen vertrauen;
  std::mutex m;
  std::condition_variable cv;
  bool los = false;
  TestServer server([&](const Anfrage&, Verbindung& v) {
    std::unique_lock lock(m);
    // The predicate covers spurious wakeups and a flag set before the wait began; the ten seconds
    // keep a failing test from hanging.
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return los; });
    v.antworten(200, "OK", std::string(3 * MiB, 'z'));
  }, true);
  TestApp t;
  const vesk::json args{{"mediaId", kId}, {"url", server.adresse() + "/a.mp4"}};
  // Without launch::async the call could be deferred until get() and the two would run one after
  // the other.
  auto erste = std::async(std::launch::async, [&] { return befehl(t.app, "quelle_laden", args); });
  auto zweite = std::async(std::launch::async, [&] { return befehl(t.app, "quelle_laden", args); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // both calls are under way
  {
    std::lock_guard lock(m);
    los = true;
  }
  cv.notify_all();
  auto a = erste.get(), b = zweite.get();
  ASSERT_TRUE(a.ok && b.ok) << a.fehler << b.fehler;
  EXPECT_EQ(als_text(a), als_text(b));
  EXPECT_EQ(server.anfragen().size(), 1u);
  // one download's events: one at 2 MiB and the final one; the waiting call sent none
  EXPECT_EQ(t.sender.namens("quelle-fortschritt").size(), 2u);
}

TEST(QuelleLaden, LokaleIdOhneNetz) {
  TestApp t;
  const fs::path datei = t.ordner.pfad() / "Mein Video.mov";
  // The temporary stream closes at the end of the statement, so the 6 bytes are on disk before the
  // file is registered.
  std::ofstream(datei) << "lokal!";
  std::vector<vesk::lokal::LokaleDatei> liste;
  auto eintrag = vesk::lokal::aufnehmen(liste, datei.string(), "video", 5);
  // The commands find the entry through this written directory, not through the local list.
  vesk::lokal::schreiben_nach(vesk::lokal::verzeichnis_pfad(t.app), liste);
  const std::string erwartet = vesk::ojson({{"media_id", eintrag.id}, {"pfad", datei.string()}, {"groesse", 6}}).dump();
  for (const char* name : {"quelle_laden", "musik_laden", "quelle_vorhanden"}) {
    SCOPED_TRACE(name);
    // Port 1 on loopback stands for an address that must not be needed: the answer names the
    // user's own file instead of a copy.
    auto antwort = befehl(t.app, name, {{"mediaId", eintrag.id}, {"url", "https://127.0.0.1:1/egal.mp4"}});
    EXPECT_EQ(als_text(antwort), erwartet);
  }
  // One release per call, although all three name the same path.
  EXPECT_EQ(t.freigabe.freigegeben.size(), 3u);
  EXPECT_TRUE(t.sender.alle().empty());
  fs::remove(datei);
  auto weg = befehl(t.app, "quelle_laden", {{"mediaId", eintrag.id}, {"url", "https://127.0.0.1:1/egal.mp4"}});
  EXPECT_EQ(weg.fehler, "Die Datei „Mein Video“ liegt nicht mehr unter " + datei.string());
}

TEST(QuelleLaden, EndungenLeererKoerperUndVorhanden) {
  Vertrauen vertrauen;
  std::atomic<int> bytes{0};
  TestServer server([&](const Anfrage&, Verbindung& v) { v.antworten(200, "OK", std::string(bytes.load(), 'e')); }, true);
  TestApp t;
  const fs::path daten = t.app.daten_ordner;
  const std::string id = kId;
  // "/titel.FLAC#x" loses its fragment and becomes ".flac". Without a usable extension the default
  // depends on the command: .mp4 for quelle_laden, .mp3 for musik_laden.
  struct Fall {
    const char* befehl;
    std::string pfad;
    fs::path ziel;
  } faelle[] = {
      {"quelle_laden", "/video", daten / "quellen" / (id + ".mp4")},
      {"musik_laden", "/titel", daten / "musik" / (id + ".mp3")},
      {"musik_laden", "/titel.FLAC#x", daten / "musik" / (id + ".flac")},
      {"quelle_laden", "/datei.", daten / "quellen" / (id + ".mp4")},       // empty extension: default
      {"quelle_laden", "/falle.teil", daten / "quellen" / (id + ".mp4")},   // never the partial file's name
  };
  bytes = 10;
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.pfad);
    // Three cases share the same .mp4 target; without clearing, the later ones would find it
    // present.
    fs::remove_all(daten);
    auto antwort = befehl(t.app, f.befehl, {{"mediaId", id}, {"url", server.adresse() + f.pfad}});
    ASSERT_TRUE(antwort.ok) << antwort.fehler;
    EXPECT_EQ(groesse(f.ziel), 10u);
  }
  // a 200 with an empty body is put in place, but counts as absent: the next call downloads again
  fs::remove_all(daten);
  bytes = 0;
  const vesk::json args{{"mediaId", id}, {"url", server.adresse() + "/leer.mp4"}};
  EXPECT_EQ(als_text(befehl(t.app, "quelle_laden", args)),
            vesk::ojson({{"media_id", id}, {"pfad", (daten / "quellen" / (id + ".mp4")).string()}, {"groesse", 0}}).dump());
  EXPECT_EQ(als_text(befehl(t.app, "quelle_vorhanden", args)), "null");
  // Taken after the empty download, so the next quelle_laden must raise it by exactly one.
  const auto vorher = server.anfragen().size();
  bytes = 7;
  ASSERT_TRUE(befehl(t.app, "quelle_laden", args).ok);
  EXPECT_EQ(server.anfragen().size(), vorher + 1);
  EXPECT_EQ(als_text(befehl(t.app, "quelle_vorhanden", args)),
            vesk::ojson({{"media_id", id}, {"pfad", (daten / "quellen" / (id + ".mp4")).string()}, {"groesse", 7}}).dump());
  ASSERT_TRUE(befehl(t.app, "quelle_laden", args).ok);  // present: no request
  EXPECT_EQ(server.anfragen().size(), vorher + 1);
  EXPECT_EQ(befehl(t.app, "quelle_vorhanden", {{"mediaId", "zu-kurz"}, {"url", "https://x/y"}}).fehler, "Ungültige media_id");
}

}  // namespace

namespace {

// Runs the refusal through the real program: exit status 1 and one line of JSON on stdout. The XDG
// folders lie in a temporary folder, which keeps the user's own data out of the run.
TEST(QuelleLaden, VeskBefehlLehntHttpOhneVerbindungAb) {
  testhilfe::TempOrdner o;
  TestServer klar([](const Anfrage&, Verbindung& v) { v.antworten(200, "OK", "x"); }, false);
  auto lauf = testhilfe::starten({testhilfe::bin("vesk-befehl"), "quelle_laden",
                                  std::string(R"({"mediaId":")") + kId + R"(","url":")" + klar.adresse() + "/v.mp4\"}"},
                                 {{"XDG_DATA_HOME", (o.pfad() / "d").string()}, {"XDG_CONFIG_HOME", (o.pfad() / "k").string()}});
  EXPECT_EQ(lauf.status, 1);
  EXPECT_EQ(lauf.aus, "{\"fehler\":\"Download fehlgeschlagen: nur https-Adressen sind erlaubt, nicht „http:“\"}\n");
  EXPECT_EQ(klar.verbindungen(), 0);
}

}  // namespace
