// The local-file registry, the open and save dialogs and the safe file name.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"
#include "lokal/lokal.hpp"
#include "lokal/oeffnen.hpp"
#include "ablage/ablage.hpp"

namespace {

namespace fs = std::filesystem;
using testhilfe::TestApp;
using testhilfe::als_text;
using testhilfe::befehl;
using vesk::lokal::LokaleDatei;

// Well-formed version 4 UUID, so it passes the id check and reaches the registry lookup. "x" or
// "../../etc" already fail on their form, with another message.
constexpr const char* kId = "0b6f1c9e-1234-4abc-8def-0123456789ab";

// A missing file reads as the empty string, just like an empty one, so a comparison with expected
// text also proves that the file exists.
std::string lesen(const fs::path& p) {
  std::ifstream ein(p, std::ios::binary);
  std::stringstream s;
  s << ein.rdbuf();
  return s.str();
}

// Replaces what the file held. The temporary stream is closed at the end of the statement, so the
// bytes can be read back by the next one. Missing parent folders are not created, and a failed
// open goes unnoticed.
void schreiben(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// The pattern has to match the whole file name, not a part of it. The order of the result is
// whatever the directory iteration gives, so callers check the count or use a single hit.
std::vector<fs::path> beiseite(const fs::path& ordner, const std::string& muster) {
  std::vector<fs::path> aus;
  for (const auto& e : fs::directory_iterator(ordner))
    if (std::regex_match(e.path().filename().string(), std::regex(muster))) aus.push_back(e.path());
  return aus;
}

TEST(LokalRegistry, OhneDateiLeer) {
  TestApp t;
  EXPECT_EQ(als_text(befehl(t.app, "lokal_liste", {{"art", "video"}})), "[]");
  EXPECT_EQ(befehl(t.app, "lokal_wieder", {{"mediaId", kId}}).fehler, "Diese Datei kennt Vesk nicht mehr");
  EXPECT_EQ(befehl(t.app, "lokal_wieder", {{"mediaId", "x"}}).fehler, "Ungültige media_id");
  EXPECT_EQ(befehl(t.app, "lokal_vergessen", {{"mediaId", "../../etc"}}).fehler, "Ungültige media_id");
}

// An entry is either an object with the five keys or an array with their values in the order id,
// pfad, name, art, zuletzt, and both forms may stand in one list. Additional keys are skipped. A
// missing or doubled key, a negative or fractional time, invalid UTF-8 or text after the closing
// bracket yields no entries. Blank, CR, LF and tab may follow the list, a form feed may not. The
// time goes up to the largest unsigned 64-bit value.
TEST(LokalRegistry, StrengesLesen) {
  const std::string gut = R"({"id":"a","pfad":"/p","name":"n","art":"video","zuletzt":1})";
  struct Fall {
    std::string inhalt;
    std::size_t eintraege;
  } faelle[] = {
      {"[" + gut + "]", 1},
      {"[" + gut + ",[\"b\",\"/q\",\"m\",\"musik\",18446744073709551615]] \r\n\t", 2},
      {R"([{"id":"a","pfad":"/p","name":"n","art":"video","zuletzt":1,"vorhanden":true,"mehr":[1]}])", 1},
      {"[]", 0},
      {R"([{"id":"a","pfad":"/p","name":"n","art":"video"}])", 0},                        // zuletzt missing
      {R"([{"id":"a","id":"b","pfad":"/p","name":"n","art":"video","zuletzt":1}])", 0},   // key twice
      {R"([{"id":"a","pfad":"/p","name":"n","art":"video","zuletzt":-1}])", 0},
      {R"([{"id":"a","pfad":"/p","name":"n","art":"video","zuletzt":1.5}])", 0},
      {R"([["a","/p","n","video"]])", 0},                                                  // 4 of 5 values
      {"[" + gut + "] x", 0},
      {"[" + gut + "]\f", 0},
      {"[{\"id\":\"a\xff\",\"pfad\":\"/p\",\"name\":\"n\",\"art\":\"video\",\"zuletzt\":1}]", 0},
      {"{}", 0},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.inhalt);
    testhilfe::TempOrdner o;
    schreiben(o.pfad() / "lokal.json", f.inhalt);
    // The size alone cannot tell an unreadable file from an empty list, as both give 0. The next
    // test tells them apart by the file set aside.
    EXPECT_EQ(vesk::lokal::lesen_aus(o.pfad() / "lokal.json").size(), f.eintraege);
  }
}

// Opening a file has to write the registry, which would overwrite text that could not be read. The
// old text is therefore kept byte for byte under a name with a time stamp, and the new list starts
// with the opened file alone.
TEST(LokalRegistry, UnlesbareDateiWirdBeiseitegelegt) {
  for (std::string kaputt : {R"([{"id":"a","pfad":"/p","name":"n","art":"video"}])",
                             R"([{"id":"a","id":"b","pfad":"/p","name":"n","art":"video","zuletzt":1}])"}) {
    // Each text gets its own app and folder, so exactly one file set aside is expected every time.
    TestApp t;
    // An output stream does not create folders, so the data folder has to exist before the broken
    // registry is written.
    fs::create_directories(t.app.daten_ordner);
    schreiben(t.app.daten_ordner / "lokal.json", kaputt);
    const fs::path datei = t.ordner.pfad() / "Neu.mp4";
    schreiben(datei, "v");
    t.dialoge.antwort = datei;
    auto antwort = befehl(t.app, "lokal_oeffnen", {{"art", "video"}});
    ASSERT_TRUE(antwort.ok) << antwort.fehler;
    auto liste = vesk::lokal::lesen_aus(t.app.daten_ordner / "lokal.json");
    ASSERT_EQ(liste.size(), 1u);
    EXPECT_EQ(liste[0].pfad, datei.string());
    auto alt = beiseite(t.app.daten_ordner, R"(lokal\.json\.unlesbar-\d{8}T\d{6}Z)");
    ASSERT_EQ(alt.size(), 1u);
    EXPECT_EQ(lesen(alt[0]), kaputt);
  }
}

// The steps build on each other: a.mp4 is moved away, c.mp4 is reopened and b.mp4 is forgotten,
// and the list is compared after each step.
TEST(LokalRegistry, ListeWiederVergessen) {
  TestApp t;
  const fs::path ordner = t.ordner.pfad();
  for (const char* n : {"a.mp4", "b.mp4", "c.mp4", "m.mp3"}) schreiben(ordner / n, "x");
  // All entries are stored with vorhanden false although their files exist. The "+" marks expected
  // below can therefore only come from a check made while listing.
  std::vector<LokaleDatei> liste{
      {"00000000-0000-4000-8000-00000000000a", (ordner / "a.mp4").string(), "a", "video", 100, false},
      {"00000000-0000-4000-8000-00000000000b", (ordner / "b.mp4").string(), "b", "video", 300, false},
      {"00000000-0000-4000-8000-00000000000c", (ordner / "c.mp4").string(), "c", "video", 100, false},
      {"00000000-0000-4000-8000-00000000000d", (ordner / "m.mp3").string(), "m", "musik", 100, false},
  };
  const fs::path registry = vesk::lokal::verzeichnis_pfad(t.app);
  vesk::lokal::schreiben_nach(registry, liste);
  // Squeezes a list into one string, each name followed by "+" if present or "-" if missing, so
  // that order and presence are compared at once. Each call runs the command again and sees the
  // current state of the disk.
  auto ids = [&](const std::string& art) {
    std::string aus;
    auto antwort = befehl(t.app, "lokal_liste", {{"art", art}});
    for (const auto& e : std::get<vesk::ojson>(antwort.wert)) aus += e["name"].get<std::string>() + (e["vorhanden"] ? "+" : "-");
    return aus;
  };
  EXPECT_EQ(ids("video"), "b+a+c+");  // newest first, equal times keep the file's order
  EXPECT_EQ(ids("musik"), "m+");
  // The kind is compared with case. An unknown kind gives an empty list here, while lokal_oeffnen
  // refuses the same word.
  EXPECT_EQ(ids("Video"), "");

  // moved file: the entry stays, listed as missing, and cannot be reopened
  fs::rename(ordner / "a.mp4", ordner / "woanders.mp4");
  EXPECT_EQ(befehl(t.app, "lokal_wieder", {{"mediaId", liste[0].id}}).fehler,
            "Die Datei „a“ liegt nicht mehr unter " + (ordner / "a.mp4").string());
  // The refused reopening left the time of "a" at 100. With a new time it would stand before "b".
  EXPECT_EQ(ids("video"), "b+a-c+");

  auto wieder = befehl(t.app, "lokal_wieder", {{"mediaId", liste[2].id}});
  ASSERT_TRUE(wieder.ok) << wieder.fehler;
  EXPECT_EQ(std::get<vesk::ojson>(wieder.wert)["vorhanden"], true);
  // Reopening stamps the entry with the current time, which exceeds the largest stored value of
  // 300 and moves "c" to the front.
  EXPECT_GT(std::get<vesk::ojson>(wieder.wert)["zuletzt"].get<std::uint64_t>(), 300u);
  // Only the successful reopening allowed a file. Neither listing nor the refused attempt on a.mp4
  // added one.
  EXPECT_EQ(t.freigabe.freigegeben, std::vector<fs::path>{ordner / "c.mp4"});
  EXPECT_EQ(ids("video"), "c+b+a-");

  const std::string vorher = lesen(registry);
  // Forgetting an id that is not registered is no error, and the registry stays the same to the
  // byte.
  EXPECT_EQ(als_text(befehl(t.app, "lokal_vergessen", {{"mediaId", kId}})), "null");  // not registered
  EXPECT_EQ(lesen(registry), vorher);
  EXPECT_EQ(als_text(befehl(t.app, "lokal_vergessen", {{"mediaId", liste[1].id}})), "null");
  EXPECT_EQ(ids("video"), "c+a-");
}

// Taking a file off the list hides it; picking the same file again gives back its id, so the marks
// stored under that id are there again. A registry from before (five keys per entry) still loads.
TEST(LokalRegistry, VergessenUndWiederOeffnenBehaeltDieArbeit) {
  TestApp t;
  const fs::path datei = t.ordner.pfad() / "Kurs.mp4";
  schreiben(datei, "v");
  const fs::path registry = vesk::lokal::verzeichnis_pfad(t.app);
  // This entry uses the array form. The path goes into the JSON text unescaped, so it must contain
  // no quotation mark or backslash.
  schreiben(registry, "[[\"" + std::string(kId) + "\", \"" + datei.string() + "\", \"Kurs\", \"video\", 5]]");
  const vesk::ojson marke = vesk::ojson::array({{{"id", "m1"}, {"start", 1.5}}});
  // The marks are stored before the entry is forgotten, so finding them again later shows that
  // forgetting did not delete them.
  ASSERT_TRUE(befehl(t.app, "lokal_marks_speichern", {{"mediaId", kId}, {"marks", marke}}).ok);

  ASSERT_EQ(als_text(befehl(t.app, "lokal_vergessen", {{"mediaId", kId}})), "null");
  EXPECT_EQ(als_text(befehl(t.app, "lokal_liste", {{"art", "video"}})), "[]");
  // To the caller a forgotten entry looks like an id that was never registered: the message is the
  // same, and bereitstellen yields nothing either.
  EXPECT_EQ(befehl(t.app, "lokal_wieder", {{"mediaId", kId}}).fehler, "Diese Datei kennt Vesk nicht mehr");
  EXPECT_FALSE(vesk::lokal::bereitstellen(t.app, kId));

  t.dialoge.antwort = datei;
  const auto offen = std::get<vesk::ojson>(befehl(t.app, "lokal_oeffnen", {{"art", "video"}}).wert);
  // The file is recognised by its path, so it gets the old id back instead of a new one. Under a
  // new id the stored marks would be out of reach.
  EXPECT_EQ(offen["id"], kId);
  EXPECT_FALSE(offen.contains("vergessen"));
  const auto marks = befehl(t.app, "lokal_marks_laden", {{"mediaId", kId}});
  ASSERT_TRUE(marks.ok) << marks.fehler;
  EXPECT_EQ(std::get<vesk::ojson>(marks.wert), marke);
  const auto liste = std::get<vesk::ojson>(befehl(t.app, "lokal_liste", {{"art", "video"}}).wert);
  ASSERT_EQ(liste.size(), 1u);
  EXPECT_EQ(liste[0]["id"], kId);
  EXPECT_TRUE(befehl(t.app, "lokal_wieder", {{"mediaId", kId}}).ok);
  // The old entry was brought back. A second one for the same path would make this 2.
  EXPECT_EQ(vesk::lokal::lesen_aus(registry).size(), 1u);
}

// Pins the exact text of the registry: two blanks per level, fixed key order, quotation marks
// escaped, umlauts as plain UTF-8 and no line break at the end.
TEST(LokalRegistry, GeschriebeneFormUndNeueEintraege) {
  testhilfe::TempOrdner o;
  std::vector<LokaleDatei> liste;
  vesk::lokal::aufnehmen(liste, "/x/Probe.mov", "video", 7);
  const fs::path pfad = o.pfad() / "lokal.json";
  vesk::lokal::schreiben_nach(pfad, liste);
  auto gelesen = vesk::lokal::lesen_aus(pfad);
  auto neu = vesk::lokal::aufnehmen(gelesen, "/y/Ärger \"x\".mp4", "musik", 8);
  // The path is already in the list, so its entry keeps id and place and only the time goes from 7
  // to 9. It therefore still stands before the entry with time 8.
  auto alt = vesk::lokal::aufnehmen(gelesen, "/x/Probe.mov", "video", 9);
  // The returned entry says present, while the known entry in the list is written with false
  // below. The newly added one is written with true.
  EXPECT_TRUE(alt.vorhanden);
  EXPECT_EQ(alt.id, liste[0].id);
  vesk::lokal::schreiben_nach(pfad, gelesen);
  EXPECT_EQ(lesen(pfad), "[\n  {\n    \"id\": \"" + liste[0].id +
                             "\",\n    \"pfad\": \"/x/Probe.mov\",\n    \"name\": \"Probe\",\n    \"art\": \"video\",\n"
                             "    \"zuletzt\": 9,\n    \"vorhanden\": false\n  },\n  {\n    \"id\": \"" + neu.id +
                             "\",\n    \"pfad\": \"/y/Ärger \\\"x\\\".mp4\",\n    \"name\": \"Ärger \\\"x\\\"\",\n"
                             "    \"art\": \"musik\",\n    \"zuletzt\": 8,\n    \"vorhanden\": true\n  }\n]");
  vesk::lokal::schreiben_nach(pfad, {});
  EXPECT_EQ(lesen(pfad), "[]");
  // No intermediate file may be left beside the registry after writing.
  EXPECT_FALSE(fs::exists(o.pfad() / "lokal.json.teil"));
}

// Only the last extension is dropped, so "clip.tar.mp4" becomes "clip.tar". A leading dot does not
// start an extension, and a path without a file name falls back to "Datei".
TEST(LokalRegistry, NamenUndIds) {
  struct Fall {
    const char* pfad;
    const char* name;
  } faelle[] = {{"/a/Probe.mov", "Probe"}, {"/a/clip.tar.mp4", "clip.tar"}, {"/a/.profile", ".profile"},
                {"/a/README", "README"},   {"/", "Datei"}};
  std::set<std::string> ids;
  for (const auto& f : faelle) {
    std::vector<LokaleDatei> liste;
    auto e = vesk::lokal::aufnehmen(liste, f.pfad, "video", 1);
    EXPECT_EQ(e.name, f.name);
    ids.insert(e.id);
  }
  // The path is the same in all 200 calls, so the ids cannot be derived from the path alone. With
  // the 5 from the table the set must hold 205; one repeated id would make it smaller.
  for (int i = 0; i < 200; ++i) ids.insert(vesk::lokal::neue_id("/gleich"));
  EXPECT_EQ(ids.size(), 205u);
  for (const auto& id : ids) {
    EXPECT_NO_THROW(vesk::ablage::nur_uuid(id));
    // Version 4 layout in lower case: the third group starts with 4, the fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"))) << id;
  }
}

TEST(LokalOeffnen, DialogeUndEintraege) {
  TestApp t;
  // The kind is checked before a dialog appears, hence no dialog is recorded.
  EXPECT_EQ(befehl(t.app, "lokal_oeffnen", {{"art", "Video"}}).fehler, "Unbekannte Art");
  EXPECT_TRUE(t.dialoge.gezeigt.empty());
  // No answer has been set for the dialog yet, which stands for cancelling. The result is null
  // rather than an error, and no registry file is created.
  EXPECT_EQ(als_text(befehl(t.app, "lokal_oeffnen", {{"art", "video"}})), "null");  // cancelled
  ASSERT_EQ(t.dialoge.gezeigt.size(), 1u);
  EXPECT_EQ(t.dialoge.gezeigt[0].titel, "Video öffnen");
  ASSERT_EQ(t.dialoge.gezeigt[0].filter.size(), 1u);
  EXPECT_EQ(t.dialoge.gezeigt[0].filter[0].name, "Video");
  EXPECT_EQ(t.dialoge.gezeigt[0].filter[0].endungen,
            (std::vector<std::string>{"mp4", "mov", "m4v", "mkv", "avi", "webm", "mts", "m2ts", "3gp"}));
  EXPECT_FALSE(fs::exists(t.app.daten_ordner / "lokal.json"));

  const fs::path datei = t.ordner.pfad() / "Tanz.mp4";
  schreiben(datei, "v");
  t.dialoge.antwort = datei;
  auto erste = std::get<vesk::ojson>(befehl(t.app, "lokal_oeffnen", {{"art", "video"}}).wert);
  auto zweite = std::get<vesk::ojson>(befehl(t.app, "lokal_oeffnen", {{"art", "video"}}).wert);
  // An entry is identified by path and kind together. The same file opened as music gets an id of
  // its own, so three openings leave two entries.
  auto musik = std::get<vesk::ojson>(befehl(t.app, "lokal_oeffnen", {{"art", "musik"}}).wert);
  EXPECT_EQ(erste["id"], zweite["id"]);
  // Not strictly greater, because both openings may fall into the same clock step.
  EXPECT_GE(zweite["zuletzt"], erste["zuletzt"]);
  EXPECT_NE(musik["id"], erste["id"]);
  EXPECT_EQ(erste["name"], "Tanz");
  EXPECT_EQ(zweite["vorhanden"], true);
  EXPECT_EQ(t.dialoge.gezeigt.back().titel, "Musik öffnen");
  EXPECT_EQ(t.dialoge.gezeigt.back().filter[0].endungen,
            (std::vector<std::string>{"mp3", "m4a", "aac", "wav", "aif", "aiff", "flac", "ogg", "opus"}));
  EXPECT_EQ(vesk::lokal::lesen_aus(t.app.daten_ordner / "lokal.json").size(), 2u);
  // The file is allowed again at every opening, even if its entry already exists.
  EXPECT_EQ(t.freigabe.freigegeben, (std::vector<fs::path>{datei, datei, datei}));
}

// Present means a regular file that is there (links followed); anything else is registered but
// answered as missing, and is not allowed to the page.
TEST(LokalOeffnen, VorhandenNurFuerDaseiendeDateien) {
  TestApp t;
  const fs::path o = t.ordner.pfad();
  schreiben(o / "da.mp4", "v");
  // Opening a pipe for reading blocks until someone writes to it, so a presence check that opened
  // the file would hang here.
  ASSERT_EQ(::mkfifo((o / "rohr.mp4").c_str(), 0600), 0);
  fs::create_directory(o / "ordner.mp4");
  fs::create_symlink(o / "da.mp4", o / "verweis.mp4");
  fs::create_symlink(o / "rohr.mp4", o / "verweis-rohr.mp4");
  schreiben(o / "geloescht.mp4", "v");
  fs::remove(o / "geloescht.mp4");
  const struct {
    const char* name;
    bool vorhanden;
  } faelle[] = {{"da.mp4", true},      {"rohr.mp4", false},        {"ordner.mp4", false},
                {"verweis.mp4", true}, {"verweis-rohr.mp4", false}, {"geloescht.mp4", false}};
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    t.dialoge.antwort = o / f.name;
    const auto antwort = befehl(t.app, "lokal_oeffnen", {{"art", "video"}});
    ASSERT_TRUE(antwort.ok) << antwort.fehler;
    EXPECT_EQ(std::get<vesk::ojson>(antwort.wert)["vorhanden"], f.vorhanden);
  }
  // The link is allowed under its own path, not under that of the file it points to.
  EXPECT_EQ(t.freigabe.freigegeben, (std::vector<fs::path>{o / "da.mp4", o / "verweis.mp4"}));
  const auto liste = std::get<vesk::ojson>(befehl(t.app, "lokal_liste", {{"art", "video"}}).wert);
  ASSERT_EQ(liste.size(), std::size(faelle));
  for (const auto& e : liste) {
    // The list is sorted by time, not in table order, so entries are matched by file name.
    const auto name = fs::path(e["pfad"].get<std::string>()).filename().string();
    const bool erwartet = name == "da.mp4" || name == "verweis.mp4";
    EXPECT_EQ(e["vorhanden"], erwartet) << name;
  }
}

