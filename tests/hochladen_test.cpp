// Uploads to the loopback TLS server (events, headers, error bodies, refused paths), file sizes,
// and real poster frames made by ffmpeg from the fixture video.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include <opencv2/imgcodecs.hpp>

#include "hilfen/fixturen.hpp"
#include "hilfen/testserver.hpp"
#include "hilfen/umgebung.hpp"
#include "hochladen/hochladen.hpp"
#include "ablage/ablage.hpp"

namespace {

namespace fs = std::filesystem;
using testhilfe::Anfrage;
using testhilfe::TestApp;
using testhilfe::TestServer;
using testhilfe::Verbindung;
using testhilfe::als_text;
using testhilfe::befehl;

// Lets the upload client accept the test server's certificate for as long as the object lives. As
// a destructor does the unset, the variable is gone even when an ASSERT leaves the test early, and
// later tests start without it.
struct Vertrauen {
  Vertrauen() { setenv("VESK_TEST_CA", testhilfe::tls_zertifikat().c_str(), 1); }
  ~Vertrauen() { unsetenv("VESK_TEST_CA"); }
};

std::string muster(std::size_t n) {
  std::string s(n, '\0');
  // The pattern repeats every 26 bytes, and 2097152 leaves a remainder of 18 when divided by 26. A
  // second block that is lost, doubled or sent out of turn therefore changes the letters and not
  // just the length.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// Runs whole uploads and checks the answer, the progress events and the request that arrived. One
// server serves every case, so requests are counted against vorher, while each case gets a fresh
// TestApp with an empty event list.
TEST(DateiHochladen, EreignisseUndAnfrage) {
  Vertrauen vertrauen;
  TestServer server([](const Anfrage&, Verbindung& v) { v.antworten(200, "OK", ""); }, true);
  // The expected events follow from a 2 MiB step: 3 MiB reports 2097152, then 3145728, and the
  // closing event repeats the total. 100 bytes fit into one step and give 100 twice; an empty file
  // has nothing to stream, so only the closing 0 remains.
  struct Fall {
    std::size_t bytes;
    const char* typ;
    const char* schluessel;
    std::vector<std::uint64_t> geladen;  // every event, the final one last
  } faelle[] = {
      {3 * 1024 * 1024, "video/mp4", "clip", {2097152, 3145728, 3145728}},
      {100, "image/jpeg", "poster", {100, 100}},
      {0, "image/jpeg", "poster", {0}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.bytes);
    TestApp t;
    const fs::path datei = vesk::ablage::ablage_ordner(t.app, "clips") / "k.mp4";
    const std::string inhalt = muster(f.bytes);
    std::ofstream(datei, std::ios::binary) << inhalt;
    const auto vorher = server.anfragen().size();
    auto antwort = befehl(t.app, "datei_hochladen", {{"pfad", datei.string()}, {"url", server.adresse() + "/hoch?X-Sig=abc"},
                                                     {"contentType", f.typ}, {"schluessel", f.schluessel}});
    EXPECT_EQ(als_text(antwort), std::to_string(f.bytes));
    auto ereignisse = t.sender.namens("hochladen-fortschritt");
    ASSERT_EQ(ereignisse.size(), f.geladen.size());
    for (std::size_t i = 0; i < ereignisse.size(); ++i) {
      EXPECT_EQ(ereignisse[i].nutzlast.dump(),
                vesk::ojson({{"schluessel", f.schluessel}, {"geladen", f.geladen[i]}, {"gesamt", f.bytes}}).dump());
    }
    auto anfragen = server.anfragen();
    ASSERT_EQ(anfragen.size(), vorher + 1);
    const auto& a = anfragen.back();
    EXPECT_EQ(a.methode, "PUT");
    EXPECT_EQ(a.pfad, "/hoch?X-Sig=abc");
    EXPECT_EQ(a.kopf.at("content-length"), std::to_string(f.bytes));
    EXPECT_EQ(a.kopf.at("content-type"), f.typ);
    // EXPECT_TRUE instead of EXPECT_EQ keeps a mismatch from printing megabytes of pattern.
    EXPECT_TRUE(a.koerper == inhalt);
  }
}

// Two addresses reach the TLS server and test how its error body gets into the message; the other
// cases have to be refused before any request is made. The counts at the end prove that split.
TEST(DateiHochladen, FehlerAntwortenUndAbgelehntePfade) {
  Vertrauen vertrauen;
  std::string xml = "<?xml version=\"1.0\"?><Error><Code>AccessDenied</Code><Message>Zugriff verweigert: ü";
  while (xml.size() < 5000) xml += "<Detail>x</Detail>";
  // These bytes are äöü in ISO-8859-1 and not valid UTF-8. The expected text has them as UTF-8, so
  // the body must be converted by the charset in its Content-Type.
  const std::string latin1 = "Fehler \xe4\xf6\xfc";
  TestServer server([&](const Anfrage& a, Verbindung& v) {
    // The reason "Oops" does not return in the expected error, which names the standard phrase for
    // 500 instead.
    if (a.pfad == "/latin") return v.antworten(500, "Oops", latin1, {{"Content-Type", "text/plain; charset=ISO-8859-1"}});
    v.antworten(403, "Forbidden", xml, {{"Content-Type", "application/xml"}});
  }, true);
  TestServer klar([](const Anfrage&, Verbindung& v) { v.antworten(200, "OK", ""); }, false);
  TestApp t;
  const fs::path clips = vesk::ablage::ablage_ordner(t.app, "clips");
  const fs::path clip = clips / "k.mp4";
  std::ofstream(clip) << "clip";
  const fs::path fremd = vesk::ablage::ablage_ordner(t.app, "quellen") / "q.mp4";
  std::ofstream(fremd) << "quelle";
  // The link lies in clips but leads to quellen, so a check of the unresolved path alone would let
  // it through.
  fs::create_symlink(fremd, clips / "verweis.mp4");

  struct Fall {
    fs::path pfad;
    std::string url;
    std::string fehler;
  } faelle[] = {
      {clip, server.adresse() + "/verboten", ""},  // filled below
      {clip, server.adresse() + "/latin", "Hochladen: HTTP 500 Internal Server Error Fehler äöü"},
      {clip, klar.adresse() + "/x", "Hochladen: nur https-Adressen sind erlaubt, nicht „http:“"},
      {fremd, server.adresse() + "/x", "Hochladen: nur fertige Clips und ihre Poster aus dem Ordner „clips“"},
      {clips / "verweis.mp4", server.adresse() + "/x", "Hochladen: nur fertige Clips und ihre Poster aus dem Ordner „clips“"},
      {clips, server.adresse() + "/x", "Hochladen: nur fertige Clips und ihre Poster aus dem Ordner „clips“"},
      {clips / "fehlt.mp4", server.adresse() + "/x", "Hochladen: nur fertige Clips und ihre Poster aus dem Ordner „clips“"},
      {"/etc/shadow", server.adresse() + "/x", "Hochladen: nur fertige Clips und ihre Poster aus dem Ordner „clips“"},
      {"/gibt/es/nicht", server.adresse() + "/x", "Hochladen: nur fertige Clips und ihre Poster aus dem Ordner „clips“"},
  };
  // The ü is character 83 of xml and so falls inside the cut of 200 characters; the padding to
  // 5000 bytes makes sure there is something to cut off.
  faelle[0].fehler = "Hochladen: HTTP 403 Forbidden " + xml.substr(0, 200 + 1);  // "ü" is two bytes, one character
  const auto vorher = server.anfragen().size();
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.pfad.string() + " " + f.url);
    auto antwort = befehl(t.app, "datei_hochladen", {{"pfad", f.pfad.string()}, {"url", f.url},
                                                     {"contentType", "video/mp4"}, {"schluessel", "clip"}});
    EXPECT_EQ(antwort.fehler, f.fehler);
  }
  EXPECT_EQ(server.anfragen().size(), vorher + 2);
  EXPECT_EQ(klar.verbindungen(), 0);
  // The clip has 4 bytes, so each of the two uploads that got through streamed a single step.
  EXPECT_TRUE(t.sender.namens("hochladen-fortschritt").size() == 2);  // streaming events only, no final one
}

