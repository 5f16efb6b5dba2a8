/*
 * Checks the native command table and its dispatcher: names are unique and match the page's list,
 * unknown names are refused, and bad arguments give exact error texts. The table tests need no
 * app. The others each build their own TestApp and go through vesk::ausfuehren or the helper
 * befehl, whose result als_text turns into one comparable string.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hilfen/umgebung.hpp"
#include "befehle/befehle.hpp"

namespace {

using testhilfe::als_text;
using testhilfe::befehl;
using vesk::json;

TEST(Befehle, NamenSindEindeutig) {
  std::set<std::string_view> namen;
  // insert reports false for a name already in the set, so the failure message shows the repeated
  // one.
  for (const auto& b : vesk::befehls_tabelle()) EXPECT_TRUE(namen.insert(b.name).second) << b.name;
}

// The page's closed list of command names (`BEFEHLE` in web/src/befehle.ts) is the native table's,
// in the same order: a command added, renamed or dropped on one side only fails here.
TEST(Befehle, SeitenListeGleichDerTabelle) {
  std::ifstream datei(VESK_QUELLBAUM "/web/src/befehle.ts");
  ASSERT_TRUE(datei) << "web/src/befehle.ts nicht lesbar";
  std::stringstream inhalt;
  inhalt << datei.rdbuf();
  const std::string text = inhalt.str();
  // The search is purely textual, so reformatting the declaration on the page side breaks it. If
  // the start is missing, the second find begins at npos and yields npos too; both asserts must
  // pass before substr, which would throw on npos.
  const auto anfang = text.find("BEFEHLE = [");
  const auto ende = text.find("] as const", anfang);
  ASSERT_NE(anfang, std::string::npos);
  ASSERT_NE(ende, std::string::npos);
  const std::string liste = text.substr(anfang, ende - anfang);
  std::vector<std::string> seite;
  // Captures whatever stands between double quotes; names in single quotes would not be found.
  const std::regex name(R"re("([^"]*)")re");
  for (auto it = std::sregex_iterator(liste.begin(), liste.end(), name); it != std::sregex_iterator(); ++it)
    seite.push_back((*it)[1]);

  std::vector<std::string> tabelle;
  for (const auto& b : vesk::befehls_tabelle()) tabelle.emplace_back(b.name);

  // The sets name the entry missing on either side. The vector comparison at the end adds what
  // sets hide: order and repeated names.
  const std::set<std::string> auf_seite(seite.begin(), seite.end());
  const std::set<std::string> in_tabelle(tabelle.begin(), tabelle.end());
  for (const auto& n : tabelle) EXPECT_TRUE(auf_seite.count(n)) << n << " fehlt in web/src/befehle.ts";
  for (const auto& n : seite) EXPECT_TRUE(in_tabelle.count(n)) << n << " fehlt in der nativen Tabelle";
  EXPECT_EQ(seite, tabelle) << "Reihenfolge";
}

TEST(Befehle, UnbekannteNamenLaufenNicht) {
  testhilfe::TestApp t;
  // Near misses of app_info in case, trailing space and hyphen, plus the empty name: lookup is
  // exact, with no trimming or folding.
  for (const char* name : {"App_info", "app_info ", "", "app-info"}) {
    bool gerufen = false;
    EXPECT_FALSE(vesk::ausfuehren(t.app, name, json::object(), [&](vesk::Antwort) { gerufen = true; })) << name;
    EXPECT_FALSE(gerufen);
  }
}

TEST(Befehle, ArgumentFehlerDerShell) {
  testhilfe::TestApp t;
  // Surplus keys do not disturb app_info. A null url is present but of the wrong type, while an
  // array counts as having no url key at all.
  struct Fall {
    const char* befehl;
    json argumente;
    const char* erwartet;
  } faelle[] = {
      {"app_info", json::parse(R"({"fremd":[1,2],"url":5})"),
       R"({"version":"0.14.2","plattform":"linux","architektur":")" VESK_ARCHITEKTUR R"("})"},
      {"im_browser_oeffnen", json::object(),
       "fehler: Argumente lesen: invalid args `url` for command `im_browser_oeffnen`: command im_browser_oeffnen missing "
       "required key url"},
      {"im_browser_oeffnen", json::parse(R"({"url":5})"),
       "fehler: Argumente lesen: invalid args `url` for command `im_browser_oeffnen`: invalid type: integer `5`, expected a string"},
      {"im_browser_oeffnen", json::parse(R"({"url":null})"),
       "fehler: Argumente lesen: invalid args `url` for command `im_browser_oeffnen`: invalid type: null, expected a string"},
      {"im_browser_oeffnen", json::array({"https://x.de"}),
       "fehler: Argumente lesen: invalid args `url` for command `im_browser_oeffnen`: command im_browser_oeffnen missing "
       "required key url"},
  };
  for (const auto& f : faelle) EXPECT_EQ(als_text(befehl(t.app, f.befehl, f.argumente)), f.erwartet) << f.befehl;
}

TEST(Befehle, BytesNutzlast) {
  testhilfe::TestApp t;
  vesk::Antwort antwort;
  // True only says that the name was known; the command itself still fails. The answer is read
  // right after the call, so the callback must have run before ausfuehren returns.
  ASSERT_TRUE(vesk::ausfuehren(t.app, "im_browser_oeffnen", vesk::Bytes{1, 2, 3},
                               [&](vesk::Antwort a) { antwort = std::move(a); }));
  EXPECT_FALSE(antwort.ok);
  EXPECT_EQ(antwort.fehler,
            "Argumente lesen: invalid args `url` for command `im_browser_oeffnen`: command im_browser_oeffnen expected a value "
            "for key url but the IPC call used a bytes payload");
}

}  // namespace
