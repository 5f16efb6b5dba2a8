// The HTTP scope of the page's fetch: one table of cases (shared with the page's own matcher)
// and the pattern reader.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "lib/fehler.hpp"
#include "shell/http_bereich.hpp"

namespace {

using namespace vesk::shell;

TEST(HttpBereich, GemeinsameFalltabelle) {
  std::ifstream ein(std::string(VESK_QUELLBAUM) + "/tests/daten/http_bereich_faelle.json");
  ASSERT_TRUE(ein);
  auto tabelle = nlohmann::json::parse(ein);
  std::vector<HttpMuster> bereich;
  for (const auto& m : tabelle["muster"]) bereich.push_back(muster_lesen(m.get<std::string>()));
  // Guards against a table that was emptied by mistake, with which the loop would pass without
  // checking anything.
  ASSERT_GT(tabelle["faelle"].size(), 20u);
  for (const auto& f : tabelle["faelle"]) {
    EXPECT_EQ(im_http_bereich(bereich, f["url"].get<std::string>()), f["erlaubt"].get<bool>()) << f["url"];
  }
}

// In order: no scheme, no path, a bare wildcard as host, a wildcard inside the host, a foreign
// scheme, a port above 65535, an empty host.
TEST(HttpBereich, UngueltigeMuster) {
  for (const char* m : {"tarvelo.de/**", "https://tarvelo.de", "https://*/**", "https://a.*.de/**",
                        "ftp://tarvelo.de/**", "https://tarvelo.de:99999/**", "https:///**"}) {
    EXPECT_THROW(muster_lesen(m), vesk::Fehler) << m;
  }
}

TEST(HttpBereich, UmgebungErsetztHosts) {
  ::setenv("VESK_PLATTFORM_HOST", "127.0.0.1:4443", 1);
  // The variable is read while the list is built. It is unset again before the checks, so the list
  // must carry the replaced host itself, port included: 4443 matches, 4444 does not.
  auto bereich = http_bereich();
  ::unsetenv("VESK_PLATTFORM_HOST");
  ASSERT_EQ(bereich.size(), 5u);
  EXPECT_TRUE(im_http_bereich(bereich, "https://127.0.0.1:4443/api"));
  EXPECT_FALSE(im_http_bereich(bereich, "https://127.0.0.1:4444/api"));
}

}  // namespace