TEST(DateiSichern, PfadeUndKopie) {
  TestApp t;
  const fs::path clips = vesk::ablage::ablage_ordner(t.app, "clips");
  const fs::path quellen = vesk::ablage::ablage_ordner(t.app, "quellen");
  // The name begins with "clips", so comparing paths as plain text would wrongly take this folder
  // for the clips folder.
  const fs::path clips2 = t.app.daten_ordner / "clips2";
  fs::create_directories(clips2);
  schreiben(clips / "a.mp4", "CLIP");
  schreiben(quellen / "q.mp4", "QUELLE");
  schreiben(clips2 / "b.mp4", "NEBEN");
  fs::create_directory_symlink(clips, t.ordner.pfad() / "verweis");
  const fs::path ziel = t.ordner.pfad() / "ziel.mp4";
  t.dialoge.antwort = ziel;
  // What counts is where the path leads once ".." and links are resolved. "clips/../clips2/b.mp4"
  // ends outside and is refused, while "quellen/../clips/a.mp4" and the linked folder end inside
  // and are saved. The folder itself is not a clip.
  struct Fall {
    fs::path pfad;
    std::string fehler;  // empty: saved
  } faelle[] = {
      {quellen / "q.mp4", "Nur fertige Clips lassen sich sichern"},
      {clips, "Nur fertige Clips lassen sich sichern"},
      {clips / "weg.mp4", "Der Clip liegt nicht mehr da — bitte neu erzeugen"},
      {clips2 / "b.mp4", "Nur fertige Clips lassen sich sichern"},
      {clips / ".." / "clips2" / "b.mp4", "Nur fertige Clips lassen sich sichern"},
      {t.ordner.pfad() / "verweis" / "a.mp4", ""},
      {quellen / ".." / "clips" / "a.mp4", ""},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.pfad.string());
    // The target and the recorded dialogs are cleared, so a copy or dialog from an earlier case
    // cannot satisfy the checks of this one.
    fs::remove(ziel);
    t.dialoge.gezeigt.clear();
    auto antwort = befehl(t.app, "datei_sichern", {{"pfad", f.pfad.string()}, {"vorschlag", "Tanz: Probe/2"}});
    if (f.fehler.empty()) {
      EXPECT_EQ(als_text(antwort), "\"" + ziel.string() + "\"");
      EXPECT_EQ(lesen(ziel), "CLIP");
      ASSERT_EQ(t.dialoge.gezeigt.size(), 1u);
      EXPECT_EQ(t.dialoge.gezeigt[0].titel, "Clip sichern");
      EXPECT_EQ(t.dialoge.gezeigt[0].vorschlag, "Tanz- Probe-2.mp4");
      EXPECT_EQ(t.dialoge.gezeigt[0].filter[0].endungen, std::vector<std::string>{"mp4"});
    } else {
      EXPECT_EQ(antwort.fehler, f.fehler);
      // A refused path is turned down before the user is asked for a target.
      EXPECT_TRUE(t.dialoge.gezeigt.empty());
    }
  }
  EXPECT_EQ(lesen(clips / "a.mp4"), "CLIP");
}

