// Reading render jobs from JSON: defaults, the array form, and the exact mismatch texts.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "clips/auftrag.hpp"
#include "hilfen/umgebung.hpp"
#include "befehle/befehle.hpp"
#include "lib/fehler.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vesk::clips;
using json = nlohmann::json;

// The tests feed JSON text to the reader for ClipAuftrag and check either the fields that result
// or the exact text of the mismatch. lesen() parses and reads, fehler() turns a mismatch into its
// text, and mit() adds fields to a smallest valid job, so a case shows only what it is about. The
// last two tests take other routes to the same reader: through a command's arguments and through
// job files on disk.
ClipAuftrag lesen(const std::string& text) { return vesk::lesen::Leser<ClipAuftrag>::lesen(json::parse(text)); }

// Returns a fixed text when reading succeeds, so a table row can also expect success. Only
// mismatches of the reader are caught; text that isn't JSON throws another type and fails the
// calling test.
std::string fehler(const std::string& text) {
  try {
    lesen(text);
  } catch (const vesk::lesen::Fehlbild& e) {
    return e.what();
  }
  return "(kein Fehler)";
}

// The six fields without a default, in key form and without the braces, which mit() adds.
const std::string MIN = R"("mark_id":"m","quelle_pfad":"q.mp4","start":1,"end":2,"original_ton":true,"musik_lautstaerke":1)";

// A field given here may repeat one from MIN. The parser keeps the last value of a repeated key,
// so `"original_ton":1` overrides the true in MIN.
std::string mit(const std::string& mehr) { return "{" + MIN + (mehr.empty() ? "" : "," + mehr) + "}"; }

TEST(AuftragLesen, MindestobjektHatAlleDefaults) {
  // Unknown keys are skipped with whatever they contain, even a nested null.
  const auto a = lesen(mit(R"("unbekannt":[1,2,{"x":null}])"));
  EXPECT_EQ(a.mark_id, "m");
  EXPECT_EQ(a.start, 1.0);  // integer into a float field
  EXPECT_FALSE(a.media_id || a.musik_pfad || a.blende || a.takt || a.stuecke || a.zoom || a.folge || a.musik_lage);
  EXPECT_TRUE(a.o_ton.empty());
}

