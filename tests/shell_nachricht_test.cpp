// The bridge's wire format: the message reader takes outside input, so it is fed broken and
// hostile texts; the answer scripts must stay one valid expression whatever the value holds.
#include <gtest/gtest.h>

#include <random>

#include "shell/bytes_ablage.hpp"
#include "shell/nachricht.hpp"

namespace {

using namespace vesk::shell;

TEST(Nachricht, Lesen) {
  auto n = nachricht_lesen(R"({"id":3,"cmd":"app_info","args":{"a":1}})");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->id, 3);
  EXPECT_EQ(n->befehl, "app_info");
  EXPECT_EQ(n->args.dump(), R"({"a":1})");
  EXPECT_EQ(nachricht_lesen(R"({"id":4,"cmd":"x"})")->args.dump(), "{}");
  EXPECT_EQ(nachricht_lesen(R"({"id":4,"cmd":"x","args":[1]})")->args.dump(), "[1]");
  for (const char* schlecht : {"", "null", "[]", "{", R"({"cmd":"x"})", R"({"id":"1","cmd":"x"})",
                               R"({"id":1.5,"cmd":"x"})", R"({"id":1,"cmd":5})", R"({"id":1})", "\xff\xfe"}) {
    EXPECT_FALSE(nachricht_lesen(schlecht)) << schlecht;
  }
}

TEST(Nachricht, ZufallsTexteWerfenNie) {
  std::mt19937 zufall(7);
  const std::string basis = R"({"id":12,"cmd":"quelle_laden","args":{"mediaId":"ä","url":"https://x"}})";
  for (int i = 0; i < 5000; ++i) {
    std::string t = basis;
    for (int k = 0; k < 1 + i % 4; ++k) t[zufall() % t.size()] = static_cast<char>(zufall() % 256);
    EXPECT_NO_THROW(nachricht_lesen(t));
  }
}

TEST(Nachricht, SkripteBleibenEinAusdruck) {
  EXPECT_EQ(antwort_skript(5, {{"b", 1}, {"a", "x"}}), R"(window.__VESK_INTERN__.antwort(5,true,{"b":1,"a":"x"}))");
  EXPECT_EQ(fehler_skript(6, "Datei \"a\"</script>\n"),
            R"(window.__VESK_INTERN__.antwort(6,false,"Datei \"a\"</script>\n"))");
  EXPECT_EQ(bytes_skript(7, "00ff"), R"(window.__VESK_INTERN__.antwort(7,true,null,"00ff"))");
  EXPECT_EQ(ereignis_skript("ueber-zeigen", nullptr), R"(window.__VESK_INTERN__.ereignis("ueber-zeigen",null))");
  // Line separators end a statement in old parsers; invalid UTF-8 must not break the dump.
  EXPECT_EQ(js_wert("a\xE2\x80\xA8" "b\xE2\x80\xA9"), R"("a\u2028b\u2029")");
  EXPECT_EQ(js_wert("x\xff"), "\"x\xEF\xBF\xBD\"");
}

// Bytes answers wait under a random mark that can be fetched exactly once.
TEST(BytesAblage, EinmalAbholbar) {
  BytesAblage ablage(3, 100);
  const auto a = ablage.ablegen({1, 2, 3});
  const auto b = ablage.ablegen({});
  ASSERT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_EQ(BytesAblage::marke_aus_pfad("/__antwort/" + a), a);
  EXPECT_FALSE(ablage.abholen(a + "0"));
  EXPECT_EQ(ablage.abholen(a), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(ablage.abholen(a));  // used
  EXPECT_EQ(ablage.abholen(b), std::vector<std::uint8_t>{});
  // Beyond the count or the size the oldest answer goes; the newest always stays.
  const auto c = ablage.ablegen(std::vector<std::uint8_t>(60));
  const auto d = ablage.ablegen(std::vector<std::uint8_t>(60));
  EXPECT_FALSE(ablage.abholen(c));
  EXPECT_EQ(ablage.abholen(d)->size(), 60u);
  const auto gross = ablage.ablegen(std::vector<std::uint8_t>(500));
  EXPECT_EQ(ablage.abholen(gross)->size(), 500u);
  for (const char* pfad : {"/__antwort/", "/__antwort/0123456789ABCDEF0123456789abcdef", "/index.html",
                           "/__antwort/0123456789abcdef0123456789abcde", "/x/__antwort/0123456789abcdef0123456789abcdef"})
    EXPECT_FALSE(BytesAblage::marke_aus_pfad(pfad)) << pfad;
}

}  // namespace