TEST(DateiSichern, AufSichSelbstUndFehlschlag) {
  TestApp t;
  const fs::path clips = vesk::ablage::ablage_ordner(t.app, "clips");
  schreiben(clips / "a.mp4", "CLIP");
  // onto the clip itself: nothing is copied and nothing emptied
  t.dialoge.antwort = clips / "a.mp4";
  EXPECT_TRUE(befehl(t.app, "datei_sichern", {{"pfad", (clips / "a.mp4").string()}, {"vorschlag", ""}}).ok);
  EXPECT_EQ(lesen(clips / "a.mp4"), "CLIP");
  EXPECT_EQ(t.dialoge.gezeigt.back().vorschlag, "Clip.mp4");
  // a copy that cannot take the target's place leaves the target as it was, and no copy behind
  const fs::path ziel = t.ordner.pfad() / "alt.mp4";
  // A folder with content stands at the target, and a file cannot be renamed onto a folder, so the
  // last step of saving fails.
  fs::create_directories(ziel / "voll");
  t.dialoge.antwort = ziel;
  auto antwort = befehl(t.app, "datei_sichern", {{"pfad", (clips / "a.mp4").string()}, {"vorschlag", "x"}});
  // Only the start of the message is fixed; what follows is left open.
  EXPECT_EQ(antwort.fehler.rfind("Nicht gesichert: ", 0), 0u) << antwort.fehler;
  EXPECT_TRUE(fs::is_directory(ziel / "voll"));
  EXPECT_TRUE(beiseite(t.ordner.pfad(), ".*teil.*").empty());
  // cancelled
  t.dialoge.antwort.reset();
  EXPECT_EQ(als_text(befehl(t.app, "datei_sichern", {{"pfad", (clips / "a.mp4").string()}, {"vorschlag", "x"}})), "null");
}

