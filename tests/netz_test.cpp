// The shared HTTP client against the loopback TLS server: heads, bodies in every form, refused
// schemes, redirects, broken bodies, trust only through VESK_TEST_CA, and the streamed PUT.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "hilfen/testserver.hpp"
#include "netz/netz.hpp"

namespace {

using testhilfe::Anfrage;
using testhilfe::TestServer;
using testhilfe::Verbindung;
namespace netz = vesk::netz;

// Holds VESK_TEST_CA for one scope. The destructor also runs when an ASSERT leaves the test early,
// so the setting does not leak into a later test; it removes the variable and does not bring back
// an earlier value.
struct Vertrauen {
  Vertrauen() { setenv("VESK_TEST_CA", testhilfe::tls_zertifikat().c_str(), 1); }
  ~Vertrauen() { unsetenv("VESK_TEST_CA"); }
};

struct Geholt {
  netz::Kopf kopf;
  std::vector<netz::Kopf> koepfe;
  std::string koerper;
};

// Collects what netz::holen hands to its callbacks. koerper_lesen becomes the head callback's
// answer, so false declines the body. An exception leaves before g is returned, so a test that
// needs the bytes received until then calls netz::holen itself.
Geholt holen(const std::string& adresse, bool koerper_lesen = true) {
  Geholt g;
  g.kopf = netz::holen(
      adresse, [&](const netz::Kopf& k) { g.koepfe.push_back(k); return koerper_lesen; },
      [&](std::string_view s) { g.koerper += s; });
  return g;
}

void bedienen(const Anfrage& a, Verbindung& v) {
  const std::string koerper(100000, 'x');
  if (a.pfad == "/laenge") return v.antworten(200, "OK", koerper, {{"Content-Type", "video/mp4"}});
  if (a.pfad == "/ohne-laenge") return v.antworten(200, "OK", koerper, {}, true);
  if (a.pfad == "/chunked") return v.antworten_chunked(koerper, 4096);
  if (a.pfad == "/leer") return v.antworten(200, "OK", "");
  if (a.pfad == "/fehlt") return v.antworten(404, "Nicht da", "nichts hier");
  if (a.pfad == "/eigen") return v.antworten(599, "Eigenes Ding", "");
  if (a.pfad == "/weiter") return v.antworten(302, "Found", "", {{"Location", "/laenge"}});
  if (a.pfad == "/nach-http") return v.antworten(302, "Found", "", {{"Location", "http://127.0.0.1:9/x"}});
  // The head promises 5000 bytes but 1000 follow, so the client comes up 4000 bytes short.
  if (a.pfad == "/kurz") {
    v.schreiben("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\n");
    return void(v.schreiben(std::string(1000, 'k')));
  }
  v.antworten(500, "?", "");
}

TEST(Netz, KoepfeUndKoerper) {
  Vertrauen vertrauen;
  TestServer server(bedienen, true);
  struct Fall {
    std::string pfad;
    long status;
    std::string grund;
    // nullopt means that the head named no length and is distinct from 0: /chunked expects nullopt
    // with 100000 bytes received, /leer expects 0 with none.
    std::optional<std::uint64_t> laenge;
    std::size_t koerper;
  } faelle[] = {
      {"/laenge", 200, "OK", 100000, 100000},
      {"/ohne-laenge", 200, "OK", std::nullopt, 100000},
      {"/chunked", 200, "OK", std::nullopt, 100000},
      {"/leer", 200, "OK", 0, 0},
      {"/weiter", 200, "OK", 100000, 100000},  // redirect followed, only the final head is handed out
      {"/eigen", 599, "Eigenes Ding", 0, 0},   // no standard phrase: the server's own
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.pfad);
    auto g = holen(server.adresse() + f.pfad);
    // The head callback must run exactly once. For /weiter the server sends two heads, 302 and
    // then 200, and koepfe may hold just the second.
    ASSERT_EQ(g.koepfe.size(), 1u);
    EXPECT_EQ(g.kopf.status, f.status);
    EXPECT_EQ(g.kopf.grund, f.grund);
    EXPECT_EQ(g.kopf.laenge, f.laenge);
    EXPECT_EQ(g.koerper.size(), f.koerper);
  }
  EXPECT_EQ(holen(server.adresse() + "/laenge").kopf.inhaltstyp, "video/mp4");
}

TEST(Netz, StatusFehlerOhneKoerper) {
  Vertrauen vertrauen;
  TestServer server(bedienen, true);
  // With false the fetch must still end without an exception, and g.koerper stays empty although
  // the server sent a text.
  auto g = holen(server.adresse() + "/fehlt", false);
  EXPECT_EQ(g.kopf.status_text(), "404 Not Found");  // the standard phrase, not the server's
  EXPECT_FALSE(g.kopf.erfolg());
  EXPECT_EQ(g.koerper, "");
}

TEST(Netz, NurHttpsVorJederVerbindung) {
  Vertrauen vertrauen;
  TestServer klar(bedienen, false);
  struct Fall {
    std::string adresse;
    std::string text;
  } faelle[] = {
      {klar.adresse() + "/laenge", "nur https-Adressen sind erlaubt, nicht „http:“"},
      {"file:///etc/passwd", "nur https-Adressen sind erlaubt, nicht „file:“"},
      {"ftp://127.0.0.1/x", "nur https-Adressen sind erlaubt, nicht „ftp:“"},
      {"kein schema", "Adresse ungültig: "},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.adresse);
    try {
      holen(f.adresse);
      ADD_FAILURE() << "keine Ausnahme";
    } catch (const netz::Transportfehler& e) {
      // rfind with start 0 matches only at the beginning, so this is a prefix test: "Adresse
      // ungültig: " may be followed by details that the test leaves open.
      EXPECT_EQ(std::string(e.what()).rfind(f.text, 0), 0u) << e.what();
      EXPECT_FALSE(e.kopf_erhalten);
    }
    netz::Hochladen auftrag{f.adresse, "text/plain", 0, [](char*, std::size_t) -> std::size_t { return 0; }, {}};
    EXPECT_THROW(netz::senden(auftrag), netz::Transportfehler);
  }
  // Only the first row points at this server. Zero connections after both holen and senden show
  // that the scheme is refused before connecting, not after a failed handshake.
  EXPECT_EQ(klar.verbindungen(), 0);
}

