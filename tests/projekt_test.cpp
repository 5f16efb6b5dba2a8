// The marks, project and source-effects documents: stored form, round trips, message texts and
// check orders, documents kept aside, concurrent saves.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"

namespace {

namespace fs = std::filesystem;
using testhilfe::TestApp;
using testhilfe::als_text;
using testhilfe::befehl;
using vesk::json;

constexpr const char* kId = "0b6f1c9e-1234-4abc-8def-0123456789ab";

std::string lesen(const fs::path& p) {
  std::ifstream ein(p, std::ios::binary);
  std::stringstream s;
  s << ein.rdbuf();
  return s.str();
}

// Creates the folder itself, because a test may place a file before any command has run. The
// temporary stream closes at the end of the statement, so the next command sees the whole text.
void schreiben(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Describes one kind of document, so that one test body can run over several kinds. leer is the
// answer when no file exists. unlesbar precedes parse errors, lesen_praefix errors in reading the
// bytes as text.
struct Art {
  const char* laden;
  const char* speichern;
  const char* id_schluessel;
  const char* wert_schluessel;
  const char* datei;  // relative to the data folder, {} = id
  const char* leer;
  const char* unlesbar;
  const char* lesen_praefix;
};

// Later tests pick rows by index: 0 for marks, 1 for projects, 2 for source effects. Keep this
// order when adding a kind.
const Art kArten[] = {
    {"lokal_marks_laden", "lokal_marks_speichern", "mediaId", "marks", "lokal/{}.marks.json", "[]",
     "Markierungen unlesbar: ", "Markierungen lesen: "},
    {"projekt_laden", "projekt_speichern", "markId", "projekt", "clips/{}.projekt.json", "null",
     "Projektdatei unlesbar: ", "Projektdatei lesen: "},
    {"quelle_effekte_laden", "quelle_effekte_speichern", "mediaId", "effekte", "quellen/{}.effekte.json", "null",
     "Effekte der Quelle unlesbar: ", "Effekte der Quelle lesen: "},
};

fs::path datei(const TestApp& t, const Art& a, const std::string& id) {
  std::string rel = a.datei;
  rel.replace(rel.find("{}"), 2, id);
  return t.app.daten_ordner / rel;
}

// The keys are unsorted, ganz is 2.0 and the text holds an umlaut, so the round trip shows
// sorting, a float that stays 2.0 and unescaped UTF-8. Marks must be a list, so they wrap the
// object and add an empty array.
json beispiel(const Art& a) {
  json objekt = json::parse(R"({"version":1,"media_id":"m","mark_id":"k","zahl":3,"anteil":0.1,"ganz":2.0,
                                "tief":{"z":[],"a":{}},"text":"Ärger"})");
  return std::string(a.wert_schluessel) == "marks" ? json::array({objekt, json::array()}) : objekt;
}

TEST(Dokumente, RundreiseUndGespeicherteForm) {
  for (const auto& a : kArten) {
    SCOPED_TRACE(a.speichern);
    TestApp t;
    EXPECT_EQ(als_text(befehl(t.app, a.laden, {{a.id_schluessel, kId}})), a.leer);
    const json wert = beispiel(a);
    ASSERT_EQ(als_text(befehl(t.app, a.speichern, {{a.id_schluessel, kId}, {a.wert_schluessel, wert}})), "null");
    EXPECT_EQ(als_text(befehl(t.app, a.laden, {{a.id_schluessel, kId}})), vesk::ojson(wert).dump());
    // Indented as an element of the marks list, one level deep: members have four spaces and the
    // closing brace two.
    const std::string objekt =
        "{\n    \"anteil\": 0.1,\n    \"ganz\": 2.0,\n    \"mark_id\": \"k\",\n    \"media_id\": \"m\",\n"
        "    \"text\": \"Ärger\",\n    \"tief\": {\n      \"a\": {},\n      \"z\": []\n    },\n"
        "    \"version\": 1,\n    \"zahl\": 3\n  }";
    std::string erwartet;
    if (std::string(a.wert_schluessel) == "marks") {
      erwartet = "[\n  " + objekt + ",\n  []\n]";
    } else {
      // Without the list each line sits one level higher, so two spaces after every newline go:
      // the four before "anteil" become two, and the closing brace moves to the margin.
      erwartet = std::regex_replace(objekt, std::regex("\n  "), "\n");
    }
    EXPECT_EQ(lesen(datei(t, a, kId)), erwartet);
    EXPECT_FALSE(fs::exists(datei(t, a, kId).string() + ".teil"));
  }
  TestApp t;
  ASSERT_TRUE(befehl(t.app, "lokal_marks_speichern", {{"mediaId", kId}, {"marks", json::array()}}).ok);
  // Loading gives [] for a missing file too, so only the file's content proves that the empty list
  // was saved.
  EXPECT_EQ(lesen(datei(t, kArten[0], kId)), "[]");
  EXPECT_EQ(als_text(befehl(t.app, "lokal_marks_laden", {{"mediaId", kId}})), "[]");
}

TEST(Dokumente, FormUndIdFehlerInIhrerReihenfolge) {
  TestApp t;
  // Rows with two faults show which check comes first: a bad id with a wrong shape reports the
  // shape for marks but the id for projects.
  struct Fall {
    const char* befehl;
    json args;
    std::string fehler;
  } faelle[] = {
      {"lokal_marks_speichern", {{"mediaId", "kaputt"}, {"marks", json::object()}}, "Markierungen müssen eine Liste sein"},
      {"lokal_marks_speichern", {{"mediaId", "kaputt"}, {"marks", json::array()}}, "Ungültige media_id"},
      {"projekt_speichern", {{"markId", "kaputt"}, {"projekt", json::array()}}, "Ungültige media_id"},
      {"projekt_speichern", {{"markId", kId}, {"projekt", json::array()}}, "Projekt muss ein Objekt sein"},
      {"projekt_speichern", {{"markId", kId}, {"projekt", nullptr}}, "Projekt muss ein Objekt sein"},
      {"quelle_effekte_speichern", {{"mediaId", kId}, {"effekte", "x"}}, "Effekte müssen ein Objekt sein"},
      {"projekt_laden", {{"markId", std::string(kId).substr(1)}}, "Ungültige media_id"},
      {"quelle_effekte_laden", {{"mediaId", "../../../etc/passwd"}}, "Ungültige media_id"},
  };
  for (const auto& f : faelle) EXPECT_EQ(befehl(t.app, f.befehl, f.args).fehler, f.fehler) << f.befehl << f.args;
  // This holds because the rows share one TestApp and none of them saves valid marks. The
  // successful project save has to stay below, as it would need the clips folder anyway and the
  // next check would prove nothing.
  EXPECT_FALSE(fs::exists(t.app.daten_ordner / "lokal"));  // the marks check their shape and id first
  EXPECT_TRUE(fs::exists(t.app.daten_ordner / "clips"));   // project and effects get their folder first
  // upper-case hex digits are a valid id
  std::string gross = "0B6F1C9E-1234-4ABC-8DEF-0123456789AB";
  EXPECT_TRUE(befehl(t.app, "projekt_speichern", {{"markId", gross}, {"projekt", json::object()}}).ok);
  EXPECT_EQ(als_text(befehl(t.app, "projekt_laden", {{"markId", gross}})), "{}");
}

TEST(Dokumente, GespeicherteDateienLesen) {
  for (const auto& a : kArten) {
    SCOPED_TRACE(a.laden);
    TestApp t;
    const fs::path pfad = datei(t, a, kId);
    // The later of two equal keys wins, so a is 2. Loading marks accepts an object here, although
    // saving them demands a list.
    schreiben(pfad, "{\"a\": 1, \"a\": 2, \"b\": [1, 2]}  \n");  // hand-written, any shape
    EXPECT_EQ(als_text(befehl(t.app, a.laden, {{a.id_schluessel, kId}})), R"({"a":2,"b":[1,2]})");
    schreiben(pfad, "{\n  \"version\": 1,\n  \"stuecke\": [\n");
    auto kaputt = befehl(t.app, a.laden, {{a.id_schluessel, kId}});
    EXPECT_EQ(kaputt.fehler, std::string(a.unlesbar) + "Zeile 4, Spalte 1: kein gültiges JSON");
    // A number beyond the double range is refused like any other broken document, not thrown on.
    schreiben(pfad, "{\"a\": -2e513}");
    EXPECT_EQ(befehl(t.app, a.laden, {{a.id_schluessel, kId}}).fehler, std::string(a.unlesbar) + "kein gültiges JSON");
    // 0xC3 opens a two-byte character, but 0x28 cannot continue it. This counts as a failure to
    // read, not to parse, hence the other prefix.
    schreiben(pfad, "\"\xc3\x28\"");
    auto utf8 = befehl(t.app, a.laden, {{a.id_schluessel, kId}});
    EXPECT_EQ(utf8.fehler, std::string(a.lesen_praefix) + "kein gültiges UTF-8");
  }
}

TEST(Dokumente, FremdeDokumenteBleibenErhalten) {
  // A stored version 1 is simply overwritten, unknown fields included. A different or absent
  // version is kept under a version- name, broken JSON under an unlesbar- name.
  struct Fall {
    std::string gespeichert;
    std::string seitenname;  // empty: replaced without a copy
  } faelle[] = {
      {R"({"version":1,"alt":true})", ""},
      {R"({"version":2,"neuer":true})", R"(version-\d{8}T\d{6}Z)"},
      {R"({"ohne":"version"})", R"(version-\d{8}T\d{6}Z)"},
      {"{\"version\":1,", R"(unlesbar-\d{8}T\d{6}Z)"},
  };
  for (const Art* a : {&kArten[1], &kArten[2]}) {
    for (const auto& f : faelle) {
      SCOPED_TRACE(std::string(a->speichern) + " " + f.gespeichert);
      TestApp t;
      const fs::path pfad = datei(t, *a, kId);
      schreiben(pfad, f.gespeichert);
      ASSERT_TRUE(befehl(t.app, a->speichern, {{a->id_schluessel, kId}, {a->wert_schluessel, {{"version", 1}}}}).ok);
      EXPECT_EQ(lesen(pfad), "{\n  \"version\": 1\n}");
      std::vector<fs::path> seite;
      for (const auto& e : fs::directory_iterator(pfad.parent_path()))
        if (e.path() != pfad) seite.push_back(e.path());
      if (f.seitenname.empty()) {
        EXPECT_TRUE(seite.empty());
      } else {
        ASSERT_EQ(seite.size(), 1u);
        // The dots of the document's name are escaped so that they match literally; the copy's
        // name is that name, a dot, then the reason with its time stamp.
        EXPECT_TRUE(std::regex_match(seite[0].filename().string(),
                                     std::regex(std::regex_replace(pfad.filename().string(), std::regex("\\."), "\\.") +
                                                "\\." + f.seitenname)))
            << seite[0];
        EXPECT_EQ(lesen(seite[0]), f.gespeichert);
      }
    }
  }
}

TEST(Dokumente, BeiseiteLegtAuchEinLesbaresDokumentZurSeite) {
  for (bool beiseite : {false, true}) {
    SCOPED_TRACE(beiseite);
    TestApp t;
    const fs::path pfad = datei(t, kArten[1], kId);
    fs::create_directories(pfad.parent_path());
    schreiben(pfad, R"({"version":1,"unbekannt":true})");
    json args{{"markId", kId}, {"projekt", {{"version", 1}}}};
    // The first pass omits the argument rather than sending false, so it covers the default.
    if (beiseite) args["beiseite"] = true;
    ASSERT_TRUE(befehl(t.app, "projekt_speichern", args).ok);
    std::vector<std::string> seite;
    for (const auto& e : fs::directory_iterator(pfad.parent_path()))
      if (e.path() != pfad) seite.push_back(e.path().filename().string());
    if (!beiseite) {
      EXPECT_TRUE(seite.empty());
      continue;
    }
    ASSERT_EQ(seite.size(), 1u);
    // The copy is labelled unlesbar- although the old text parses, so the label alone does not
    // prove broken JSON.
    EXPECT_NE(seite[0].find(".projekt.json.unlesbar-"), std::string::npos) << seite[0];
    EXPECT_EQ(lesen(pfad.parent_path() / seite[0]), R"({"version":1,"unbekannt":true})");
  }
}

TEST(Dokumente, GleichzeitigeSicherungenStoerenSichNicht) {
  TestApp t;
  std::vector<std::thread> faeden;
  std::atomic<int> fehler{0};
  for (int f = 0; f < 8; ++f) {
    // f is copied since the loop changes it while the thread runs. The rest is shared by reference
    // and stays alive until the join below.
    faeden.emplace_back([&, f] {
      for (int i = 0; i < 25; ++i) {
        // The padding length depends on the thread, for example 23000 for faden 3, so a file mixed
        // from saves of two threads would not parse or would fail the last check.
        json projekt{{"version", 1}, {"faden", f}, {"runde", i}, {"polster", std::string(20000 + 1000 * f, 'p')}};
        if (!befehl(t.app, "projekt_speichern", {{"markId", kId}, {"projekt", projekt}}).ok) ++fehler;
      }
    });
  }
  for (auto& f : faeden) f.join();
  EXPECT_EQ(fehler.load(), 0);
  auto geladen = befehl(t.app, "projekt_laden", {{"markId", kId}});
  ASSERT_TRUE(geladen.ok) << geladen.fehler;
  const auto& wert = std::get<vesk::ojson>(geladen.wert);
  // Any thread's save may have come last. What counts is that faden and polster belong together.
  EXPECT_EQ(wert["polster"].get<std::string>().size(), 20000u + 1000u * wert["faden"].get<unsigned>());
}

// Runs the program itself twice. The second process gets nothing from the first but the folder
// under XDG_DATA_HOME, so its answer must come from disk. The redirected variables also keep the
// test away from the user's own folders.
TEST(Dokumente, VeskBefehlRundreise) {
  testhilfe::TempOrdner o;
  const std::map<std::string, std::string> env{{"XDG_DATA_HOME", (o.pfad() / "d").string()},
                                               {"XDG_CONFIG_HOME", (o.pfad() / "k").string()}};
  const std::string vesk = testhilfe::bin("vesk-befehl");
  auto speichern = testhilfe::starten(
      {vesk, "projekt_speichern", std::string(R"({"markId":")") + kId + R"(","projekt":{"version":1,"media_id":"m","mark_id":"k"}})"}, env);
  EXPECT_EQ(speichern.aus, "{\"ok\":null}\n") << speichern.err;
  auto laden = testhilfe::starten({vesk, "projekt_laden", std::string(R"({"markId":")") + kId + "\"}"}, env);
  EXPECT_EQ(laden.aus, "{\"ok\":{\"mark_id\":\"k\",\"media_id\":\"m\",\"version\":1}}\n");
  EXPECT_EQ(lesen(o.pfad() / "d" / "de.tarvelo.plenvik" / "clips" / (std::string(kId) + ".projekt.json")),
            "{\n  \"mark_id\": \"k\",\n  \"media_id\": \"m\",\n  \"version\": 1\n}");
}

}  // namespace