// The copy goes to a fresh name of its own: a link planted where a copy used to be made, or the
// target itself being a link, never leads the clip into another file.
TEST(DateiSichern, GepflanzteVerweiseBleibenUnberuehrt) {
  const struct {
    const char* name;
    const char* verweis;  // where the link lies, beside the target "ziel.mp4"
  } faelle[] = {{"am alten Zwischennamen", "ziel.mp4.teil"}, {"als Ziel selbst", "ziel.mp4"}};
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    TestApp t;
    const fs::path clips = vesk::ablage::ablage_ordner(t.app, "clips");
    schreiben(clips / "a.mp4", "CLIP");
    // A folder of its own, so that the listing at the end shows just the target, the link and any
    // leftover.
    const fs::path o = t.ordner.pfad() / "ziel";
    fs::create_directories(o);
    const fs::path fremd = t.ordner.pfad() / "fremd.mp4";
    schreiben(fremd, "FREMD");
    fs::create_symlink(fremd, o / f.verweis);
    t.dialoge.antwort = o / "ziel.mp4";
    const auto antwort = befehl(t.app, "datei_sichern", {{"pfad", (clips / "a.mp4").string()}, {"vorschlag", "x"}});
    ASSERT_TRUE(antwort.ok) << antwort.fehler;
    EXPECT_EQ(lesen(fremd), "FREMD");
    // The link itself was replaced by the copy. Writing through it would have changed fremd.mp4.
    EXPECT_FALSE(fs::is_symlink(o / "ziel.mp4"));
    EXPECT_EQ(lesen(o / "ziel.mp4"), "CLIP");
    std::set<std::string> namen;
    for (const auto& e : fs::directory_iterator(o)) namen.insert(e.path().filename().string());
    // In the second case both names are "ziel.mp4" and the set shrinks to one. In the first, the
    // planted link must still be there, and no intermediate copy may remain in either.
    EXPECT_EQ(namen, (std::set<std::string>{"ziel.mp4", f.verweis}));
  }
}