// The signature of a pre-signed address reaches neither the log nor the error text, whatever fails.
TEST(DateiHochladen, SignaturNieImProtokoll) {
  Vertrauen vertrauen;
  TestServer server([](const Anfrage&, Verbindung& v) { v.antworten(403, "Forbidden", "nein"); }, true);
  TestApp t;
  const fs::path clip = vesk::ablage::ablage_ordner(t.app, "clips") / "s.mp4";
  std::ofstream(clip) << "clip";
  const std::string geheim = "X-Amz-Signature=geheim123";
  // Different ways to fail: an error status, a scheme other than https, an https address on port
  // 1, and text that is no valid address.
  const std::string adressen[] = {server.adresse() + "/x?" + geheim, "http://127.0.0.1:1/x?" + geheim,
                                  "https://127.0.0.1:1/x?" + geheim, "kaputt ?" + geheim};
  for (const auto& url : adressen) {
    // Capturing anew for each address ties a leak to the address that caused it.
    testing::internal::CaptureStderr();
    auto antwort = befehl(t.app, "datei_hochladen", {{"pfad", clip.string()}, {"url", url}, {"contentType", "video/mp4"}, {"schluessel", "clip"}});
    const std::string protokoll = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(antwort.fehler.empty()) << url;
    EXPECT_EQ(antwort.fehler.find("geheim123"), std::string::npos) << antwort.fehler;
    EXPECT_EQ(protokoll.find("geheim123"), std::string::npos) << protokoll;
  }
}