TEST(Netz, UmleitungNurNachHttps) {
  Vertrauen vertrauen;
  TestServer server(bedienen, true);
  try {
    holen(server.adresse() + "/nach-http");
    ADD_FAILURE() << "keine Ausnahme";
  } catch (const netz::Transportfehler& e) {
    // The 302 itself did arrive, yet kopf_erhalten stays false: the head of a redirect does not
    // count. The message must not reveal the redirect target either.
    EXPECT_FALSE(e.kopf_erhalten) << e.what();
    EXPECT_EQ(std::string(e.what()).find("127.0.0.1:9"), std::string::npos) << e.what();
  }
}

TEST(Netz, KurzerKoerperIstAbbruch) {
  Vertrauen vertrauen;
  TestServer server(bedienen, true);
  std::string koerper;
  try {
    netz::holen(server.adresse() + "/kurz", [](const netz::Kopf&) { return true; },
                [&](std::string_view s) { koerper += s; });
    ADD_FAILURE() << "keine Ausnahme";
  } catch (const netz::Transportfehler& e) {
    EXPECT_TRUE(e.kopf_erhalten) << e.what();
  }
  // These 1000 bytes were delivered before the exception came. A caller that writes while
  // receiving must therefore treat its result as incomplete when holen throws.
  EXPECT_EQ(koerper.size(), 1000u);
}

TEST(Netz, FremdesZertifikatOhneTesteinstellung) {
  // A value inherited from the environment could make the test certificate trusted, so it is
  // removed first.
  unsetenv("VESK_TEST_CA");
  TestServer server(bedienen, true);
  try {
    holen(server.adresse() + "/laenge");
    ADD_FAILURE() << "keine Ausnahme";
  } catch (const netz::Transportfehler& e) {
    EXPECT_FALSE(e.kopf_erhalten);
    EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
  }
}

TEST(Netz, RueckruffehlerKommtUnveraendert) {
  Vertrauen vertrauen;
  TestServer server(bedienen, true);
  // The logic_error must arrive as itself and not wrapped in Transportfehler, so a caller can tell
  // its own failure from a broken connection.
  EXPECT_THROW(netz::holen(server.adresse() + "/laenge", [](const netz::Kopf&) { return true; },
                           [](std::string_view) { throw std::logic_error("platte voll"); }),
               std::logic_error);
}

TEST(Netz, PutMitLaengeTypUndFortschritt) {
  Vertrauen vertrauen;
  TestServer server([](const Anfrage& a, Verbindung& v) {
    if (a.pfad == "/verboten") return v.antworten(403, "Forbidden", "<Error>nein</Error>");
    v.antworten(200, "OK", "");
  }, true);
  const std::string daten(2500, 'd');
  // The second pass declares a length of 0, which has to reach the server as a Content-Length
  // header and must cause no progress report.
  for (std::uint64_t laenge : {std::uint64_t{2500}, std::uint64_t{0}}) {
    std::size_t pos = 0;
    std::vector<std::uint64_t> stand;
    netz::Hochladen auftrag{server.adresse() + "/ziel?sig=geheim", "video/mp4", laenge,
                            [&](char* p, std::size_t n) {
                              // Serves at most n bytes from where the last call stopped; once pos
                              // reaches 2500, k is 0.
                              const std::size_t k = std::min(n, daten.size() - pos);
                              std::memcpy(p, daten.data() + pos, k);
                              pos += k;
                              return k;
                            },
                            [&](std::uint64_t g) { stand.push_back(g); }, 1000};
    auto antwort = netz::senden(auftrag);
    EXPECT_EQ(antwort.kopf.status, 200);
    if (laenge == 2500) {
      // The 1000 at the end of the order is the reporting step: reports come at 1000 and 2000, and
      // the remaining 500 bytes still give a last one at 2500.
      EXPECT_EQ(stand, (std::vector<std::uint64_t>{1000, 2000, 2500}));
    } else {
      EXPECT_TRUE(stand.empty());
    }
  }
  auto anfragen = server.anfragen();
  ASSERT_EQ(anfragen.size(), 2u);
  EXPECT_EQ(anfragen[0].methode, "PUT");
  EXPECT_EQ(anfragen[0].pfad, "/ziel?sig=geheim");
  EXPECT_EQ(anfragen[0].kopf["content-type"], "video/mp4");
  EXPECT_EQ(anfragen[0].kopf["content-length"], "2500");
  EXPECT_EQ(anfragen[0].kopf.count("expect"), 0u);
  EXPECT_EQ(anfragen[0].koerper, daten);
  EXPECT_EQ(anfragen[1].kopf["content-length"], "0");

  netz::Hochladen verboten{server.adresse() + "/verboten", "image/jpeg", 3,
                           [](char* p, std::size_t) { std::memcpy(p, "abc", 3); return std::size_t{3}; }, {}};
  // An HTTP error is no exception here: senden returns the head together with the server's reply,
  // so the caller can read the reason from the body.
  auto antwort = netz::senden(verboten);
  EXPECT_EQ(antwort.kopf.status_text(), "403 Forbidden");
  EXPECT_EQ(antwort.koerper, "<Error>nein</Error>");
}

}  // namespace