// A name that is not UTF-8 cannot go to the page and come back as itself: the page would ask for
// the name with U+FFFD in it, another file. Such a name is refused by name, nothing registered.
TEST(LokalOeffnen, NamenDieKeinUtf8Sind) {
  TestApp t;
  const fs::path o = t.ordner.pfad();
  // The second name holds the UTF-8 bytes of U+FFFD, exactly what a lossy conversion makes of the
  // first. Both files exist with different contents, so a mix-up would hit a real file.
  const fs::path roh = o / "non\xffutf8.mp4", ersatz = o / "non\xef\xbf\xbdutf8.mp4";
  schreiben(roh, "ROH");
  schreiben(ersatz, "ERSATZ");
  t.dialoge.antwort = roh;
  auto antwort = befehl(t.app, "lokal_oeffnen", {{"art", "video"}});
  // The message has to be valid UTF-8 itself, so it shows the name with the replacement character.
  EXPECT_EQ(antwort.fehler, "Datei öffnen: Der Name von „" + ersatz.string() +
                                "“ enthält Zeichen in einer anderen Kodierung als UTF-8 — bitte die Datei umbenennen");
  EXPECT_TRUE(t.freigabe.freigegeben.empty());
  EXPECT_TRUE(vesk::lokal::lesen_aus(t.app.daten_ordner / "lokal.json").empty());
  // the file that really carries U+FFFD in its name is a name like any other
  t.dialoge.antwort = ersatz;
  antwort = befehl(t.app, "lokal_oeffnen", {{"art", "video"}});
  ASSERT_TRUE(antwort.ok) << antwort.fehler;
  EXPECT_EQ(std::get<vesk::ojson>(antwort.wert)["vorhanden"], true);
  EXPECT_EQ(t.freigabe.freigegeben, std::vector<fs::path>{ersatz});
  // saving under such a name is refused before anything is written
  const fs::path clips = vesk::ablage::ablage_ordner(t.app, "clips");
  schreiben(clips / "a.mp4", "CLIP");
  t.dialoge.antwort = o / "ziel\xff.mp4";
  antwort = befehl(t.app, "datei_sichern", {{"pfad", (clips / "a.mp4").string()}, {"vorschlag", "x"}});
  EXPECT_EQ(antwort.fehler.rfind("Nicht gesichert: Der Name von „", 0), 0u) << antwort.fehler;
  EXPECT_FALSE(fs::exists(o / "ziel\xff.mp4"));
  EXPECT_EQ(lesen(roh), "ROH");
}