TEST(DateiGroesse, NurImDatenordner) {
  TestApp t;
  const fs::path clips = vesk::ablage::ablage_ordner(t.app, "clips");
  const fs::path datei = clips / "d.mp4";
  std::ofstream(datei) << "12345";
  // Lies in the test's temporary folder but outside daten_ordner, and it exists, so a refusal
  // cannot come from a missing file.
  const fs::path aussen = t.ordner.pfad() / "aussen.bin";
  std::ofstream(aussen) << "123";
  fs::create_symlink(datei, clips / "verweis");
  fs::create_symlink(aussen, clips / "nach_aussen");
  const std::string abgelehnt = "Dateigröße: nur Dateien im Datenordner";
  // What counts is where a path ends up after links and .. are resolved. A missing file inside the
  // folder is named in its own message, whereas outside the refusal is the same for every path.
  struct Fall {
    fs::path pfad;
    std::string antwort, fehler;
  } faelle[] = {
      {datei, "5", ""},
      {clips / "verweis", "5", ""},  // a link inside the folder is followed
      {clips / ".." / "clips" / "d.mp4", "5", ""},
      {clips / "fehlt", "", "Dateigröße: „" + (clips / "fehlt").string() + "“ gibt es nicht"},
      {aussen, "", abgelehnt},
      {clips / "nach_aussen", "", abgelehnt},
      {clips / ".." / ".." / ".." / "aussen.bin", "", abgelehnt},
      {"/etc/passwd", "", abgelehnt},
      {"/proc/self/environ", "", abgelehnt},
  };
  for (const auto& f : faelle) {
    auto a = befehl(t.app, "datei_groesse", {{"pfad", f.pfad.string()}});
    EXPECT_EQ(a.fehler, f.fehler) << f.pfad;
    if (f.fehler.empty()) {
      EXPECT_EQ(als_text(a), f.antwort) << f.pfad;
    }
  }
}

// All trailing .mp4 endings go, in small letters only, and .jpg is appended to the rest. The time
// is a tenth of the duration, 12.35 giving 1.235; negative, NaN and infinite durations give 0.
TEST(Poster, PfadUndZeit) {
  EXPECT_EQ(vesk::hochladen::poster_pfad("/c/x.mp4"), "/c/x.jpg");
  EXPECT_EQ(vesk::hochladen::poster_pfad("/c/x.mp4.mp4"), "/c/x.jpg");
  EXPECT_EQ(vesk::hochladen::poster_pfad("/c/x.MP4"), "/c/x.MP4.jpg");
  EXPECT_EQ(vesk::hochladen::poster_pfad("/c/x"), "/c/x.jpg");
  struct Fall {
    double dauer, zeit;
  } faelle[] = {{20, 2}, {12.35, 1.235}, {-5, 0}, {0, 0}, {NAN, 0}, {INFINITY, 0}, {-INFINITY, 0}};
  for (const auto& f : faelle) EXPECT_DOUBLE_EQ(vesk::hochladen::poster_zeit(f.dauer), f.zeit) << f.dauer;
}

