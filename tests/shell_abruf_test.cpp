// The page's fetch: the scope is checked before any connection and again at every redirect.
#include <gtest/gtest.h>

#include "hilfen/fehler.hpp"
#include "hilfen/testserver.hpp"
#include "lib/fehler.hpp"
#include "shell/abruf.hpp"

namespace {

using testhilfe::fehler_von;
using testhilfe::KEIN_FEHLER;
using namespace vesk::shell;

// Allows every path on one port of 127.0.0.1. The check captures `this` and reads `muster` on each
// call, so the object has to stay where it is for as long as `rueck` is in use.
struct Bereich {
  std::vector<HttpMuster> muster;
  AbrufRueckmeldung rueck;
  explicit Bereich(std::uint16_t port) {
    muster = {muster_lesen("https://127.0.0.1:" + std::to_string(port) + "/**")};
    rueck.pruefen = [this](const UrlTeile& url) { seiten_adresse_pruefen(muster, url); };
  }
};


TEST(Abruf, BereichVorJederVerbindung) {
  ::setenv("VESK_TEST_CA", testhilfe::tls_zertifikat().c_str(), 1);
  // Must never be reached: its connection count is the proof at the end. It is declared first
  // because the handler of `eigen` refers to it.
  testhilfe::TestServer fremd([](const testhilfe::Anfrage&, testhilfe::Verbindung& v) { v.antworten(200, "OK", "fremd"); }, true);
  // Echoes method, path, body and one header, so the final answer shows what survived a redirect.
  // The server hands over header names in lower case.
  testhilfe::TestServer eigen([&](const testhilfe::Anfrage& a, testhilfe::Verbindung& v) {
    if (a.pfad == "/weiter") return v.antworten(302, "Found", "", {{"Location", fremd.adresse() + "/x?sig=geheim"}});
    if (a.pfad == "/innen") return v.antworten(307, "Temporary Redirect", "", {{"Location", "/ziel"}});
    v.antworten(200, "OK", a.methode + " " + a.pfad + " " + a.koerper + " " + (a.kopf.count("x-test") ? a.kopf.at("x-test") : ""),
                {{"X-Antwort", "ja"}});
  }, true);
  Bereich bereich(eigen.port());

  AbrufAnfrage a;
  a.url = eigen.adresse() + "/innen";
  a.methode = "POST";
  a.koerper = "inhalt";
  a.kopf = {{"X-Test", "1"}};
  auto antwort = abrufen(a, bereich.rueck);
  EXPECT_EQ(antwort.status, 200);
  EXPECT_EQ(antwort.status_text, "OK");
  EXPECT_EQ(antwort.koerper, "POST /ziel inhalt 1");  // 307 keeps method and body
  EXPECT_EQ(antwort.url, eigen.adresse() + "/ziel");
  bool gefunden = false;
  // Sent as X-Antwort and found as x-antwort: the fetch returns header names in lower case.
  for (const auto& [n, w] : antwort.kopf) gefunden |= n == "x-antwort" && w == "ja";
  EXPECT_TRUE(gefunden);

  // Outside the scope from the start, so the refusal comes without any redirect.
  a.url = fremd.adresse() + "/a";
  EXPECT_EQ(fehler_von([&] { abrufen(a, bereich.rueck); }),
            "HTTP-Anfrage: Adresse nicht im erlaubten Bereich: " + fremd.adresse() + "/a");
  a.url = eigen.adresse() + "/weiter";
  a.methode = "GET";
  // The redirect target is refused; its query (a pre-signed secret) is not in the text.
  EXPECT_EQ(fehler_von([&] { abrufen(a, bereich.rueck); }),
            "HTTP-Anfrage: Adresse nicht im erlaubten Bereich: " + fremd.adresse() + "/x");
  // The right host and port do not help without https, and the message names the scheme, not the
  // scope.
  a.url = "http://127.0.0.1:" + std::to_string(eigen.port()) + "/a";
  EXPECT_EQ(fehler_von([&] { abrufen(a, bereich.rueck); }), "HTTP-Anfrage: nur https ist erlaubt: " + a.url);
  // Forms a hand-written parser reads apart from libcurl: none of them may reach the other server.
  const std::string innen = "https://127.0.0.1:" + std::to_string(eigen.port());
  const std::string aussen = "127.0.0.1:" + std::to_string(fremd.port());
  // In the first form everything before the @ is user name and password, so the real host is the
  // other server although the text starts like an allowed address. The others put a backslash, its
  // encoded form or a tab before the @. Only a failure is required, not a certain text.
  for (const std::string& url : {innen + "@" + aussen + "/", innen + "\\@" + aussen + "/x", innen + "%5c@" + aussen + "/x",
                                 innen + "\t@" + aussen + "/x"}) {
    a.url = url;
    EXPECT_NE(fehler_von([&] { abrufen(a, bereich.rueck); }), KEIN_FEHLER) << url;
  }
  // Covers all requests above, including the redirect: refusing after connecting would not be
  // enough.
  EXPECT_EQ(fremd.verbindungen(), 0);
  ::unsetenv("VESK_TEST_CA");
}

TEST(Abruf, AbbruchUndNetzfehler) {
  // Without `pruefen` no scope applies, so the request gets as far as the connection.
  AbrufRueckmeldung r;
  AbrufAnfrage a;
  a.url = "https://127.0.0.1:1/";
  a.verbinden_s = 2;
  // A refused connection reads as German words with curl's text behind them.
  EXPECT_EQ(fehler_von([&] { abrufen(a, r); }),
            "HTTP-Anfrage: Server nicht erreichbar — Internetverbindung prüfen und später erneut versuchen "
            "(Couldn't connect to server)");
  // Set before the fetch starts, and handed over as a pointer, so it has to outlive the call.
  std::atomic<bool> ab{true};
  r.abgebrochen = &ab;
  ::setenv("VESK_TEST_CA", testhilfe::tls_zertifikat().c_str(), 1);
  // This server would answer with 200, so the error can only come from the flag.
  testhilfe::TestServer s([](const testhilfe::Anfrage&, testhilfe::Verbindung& v) { v.antworten(200, "OK", "x"); }, true);
  a.url = s.adresse() + "/";
  EXPECT_EQ(fehler_von([&] { abrufen(a, r); }), "HTTP-Anfrage: abgebrochen");
  ::unsetenv("VESK_TEST_CA");
}

}  // namespace