// Slashes, backslashes, colons and control characters become "-", then blanks, no-break spaces and
// dots are cut from both ends. The order shows in "\tA": the tab turns into "-" and stays instead
// of being trimmed. If nothing is left the name is "Clip", and ".mp4" is added unless the name
// already ends in it in any case.
TEST(DateiSichern, Dateiname) {
  struct Fall {
    std::string vorschlag, name;
  } faelle[] = {
      {"", "Clip.mp4"},
      {"...", "Clip.mp4"},
      {"  ..Probe.MP4.. ", "Probe.MP4"},
      {"Tanz: Probe/2", "Tanz- Probe-2.mp4"},
      {"\tA", "-A.mp4"},
      {"\u00a0Probe\u00a0", "Probe.mp4"},
      {"a\\b\x7f" "c\u0085", "a-b-c-.mp4"},
      {"Was? *ja* <x> \"|\"", "Was? *ja* <x> \"|\".mp4"},
      {"x.Mp4", "x.Mp4"},
  };
  for (const auto& f : faelle) EXPECT_EQ(vesk::lokal::dateiname(f.vorschlag), f.name) << f.vorschlag;
}

TEST(DateiSichern, VeskBefehlBeantwortetDialogeAusDatei) {
  testhilfe::TempOrdner o;
  // Both folders lie in the temporary directory, so the started program does not touch the user's
  // own data.
  const std::map<std::string, std::string> env{{"XDG_DATA_HOME", (o.pfad() / "d").string()},
                                               {"XDG_CONFIG_HOME", (o.pfad() / "k").string()}};
  const fs::path video = o.pfad() / "Probe.mp4";
  schreiben(video, "v");
  schreiben(o.pfad() / "antwort", video.string() + "\n");
  auto lauf = testhilfe::starten({testhilfe::bin("vesk-befehl"), "--dialog-antwort", (o.pfad() / "antwort").string(),
                                  "lokal_oeffnen", R"({"art":"video"})"},
                                 env);
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  EXPECT_NE(lauf.aus.find("\"pfad\":\"" + video.string() + "\",\"name\":\"Probe\",\"art\":\"video\""), std::string::npos) << lauf.aus;
  EXPECT_NE(lauf.err.find("dialog oeffnen {\"titel\":\"Video öffnen\""), std::string::npos) << lauf.err;
  EXPECT_NE(lauf.err.find("freigabe " + video.string()), std::string::npos) << lauf.err;
  // Without an answer file the dialog counts as cancelled, which is a success with null.
  auto abbruch = testhilfe::starten({testhilfe::bin("vesk-befehl"), "lokal_oeffnen", R"({"art":"musik"})"}, env);
  EXPECT_EQ(abbruch.aus, "{\"ok\":null}\n");
}

}  // namespace
