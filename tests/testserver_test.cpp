// The loopback test server itself: plain and TLS, recorded requests, bodies in every form.
#include <gtest/gtest.h>

#include "hilfen/prozess.hpp"
#include "hilfen/testserver.hpp"

namespace {

TEST(TestServer, KlarUndTls) {
  for (bool tls : {false, true}) {
    // The handler echoes method and body, so one answer proves that both arrived; /chunked replies
    // in pieces of 3 bytes instead.
    testhilfe::TestServer server([](const testhilfe::Anfrage& a, testhilfe::Verbindung& v) {
      if (a.pfad == "/chunked") return v.antworten_chunked("hallo welt", 3);
      v.antworten(200, "OK", a.methode + " " + a.koerper);
    }, tls);
    std::vector<std::string> curl{"curl", "-sS", "--max-time", "10"};
    // Over TLS curl checks the server against the test certificate, so it must be told to accept
    // it.
    if (tls) curl.insert(curl.end(), {"--cacert", testhilfe::tls_zertifikat()});
    auto put = curl;
    // Uploading from standard input leaves the length unknown in advance, so the body goes out
    // without a Content-Length.
    put.insert(put.end(), {"-T", "-", server.adresse() + "/ziel"});
    auto lauf = testhilfe::starten(put, {}, "inhalt");
    EXPECT_EQ(lauf.aus, "PUT inhalt") << lauf.err;
    auto get = curl;
    get.push_back(server.adresse() + "/chunked");
    EXPECT_EQ(testhilfe::starten(get).aus, "hallo welt");
    auto anfragen = server.anfragen();
    ASSERT_EQ(anfragen.size(), 2u);
    EXPECT_EQ(anfragen[0].methode, "PUT");
    EXPECT_EQ(anfragen[0].pfad, "/ziel");
  }
}

}  // namespace