TEST(AuftragLesen, TeilUndVerschachtelteSaetze) {
  // Mixes the accepted spellings: a variant as a map with one key and null, `takt` as an array in
  // field order, and the whole number -2 for a float field. The line break lies between JSON
  // fields and is plain white space.
  const auto a = lesen(mit(R"("folge":[{"von":1,"bis":2.5,"egal":"x"},{"von":3,"bis":4,"uebergang":{"weich":null},"tempo":0.5,"blende":0.3,"maske":"schnell","nah":true}],
      "zoom":[],"musik_lage":{"ab":0,"bis":3},"blende":{"spur_pfad":"s.y","breite":518,"hoehe":294,"fps":15,"staerke_px":-2},
      "takt":[0.5,1.02,"asetrate"])"));
  ASSERT_TRUE(a.folge);
  const auto& t0 = (*a.folge)[0];
  EXPECT_EQ(t0.tempo, 1.0);
  EXPECT_EQ(t0.uebergang, Uebergang::hart);
  EXPECT_TRUE(t0.zoom.empty());
  // A part's mask level stays absent when not given, unlike the one in `blende`, which falls back
  // to `genau`.
  EXPECT_FALSE(t0.stumm || t0.nah || t0.blende || t0.hintergrund || t0.schaerfe || t0.maske);
  EXPECT_FALSE(t0.zeitlupe_pfad || t0.geschaerft_pfad || t0.nah_pfad);
  const auto& t1 = (*a.folge)[1];
  EXPECT_EQ(t1.uebergang, Uebergang::weich);
  EXPECT_EQ(t1.maske, MaskeStufe::schnell);
  EXPECT_EQ(t1.blende, 0.3);
  EXPECT_TRUE(t1.nah);
  ASSERT_TRUE(a.zoom);
  EXPECT_TRUE(a.zoom->empty());  // empty list, not absent
  EXPECT_EQ(a.musik_lage->lied_ab, 0.0);
  EXPECT_EQ(a.blende->maske, MaskeStufe::genau);
  EXPECT_EQ(a.blende->staerke_px, -2.0);
}

struct FehlerFall {
  std::string json;
  std::string text;
};

TEST(AuftragLesen, Fehlertexte) {
  // Whole numbers fit float fields, but 1920.0 is refused for u32, as are -1 and 2^32. Null means
  // absent for `zoom` but is an error for the list `o_ton`. Where both start and end are wrong,
  // the text names end, since the JSON object keeps its keys sorted. For arrays the length is the
  // position of the first missing value without a default: `["m"]` reports 2, because media_id at
  // position 1 may be missing.
  const std::vector<FehlerFall> faelle = {
      {R"({"mark_id":"m","quelle_pfad":"q","end":2,"original_ton":true,"musik_lautstaerke":1,"folge":[{"von":0,"bis":1}]})",
       "missing field `start`"},
      {mit(R"("o_ton":null)"), "invalid type: null, expected a sequence"},
      {mit(R"("zoom":null)"), "(kein Fehler)"},
      {mit(R"("folge":[{"von":0,"bis":1,"uebergang":"sanft"}])"), "unknown variant `sanft`, expected `hart` or `weich`"},
      {mit(R"("folge":[{"von":0,"bis":1,"uebergang":{"weich":null,"hart":null}}])"),
       "invalid value: map, expected map with a single key"},
      {mit(R"("folge":[{"von":0,"bis":1,"uebergang":3}])"), "invalid type: integer `3`, expected string or map"},
      {mit(R"("folge":[{"von":0,"bis":1,"maske":"grob"}])"), "unknown variant `grob`, expected `schnell` or `genau`"},
      {mit(R"("folge":[{"von":0}])"), "missing field `bis`"},
      {mit(R"("folge":[[0]])"), "invalid length 1, expected struct FolgeTeil with 11 elements"},
      {mit(R"("folge":{"von":0})"), "invalid type: map, expected a sequence"},
      {mit(R"("folge":["x"])"), "invalid type: string \"x\", expected struct FolgeTeil"},
      {mit(R"("blende":{"spur_pfad":"s","breite":1920.0,"hoehe":1,"fps":15,"staerke_px":1})"),
       "invalid type: floating point `1920.0`, expected u32"},
      {mit(R"("blende":{"spur_pfad":"s","breite":1,"hoehe":1,"fps":-1,"staerke_px":1})"),
       "invalid value: integer `-1`, expected u32"},
      {mit(R"("blende":{"spur_pfad":"s","breite":4294967296,"hoehe":1,"fps":1,"staerke_px":1})"),
       "invalid value: integer `4294967296`, expected u32"},
      {mit(R"("blende":["s",1,1,15])"), "invalid length 4, expected struct BlendeAuftrag with 6 elements"},
      {mit(R"("blende":"s")"), "invalid type: string \"s\", expected struct BlendeAuftrag"},
      {mit(R"("musik_lage":{"ab":0})"), "missing field `bis`"},
      {mit(R"("musik_lage":[0])"), "invalid length 1, expected struct MusikLage with 3 elements"},
      {mit(R"("takt":[0,1])"), "invalid length 2, expected struct TaktAuftrag with 3 elements"},
      {mit(R"("takt":{"start_sec":0,"speed":1,"method":true})"), "invalid type: boolean `true`, expected a string"},
      {mit(R"("zoom":[[0,1,0.5]])"), "invalid length 3, expected struct ZoomPunkt with 4 elements"},
      {mit(R"("zoom":[{"t":0,"faktor":"2","x":0,"y":0}])"), "invalid type: string \"2\", expected f64"},
      {mit(R"("o_ton":[[0,1,0,1,0]])"), "invalid length 5, expected struct OtonTeil with 6 elements"},
      {mit(R"("stuecke":[[0]])"), "invalid length 1, expected struct Stueck with 2 elements"},
      {mit(R"("stuecke":[{"von":0,"bis":1,"tempo":2}],"media_id":5)"), "invalid type: integer `5`, expected a string"},
      {R"({"mark_id":"m","quelle_pfad":"q","start":"a","end":"b","original_ton":true,"musik_lautstaerke":1})",
       "invalid type: string \"b\", expected f64"},
      {mit(R"("original_ton":1)"), "invalid type: integer `1`, expected a boolean"},
      {R"(["m"])", "invalid length 2, expected struct ClipAuftrag with 15 elements"},
      {R"(["m","id","q",1,2,true])", "invalid length 6, expected struct ClipAuftrag with 15 elements"},
      {R"(["m","id","q",1,2,true,null,1])", "invalid length 8, expected struct ClipAuftrag with 15 elements"},
      {R"(["m",null,"q",1,2,true,null,1,null,null,null,null,null,null,[],7])",
       "invalid length 16, expected fewer elements in array"},
      {"42", "invalid type: integer `42`, expected struct ClipAuftrag"},
      {"null", "invalid type: null, expected struct ClipAuftrag"},
  };
  // A failed row doesn't stop the loop, and its JSON is printed to identify it.
  for (const auto& f : faelle) EXPECT_EQ(fehler(f.json), f.text) << f.json;
}

TEST(AuftragLesen, ArrayformMitNeunWerten) {
  // Nine values reach exactly to `blende`; the six fields after it take their defaults. One value
  // fewer is an error, as the table above shows with length 8. The inner array leaves out its
  // sixth value, the mask level.
  const auto a = lesen(R"(["m",null,"q",1,2.5,false,"t.mp3",0.5,["s.y",64,36,15,8.0]])");
  EXPECT_EQ(a.quelle_pfad, "q");
  EXPECT_EQ(a.end, 2.5);
  EXPECT_EQ(a.musik_pfad, "t.mp3");
  ASSERT_TRUE(a.blende);
  EXPECT_EQ(a.blende->breite, 64u);
  EXPECT_EQ(a.blende->maske, MaskeStufe::genau);
  EXPECT_FALSE(a.takt || a.stuecke || a.zoom || a.folge || a.musik_lage);
  EXPECT_TRUE(a.o_ton.empty());
}

TEST(AuftragLesen, KopieNimmtLaufzeitfelderMit) {
  auto a = lesen(mit(R"("folge":[{"von":0,"bis":1}],"blende":{"spur_pfad":"s","breite":1,"hoehe":1,"fps":15,"staerke_px":1})"));
  (*a.folge)[0].zeitlupe_pfad = "/c/x.zl-1.mkv";
  // Set in code after reading, like the path above. One sits inside a list of parts and the other
  // inside the blur settings, so the copy has to carry the nested values as well as the top level.
  a.blende->masken = {"m0.mkv"};
  const ClipAuftrag kopie = a;
  EXPECT_EQ((*kopie.folge)[0].zeitlupe_pfad, "/c/x.zl-1.mkv");
  EXPECT_EQ(kopie.blende->masken, std::vector<std::string>{"m0.mkv"});
}

// The job as the command argument `auftrag`: the dispatcher puts key and command in front.
TEST(AuftragLesen, AlsBefehlsargument) {
  testhilfe::TestApp t;
  const vesk::Aufruf gut(t.app, "clip_erzeugen", json::parse("{\"auftrag\":" + mit("") + "}"));
  // Goes through the same reader as lesen(), but picks the job out of the command's arguments by
  // name.
  EXPECT_EQ(gut.arg<ClipAuftrag>("auftrag").quelle_pfad, "q.mp4");
  const vesk::Aufruf schlecht(t.app, "clip_erzeugen", json::parse(R"({"auftrag":{"mark_id":"m"}})"));
  try {
    schlecht.arg<ClipAuftrag>("auftrag");
    // Reached only when nothing was thrown; without it, a wrongly accepted job would pass
    // unnoticed.
    ADD_FAILURE();
  } catch (const vesk::Fehler& e) {
    // The reader's own text stays at the end, behind the argument and command names. Several
    // fields are missing here; the first required one after mark_id is reported.
    EXPECT_EQ(std::string(e.what()), "Argumente lesen: invalid args `auftrag` for command `clip_erzeugen`: missing field `quelle_pfad`");
  }
}

// Every job file in the shared folder, hand-made or written by the page's job builder, must read.
TEST(AuftragLesen, AlleAuftragsdateienDesOrdners) {
  // Built from the source tree path set at compile time, so the test doesn't depend on the working
  // directory. A missing folder makes the iterator throw.
  const fs::path ordner = fs::path(VESK_QUELLBAUM) / "tests" / "daten" / "auftraege";
  std::size_t gelesen = 0;
  for (const auto& eintrag : fs::directory_iterator(ordner)) {
    if (eintrag.path().extension() != ".json") continue;
    std::ifstream ein(eintrag.path());
    // Parsing stands outside the check below, so a file that isn't valid JSON ends the test with
    // an exception, while a mismatch only marks its file and the loop goes on.
    const auto j = json::parse(ein);
    EXPECT_NO_THROW(vesk::lesen::Leser<ClipAuftrag>::lesen(j)) << eintrag.path().filename();
    ++gelesen;
  }
  // Guards against an empty or wrongly filtered folder, where the loop would check nothing and
  // still pass.
  EXPECT_GE(gelesen, 5u);
}

}  // namespace