TEST(Poster, EchtesBildHoechstens1280) {
  TestApp t;
  const fs::path clips = vesk::ablage::ablage_ordner(t.app, "clips");
  // breite and hoehe are the expected poster size: 1600x900 shrinks by 0.8 to 1280x720, the
  // proportions kept. The width also goes into the file name, giving each case its own clip and
  // poster.
  struct Fall {
    testhilfe::FigurenVideo video;
    int breite, hoehe;
  } faelle[] = {
      {{}, 320, 180},                                                  // a smaller frame is not enlarged
      {{.breite = 1600, .hoehe = 900, .sekunden = 1.0, .ton = false}, 1280, 720},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.breite);
    const fs::path clip = clips / ("abc" + std::to_string(f.breite) + ".mp4");
    fs::copy_file(testhilfe::figuren_video(f.video), clip, fs::copy_options::overwrite_existing);
    auto antwort = befehl(t.app, "poster_erzeugen", {{"clipPfad", clip.string()}, {"dauer", 2.0}});
    const fs::path poster = clips / ("abc" + std::to_string(f.breite) + ".jpg");
    ASSERT_EQ(als_text(antwort), "\"" + poster.string() + "\"") << antwort.fehler;
    cv::Mat bild = cv::imread(poster.string());
    ASSERT_FALSE(bild.empty());
    EXPECT_EQ(bild.cols, f.breite);
    EXPECT_EQ(bild.rows, f.hoehe);
  }
}

// A link planted at the poster's path must not steer the write to its target. The victim file
// therefore has to keep its text, and v.jpg has to end up as a regular image.
TEST(Poster, ErsetztEinenVerweisStattDurchIhnZuSchreiben) {
  TestApp t;
  const fs::path clips = vesk::ablage::ablage_ordner(t.app, "clips");
  const fs::path clip = clips / "v.mp4";
  fs::copy_file(testhilfe::figuren_video(), clip);
  const fs::path opfer = t.ordner.pfad() / "opfer.txt";
  std::ofstream(opfer) << "unberührt";
  fs::create_symlink(opfer, clips / "v.jpg");
  auto a = befehl(t.app, "poster_erzeugen", {{"clipPfad", clip.string()}, {"dauer", 1.0}});
  ASSERT_TRUE(a.ok) << a.fehler;
  std::ifstream ein(opfer);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ein), {}), "unberührt");
  EXPECT_FALSE(fs::is_symlink(clips / "v.jpg"));
  EXPECT_FALSE(cv::imread((clips / "v.jpg").string()).empty());
  // Nothing but clip and poster is left in the folder.
  int dateien = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(clips)) ++dateien;
  EXPECT_EQ(dateien, 2);
}

// The refused paths share one message; kaputt.mp4 has the right place and name and fails only
// because it holds no video, hence the other text. ffmpeg would take the concat: prefix as a
// protocol, so it has to be refused as a path.
TEST(Poster, NurMp4ImClipOrdner) {
  TestApp t;
  const fs::path clips = vesk::ablage::ablage_ordner(t.app, "clips");
  const fs::path quelle = vesk::ablage::ablage_ordner(t.app, "quellen") / "q.mp4";
  fs::copy_file(testhilfe::figuren_video(), quelle);
  std::ofstream(clips / "notiz.txt") << "x";
  std::ofstream(clips / "kaputt.mp4") << "kein video";
  const std::string abgelehnt = "Poster: nur für fertige Clips (.mp4 im Ordner „clips“)";
  struct Fall {
    std::string pfad, fehler;
  } faelle[] = {
      {quelle.string(), abgelehnt},
      {(clips / "notiz.txt").string(), abgelehnt},
      {(clips / "fehlt.mp4").string(), abgelehnt},
      {"concat:" + (clips / "kaputt.mp4").string(), abgelehnt},
      {(clips / "kaputt.mp4").string(), "Poster konnte nicht erzeugt werden"},
  };
  for (const auto& f : faelle)
    EXPECT_EQ(befehl(t.app, "poster_erzeugen", {{"clipPfad", f.pfad}, {"dauer", 1.0}}).fehler, f.fehler) << f.pfad;
  EXPECT_FALSE(fs::exists(clips / "notiz.jpg"));
  EXPECT_FALSE(fs::exists(clips / "kaputt.jpg"));
  for (const auto& e : fs::directory_iterator(clips))
    EXPECT_EQ(e.path().filename().string().find(".teil"), std::string::npos) << e.path();
}

}  // namespace
