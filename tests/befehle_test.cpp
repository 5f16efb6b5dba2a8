#include <gtest/gtest.h>

#include <set>

#include "hilfen/umgebung.hpp"
#include "befehle/befehle.hpp"

namespace {

using testhilfe::als_text;
using testhilfe::befehl;
using vesk::json;

TEST(Befehle, NamenSindEindeutig) {
  std::set<std::string_view> namen;
  for (const auto& b : vesk::befehls_tabelle()) EXPECT_TRUE(namen.insert(b.name).second) << b.name;
}

TEST(Befehle, UnbekannteNamenLaufenNicht) {
  testhilfe::TestApp t;
  for (const char* name : {"App_info", "app_info ", "", "app-info"}) {
    bool gerufen = false;
    EXPECT_FALSE(vesk::ausfuehren(t.app, name, json::object(), [&](vesk::Antwort) { gerufen = true; })) << name;
    EXPECT_FALSE(gerufen);
  }
}

TEST(Befehle, ArgumentFehlerDerShell) {
  testhilfe::TestApp t;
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
  ASSERT_TRUE(vesk::ausfuehren(t.app, "im_browser_oeffnen", vesk::Bytes{1, 2, 3},
                               [&](vesk::Antwort a) { antwort = std::move(a); }));
  EXPECT_FALSE(antwort.ok);
  EXPECT_EQ(antwort.fehler,
            "Argumente lesen: invalid args `url` for command `im_browser_oeffnen`: command im_browser_oeffnen expected a value "
            "for key url but the IPC call used a bytes payload");
}

}  // namespace
