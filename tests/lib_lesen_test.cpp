/*
 * Checks how JSON is read into a struct and how variant names are matched, down to the exact error
 * texts. Probe mixes required and optional fields, and probe_lesen describes them once for both
 * accepted forms: an object with keys, or an array by position. The tests then run good and bad
 * input through it and compare either the values or the text of the thrown Fehlbild.
 */
#include <gtest/gtest.h>

#include "lib/lesen.hpp"
#include "hilfen/fehler.hpp"

namespace {

using testhilfe::fehler_von;
using testhilfe::KEIN_FEHLER;
using vesk::lesen::Art;
using vesk::lesen::Fehlbild;
using vesk::lesen::json;

struct Probe {
  std::string name;
  std::optional<std::string> notiz;
  double zahl = 0;
  std::uint32_t anzahl = 0;
  bool an = false;
  std::vector<double> werte;
};

// The order of this list is the order of the array form, so moving an entry changes which element
// fills which member. A field marked FreiAberInReihe may be left out of an object but not of an
// array.
Probe probe_lesen(const json& j) {
  using vesk::lesen::feld;
  return vesk::lesen::satz_lesen<Probe>(
      j, "Probe",
      {feld("name", &Probe::name), feld("notiz", &Probe::notiz, Art::Frei), feld("zahl", &Probe::zahl),
       feld("anzahl", &Probe::anzahl, Art::FreiAberInReihe), feld("an", &Probe::an, Art::Frei),
       feld("werte", &Probe::werte, Art::Frei)});
}


// For ["a"] the optional notiz is passed over and the required zahl at index 2 is missing, hence
// "invalid length 2". ["a",null,1] stops at anzahl, index 3, although an object may omit that key.
// With two bad fields, name is reported whichever key comes first in the text.
TEST(Lesen, SatzFehlerTexte) {
  struct Fall {
    const char* json;
    const char* erwartet;
  } faelle[] = {
      {R"({"name":"a","zahl":1})", KEIN_FEHLER},
      {R"({"zahl":1})", "missing field `name`"},
      {R"({"name":5,"zahl":"x"})", "invalid type: integer `5`, expected a string"},
      {R"({"zahl":"x","name":5})", "invalid type: integer `5`, expected a string"},
      {R"({"name":"a","zahl":true})", "invalid type: boolean `true`, expected f64"},
      {R"({"name":"a","zahl":1,"anzahl":1920.0})", "invalid type: floating point `1920.0`, expected u32"},
      {R"({"name":"a","zahl":1,"anzahl":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"name":"a","zahl":1,"anzahl":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"name":"a","zahl":1,"anzahl":1e3})", "invalid type: floating point `1000.0`, expected u32"},
      {R"({"name":"a","zahl":1,"werte":null})", "invalid type: null, expected a sequence"},
      {R"({"name":"a","zahl":1,"werte":{}})", "invalid type: map, expected a sequence"},
      {R"({"name":"a\"b","zahl":1,"an":"ja"})", "invalid type: string \"ja\", expected a boolean"},
      {R"(["a"])", "invalid length 2, expected struct Probe with 6 elements"},
      {R"(["a",null,1])", "invalid length 3, expected struct Probe with 6 elements"},
      {R"(["a",null,1,7])", KEIN_FEHLER},
      {R"(["a",null,1,7,true,[],9])", "invalid length 7, expected fewer elements in array"},
      {R"("a")", "invalid type: string \"a\", expected struct Probe"},
      {R"([])", "invalid length 0, expected struct Probe with 6 elements"},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(fehler_von<Fehlbild>([&] { probe_lesen(json::parse(f.json)); }), f.erwartet) << f.json;
  }
}

TEST(Lesen, StandardwerteUndUnbekannteSchluessel) {
  // The unknown key is ignored, null leaves notiz without a value, and the omitted fields keep the
  // defaults of Probe.
  auto p = probe_lesen(json::parse(R"({"name":"a","zahl":3,"fremd":{"x":1},"notiz":null})"));
  EXPECT_EQ(p.name, "a");
  EXPECT_FALSE(p.notiz.has_value());
  EXPECT_DOUBLE_EQ(p.zahl, 3.0);
  EXPECT_EQ(p.anzahl, 0u);
  EXPECT_TRUE(p.werte.empty());
  // 4294967295 is the largest value that fits anzahl.
  auto r = probe_lesen(json::parse(R"(["b","n",-2.5,4294967295,true,[1,2.5]])"));
  EXPECT_EQ(r.notiz.value(), "n");
  EXPECT_EQ(r.anzahl, 4294967295u);
  EXPECT_EQ(r.werte, (std::vector<double>{1, 2.5}));
}

TEST(Lesen, Varianten) {
  // Returns the index of the matched name in the list, or the error text, so one string comparison
  // covers both outcomes.
  const auto lies = [](const char* text) -> std::string {
    try {
      return std::to_string(vesk::lesen::variante_lesen(json::parse(text), {"hart", "weich"}));
    } catch (const Fehlbild& e) {
      return e.what();
    }
  };
  EXPECT_EQ(lies(R"("hart")"), "0");
  EXPECT_EQ(lies(R"({"weich":null})"), "1");
  EXPECT_EQ(lies(R"("sanft")"), "unknown variant `sanft`, expected `hart` or `weich`");
  EXPECT_EQ(lies(R"({"hart":null,"weich":null})"), "invalid value: map, expected map with a single key");
  EXPECT_EQ(lies("3"), "invalid type: integer `3`, expected string or map");
}

}  // namespace
