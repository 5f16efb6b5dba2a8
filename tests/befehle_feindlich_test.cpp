// Hostile calls through the real dispatcher: wrong types, absurd numbers, paths out of the data
// folder, links, a named pipe, a text posing as a video, non-UTF-8 and deeply nested values. Every
// call ends with a clean error, and no file outside the data folder changes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <limits>
#include <map>
#include <string>

#include "hilfen/fixturen.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"
#include "befehle/befehle.hpp"
#include "lib/text.hpp"
#include "ablage/ablage.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testhilfe::befehl;

const std::string kId = "3f2b9c1e-5a7d-4e21-9b0c-6d8e1f2a3b4c";

// `n` nested arrays around 0, built without recursion.
json tief(int n) { return json::parse(std::string(n, '[') + "0" + std::string(n, ']')); }

std::string lesen(const fs::path& p) {
  std::ifstream ein(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(ein), {}};
}

// Every file below `ordner` except the data folder: path → size and contents.
std::map<std::string, std::string> abbild(const fs::path& ordner, const fs::path& ausser) {
  std::map<std::string, std::string> bild;
  for (auto it = fs::recursive_directory_iterator(ordner); it != fs::recursive_directory_iterator(); ++it) {
    // The excluded folder is left out with everything below it: without disabling the pending
    // recursion the iterator would still descend into it. An empty path matches no entry, so the
    // whole tree is recorded.
    if (it->path() == ausser) {
      it.disable_recursion_pending();
      continue;
    }
    // symlink_status looks at the entry itself and does not follow links. A link or pipe is
    // recorded by its type number alone, since reading a pipe without a writer would block and
    // reading through a link would record its target's contents as the link's.
    const auto s = it->symlink_status();
    bild[it->path().string()] = fs::is_regular_file(s) ? lesen(it->path()) : std::to_string(int(s.type()));
  }
  return bild;
}

// Lays out the traps before each test: real files outside the data folder, links in clips that
// lead to them, a named pipe in quellen with a link to it, and a text file with a video's name.
// The helpers below build well-formed arguments into which the cases put their bad values.
struct Feindlich : ::testing::Test {
  testhilfe::TestApp t;
  fs::path quellen, clips, aussen, fifo, text_video, video;

  void SetUp() override {
    quellen = vesk::ablage::ablage_ordner(t.app, "quellen");
    clips = vesk::ablage::ablage_ordner(t.app, "clips");
    vesk::ablage::ablage_ordner(t.app, "musik");
    aussen = t.ordner.pfad() / "aussen";
    fs::create_directories(aussen);
    fs::copy_file(testhilfe::figuren_video(), aussen / "geheim.mp4");
    std::ofstream(aussen / "geheim.txt") << "geheim";
    video = quellen / "v.mp4";
    fs::copy_file(testhilfe::figuren_video(), video);
    fifo = quellen / "rohr.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    text_video = quellen / "text.mp4";
    std::ofstream(text_video) << "kein Video, nur Text\n";
    // Two links lead out of the data folder, the third to the pipe. A check that looked just at
    // the written path would accept them all; the cases below expect a refusal.
    fs::create_symlink(aussen / "geheim.mp4", clips / "raus.mp4");
    fs::create_symlink(aussen / "geheim.txt", clips / "raus.jpg");
    fs::create_symlink(fifo, clips / "rohr.mp4");
  }

  // Plausible settings with the given keys replaced. The track named here does not exist in the
  // fixture, so cases that expect a message about width, height or frame rate also pin that these
  // numbers are reported ahead of the missing file.
  json blende(json extra) const {
    json b = {{"spur_pfad", (clips / (kId + ".spur.y")).string()}, {"breite", 64}, {"hoehe", 36}, {"fps", 15},
              {"staerke_px", 18}};
    b.update(extra);
    return b;
  }

  // Piece i runs from i to i + 0.5, so the 3,000 pieces used below are well formed one by one and
  // just their number breaks the limit of 400.
  static json viele_stuecke(int n) {
    json liste = json::array();
    for (int i = 0; i < n; ++i) liste.push_back({{"von", i}, {"bis", i + 0.5}});
    return liste;
  }

  json spur_auftrag(const fs::path& quelle, double ende) const {
    return {{"mark_id", kId}, {"quelle_pfad", quelle.string()}, {"start", 0}, {"end", ende}, {"breite", 64}, {"hoehe", 36}};
  }

  static json analyse(const fs::path& quelle) {
    return {{"mediaId", kId}, {"quellePfad", quelle.string()}, {"breite", 64}, {"hoehe", 36},
            {"bereiche", {{{"von", 0}, {"bis", 1}}}}};
  }

  // A complete job with the case's keys laid over it. update replaces whole top-level values, so a
  // nested object such as blende must be passed complete, which the blende helper does. In the
  // braces, pairs that start with a string become an object; one more pair of braces round it
  // makes a list of one.
  json auftrag(json extra) const {
    json j = {{"mark_id", kId},         {"media_id", nullptr},    {"quelle_pfad", video.string()},
              {"start", 0.0},           {"end", 1.0},             {"original_ton", false},
              {"musik_pfad", nullptr},  {"musik_lautstaerke", 1}, {"blende", nullptr}};
    j.update(extra);
    return j;
  }
};

// Sends the cases through the dispatcher one after the other and compares the start and end of
// each error, so that the text shows which check refused the call. Afterwards the tree outside the
// data folder must equal the snapshot taken before the first call.
TEST_F(Feindlich, JederAufrufEndetMitSaubererMeldung) {
  const auto vorher = abbild(t.ordner.pfad(), t.app.daten_ordner);
  const std::string tief_text = "Argumente lesen: zu tief verschachtelt (mehr als 64 Ebenen)";
  const std::string keine_regulaere = "“ ist keine reguläre Datei";
  // A valid piece. As the first of two it makes the error name piece 2, and json(3000, teil)
  // copies it into a list that exceeds the limit of 400.
  const json teil = {{"von", 0.0}, {"bis", 1.0}};
  // Start and end are compared separately because in many cases a path stands between them that
  // depends on the test's folder. An empty start or end matches any text; such a case still needs
  // a non-empty error.
  struct Fall {
    std::string befehl;
    json args;
    std::string fehler;  // the answer's error starts with this …
    std::string endet = "";  // … and ends with this
  } faelle[] = {
      // wrong types, ids that are paths
      {"projekt_speichern", {{"markId", 5}, {"projekt", json::object()}}, "Argumente lesen: invalid args `markId`"},
      {"projekt_speichern", {{"markId", "../../aussen/x"}, {"projekt", json::object()}}, ""},
      {"lokal_marks_speichern", {{"mediaId", "../../../aussen/geheim"}, {"marks", json::array()}}, ""},
      {"takt_messen", {{"quellePfad", video.string()}, {"start", "0"}, {"end", 1}}, "Argumente lesen: invalid args `start`"},
      // paths out of the data folder, links, a pipe, a text posing as a video, non-UTF-8
      {"datei_groesse", {{"pfad", "/etc/passwd"}}, "Dateigröße: nur Dateien im Datenordner"},
      {"datei_groesse", {{"pfad", (clips / "raus.mp4").string()}}, "Dateigröße: nur Dateien im Datenordner"},
      {"datei_groesse", {{"pfad", (clips / ".." / ".." / ".." / "aussen" / "geheim.txt").string()}},
       "Dateigröße: nur Dateien im Datenordner"},
      {"poster_erzeugen", {{"clipPfad", (clips / "raus.mp4").string()}, {"dauer", 1.0}}, "Poster: nur für fertige Clips"},
      {"datei_hochladen",
       {{"pfad", (clips / "raus.mp4").string()}, {"url", "https://127.0.0.1:1/x"}, {"contentType", "video/mp4"},
        {"schluessel", "clip"}},
       "Hochladen: nur fertige Clips"},
      {"quelle_info", {{"pfad", fifo.string()}}, "Quelle lesen: „", keine_regulaere},
      {"quelle_info", {{"pfad", "/dev/zero"}}, "Quelle lesen: „", keine_regulaere},
      {"quelle_info", {{"pfad", text_video.string()}}, "ffprobe: "},
      {"quelle_info", {{"pfad", (quellen / "\xff\xfe.mp4").string()}}, "ffprobe: "},
      {"quelle_ton", {{"mediaId", kId}, {"quellePfad", fifo.string()}}, "Ton der Quelle: „", keine_regulaere},
      {"musik_ziehen", {{"titelPfad", fifo.string()}, {"speed", 1.0}, {"method", "none"}}, "Musik ziehen: „",
       keine_regulaere},
      {"takt_messen", {{"quellePfad", fifo.string()}, {"start", 0}, {"end", 1}}, "Takt messen: „", keine_regulaere},
      {"takt_quelle", {{"mediaId", kId}, {"quellePfad", fifo.string()}}, "Takt messen: „", keine_regulaere},
      {"takt_messen", {{"quellePfad", video.string()}, {"start", -1}, {"end", 1}}, "Anfang darf nicht negativ sein"},
      {"takt_messen", {{"quellePfad", video.string()}, {"start", 0}, {"end", std::numeric_limits<double>::infinity()}}, "Ende muss hinter dem Anfang liegen"},
      // absurd render jobs
      {"clip_erzeugen", {{"auftrag", auftrag({{"start", -1.0}})}}, "Anfang darf nicht negativ sein"},
      {"clip_erzeugen", {{"auftrag", auftrag({{"end", 1e308}})}}, "Zeiten müssen innerhalb von 24 Stunden liegen"},
      {"clip_erzeugen", {{"auftrag", auftrag({{"folge", {{{"von", 0.0}, {"bis", 1.0}, {"tempo", -1.0}}}}})}},
       "Stück 1: Tempo -1 gibt es nicht"},
      {"clip_erzeugen", {{"auftrag", auftrag({{"folge", {{{"von", 0.0}, {"bis", 1.0}, {"tempo", 1e-300}}}}})}},
       "Stück 1: Tempo "},
      {"clip_erzeugen",
       {{"auftrag", auftrag({{"folge", {teil, {{"von", 1.0}, {"bis", 2.0}, {"uebergang", "weich"}, {"blende", 1e308}}}}})}},
       "Stück 2: Überblendung muss zwischen 0 und 24 Stunden liegen"},
      {"clip_erzeugen", {{"auftrag", auftrag({{"zoom", {{{"t", 0}, {"faktor", 1e308}, {"x", 0.5}, {"y", 0.5}}}}})}},
       "Stützpunkt 1: Faktor muss zwischen 1 und 3 liegen"},
      {"clip_erzeugen", {{"auftrag", auftrag({{"zoom", {{{"t", 0}, {"faktor", 1}, {"x", -5}, {"y", 0.5}}}}})}},
       "Stützpunkt 1: Mitte muss zwischen 0 und 1 liegen"},
      {"clip_erzeugen", {{"auftrag", auftrag({{"stuecke", {{{"von", 0.0}, {"bis", 1e308}}}}})}},
       "Stück 1: Zeiten müssen innerhalb von 24 Stunden liegen"},
      {"clip_erzeugen", {{"auftrag", auftrag({{"musik_lautstaerke", 1e308}})}},
       "Lautstärke der Musik muss zwischen 0 und 10 liegen"},
      {"clip_erzeugen",
       {{"auftrag", auftrag({{"o_ton", {{{"von", 0}, {"bis", 1}, {"ab", 0}, {"pegel", -3}, {"ein", 0}, {"aus", 0}}}}})}},
       "Originalton 1: Pegel muss zwischen 0 und 10 liegen"},
      {"clip_erzeugen", {{"auftrag", auftrag({{"quelle_pfad", fifo.string()}})}}, "Quelle prüfen: „"},
      {"clip_erzeugen", {{"auftrag", auftrag({{"blende", blende({{"spur_pfad", (aussen / "geheim.txt").string()}})}})}},
       "Schärfe-Spur prüfen: „", "“ ist keine Spur aus dem Datenordner"},
      {"clip_erzeugen", {{"auftrag", auftrag({{"blende", blende({{"spur_pfad", (clips / "raus.jpg").string()}})}})}},
       "Schärfe-Spur prüfen: „", "“ ist keine Spur aus dem Datenordner"},
      {"clip_erzeugen", {{"auftrag", auftrag({{"blende", blende({{"staerke_px", 1e308}})}})}}, "Unschärfe: Stärke darf höchstens 100000000 px sein"},
      {"clip_erzeugen", {{"auftrag", auftrag({{"blende", blende({{"breite", 0}})}})}},
       "Schärfe-Spur prüfen: Breite muss zwischen 2 und 4096 Pixeln liegen"},
      {"clip_erzeugen", {{"auftrag", auftrag({{"blende", blende({{"breite", 1}})}})}},
       "Schärfe-Spur prüfen: Breite muss zwischen 2 und 4096 Pixeln liegen"},
      {"clip_erzeugen", {{"auftrag", auftrag({{"blende", blende({{"hoehe", 0}})}})}},
       "Schärfe-Spur prüfen: Höhe muss zwischen 1 und 4096 Pixeln liegen"},
      {"clip_erzeugen", {{"auftrag", auftrag({{"blende", blende({{"hoehe", 100000}})}})}}, "Schärfe-Spur prüfen: Höhe muss"},
      {"clip_erzeugen", {{"auftrag", auftrag({{"blende", blende({{"fps", 0}})}})}}, "Schärfe-Spur prüfen: Bildrate muss"},
      {"clip_erzeugen", {{"auftrag", auftrag({{"blende", blende({{"fps", 100000}})}})}}, "Schärfe-Spur prüfen: Bildrate muss"},
      {"clip_erzeugen", {{"auftrag", auftrag({{"folge", {{{"von", 0.0}, {"bis", 1.0}, {"hintergrund", 1e308}}}}})}},
       "Stück 1: Unschärfe: Stärke darf höchstens 100000000 px sein"},
      {"clip_erzeugen", {{"auftrag", auftrag({{"folge", json(3000, teil)}})}}, "Mehr als 400 Stücke passen nicht in einen Clip"},
      {"clip_erzeugen", {{"auftrag", auftrag({{"stuecke", viele_stuecke(3000)}})}}, "Mehr als 400 Stücke passen nicht in einen Clip"},
      // the sources of the analysis commands: a pipe, also through a link in the data folder
      {"blende_vorschau", {{"pfad", fifo.string()}, {"zeit", 0}, {"breite", 64}, {"hoehe", 36}}, "Quelle lesen: „", keine_regulaere},
      {"blende_vorschau", {{"pfad", (clips / "rohr.mp4").string()}, {"zeit", 0}, {"breite", 64}, {"hoehe", 36}},
       "Quelle lesen: „", keine_regulaere},
      {"blende_spur", {{"auftrag", spur_auftrag(fifo, 1.0)}}, "Quelle lesen: „", keine_regulaere},
      {"blende_spur", {{"auftrag", spur_auftrag(video, 1e308)}}, "Zeiten müssen innerhalb von 24 Stunden liegen"},
      {"rahmen_bereitstellen", analyse(clips / "rohr.mp4"), "Quelle lesen: „", keine_regulaere},
      {"gesichter_bereitstellen", analyse(clips / "rohr.mp4"), "Quelle lesen: „", keine_regulaere},
      {"gesichter_bereitstellen", analyse("/dev/zero"), "Quelle lesen: „", keine_regulaere},
      {"schaerfen_standbild", {{"mediaId", kId}, {"quellePfad", video.string()}, {"zeit", 1e308}, {"staerke", 1}},
       "Standbild: ungültige Zeit"},
      // raw system texts
      {"datei_groesse", {{"pfad", (clips / "fehlt.mp4").string()}}, "Dateigröße: „", "fehlt.mp4“ gibt es nicht"},
      {"spur_fenster", {{"mediaId", kId}, {"vonBild", -1}, {"anzahl", 1}}, "Argumente lesen: invalid args `vonBild`"},
      {"clip_erzeugen", {{"auftrag", auftrag({{"quelle_pfad", text_video.string()}})}}, "ffprobe: "},
      {"clip_erzeugen", {{"auftrag", auftrag({{"musik_pfad", (aussen / "geheim.mp4").string()}})}},
       "Musik prüfen: „", "“ ist weder ein geladener Titel noch eine geöffnete Datei"},
      {"clip_erzeugen", {{"auftrag", auftrag({{"musik_pfad", fifo.string()}})}}, "Musik prüfen: „"},
      {"ton_probe_erzeugen", {{"auftrag", auftrag({{"start", -1.0}})}}, "Anfang darf nicht negativ sein"},
      {"ton_probe_erzeugen", {{"auftrag", auftrag({{"musik_pfad", (clips / "raus.mp4").string()}})}},
       "Musik prüfen: „"},
  };
  for (const auto& f : faelle) {
    // One case carries a path with the bytes ff fe. A plain dump throws on invalid UTF-8, so the
    // handler writes replacement characters instead. The cut at 300 keeps jobs with 3,000 pieces
    // from filling the report.
    SCOPED_TRACE(f.befehl + " " + f.args.dump(-1, ' ', false, json::error_handler_t::replace).substr(0, 300));
    // A call that hangs (a tool waiting on a pipe) fails here instead of blocking the suite.
    auto laeuft = std::async(std::launch::async, [&] { return befehl(t.app, f.befehl, f.args); });
    ASSERT_EQ(laeuft.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto a = laeuft.get();
    ASSERT_FALSE(a.ok);
    EXPECT_FALSE(a.fehler.empty());
    EXPECT_EQ(a.fehler.rfind(f.fehler, 0), 0u) << a.fehler;
    EXPECT_TRUE(a.fehler.size() >= f.endet.size() && a.fehler.ends_with(f.endet)) << a.fehler;
    EXPECT_EQ(vesk::text::gueltig(a.fehler), a.fehler);
  }
  EXPECT_EQ(abbild(t.ordner.pfad(), t.app.daten_ordner), vorher);
  // The snapshot leaves out the data folder, so this checks separately that none of the jobs
  // carrying this mark id left a project file there.
  EXPECT_FALSE(fs::exists(t.app.daten_ordner / "clips" / (kId + ".projekt.json")));
}

TEST_F(Feindlich, GespeicherteDateienAlsRohrGeraetOderUebergross) {
  // Stored documents and tracks replaced by a named pipe, a link to a device or a file over the
  // document limit (sparse: it takes no space): every read ends at once with the step's text.
  const fs::path lokal = vesk::ablage::ablage_ordner(t.app, "lokal");
  enum class Art { rohr, geraet, gross };
  // Removal comes first because mkfifo and creating a link fail on an existing name, and because
  // writing through the previous variant's link would go to /dev/zero instead of a file.
  // fs::remove deletes the link, not its target. A failed ASSERT in here leaves the lambda, not
  // the test.
  const auto hinlegen = [](const fs::path& p, Art art) {
    fs::remove(p);
    if (art == Art::rohr) {
      ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
    }
    if (art == Art::geraet) fs::create_symlink("/dev/zero", p);
    if (art == Art::gross) {
      // The temporary stream is closed at the end of its statement, before the resize. The file
      // then has 64 · 1,048,576 + 1 = 67,108,865 bytes, so a limit that let even one extra byte
      // through would show.
      std::ofstream(p).put('[');
      fs::resize_file(p, 64u * 1024 * 1024 + 1);
    }
  };
  const json id = {{"markId", kId}, {"mediaId", kId}};
  struct Fall {
    fs::path datei;
    std::string befehl;
    json args;
    std::string fehler;  // the answer's error starts with this; empty: an ok answer
  } faelle[] = {
      {clips / (kId + ".projekt.json"), "projekt_laden", id, "Projektdatei lesen: "},
      {quellen / (kId + ".effekte.json"), "quelle_effekte_laden", id, "Effekte der Quelle lesen: "},
      {lokal / (kId + ".marks.json"), "lokal_marks_laden", id, "Markierungen lesen: "},
      {t.app.daten_ordner / "lokal.json", "lokal_liste", {{"art", "video"}}, ""},
      {quellen / (kId + ".spur.json"), "spur_quelle_stand", id, "Schärfe-Spur der Quelle ist noch nicht angelegt"},
      {quellen / (kId + ".spur.json"), "spur_fenster", {{"mediaId", kId}, {"vonBild", 0}, {"anzahl", 1}},
       "Schärfe-Spur der Quelle ist noch nicht angelegt"},
      {quellen / (kId + ".spur.json"), "spur_clip_bereitstellen",
       {{"mediaId", kId}, {"markId", kId}, {"stuecke", {{{"von", 0}, {"bis", 1}}}}},
       "Schärfe-Spur der Quelle ist noch nicht angelegt"},
  };
  const auto vorher = abbild(t.ordner.pfad(), t.app.daten_ordner);
  for (const auto& f : faelle) {
    for (Art art : {Art::rohr, Art::geraet, Art::gross}) {
      SCOPED_TRACE(f.befehl + " " + std::to_string(int(art)));
      hinlegen(f.datei, art);
      auto laeuft = std::async(std::launch::async, [&] { return befehl(t.app, f.befehl, f.args); });
      ASSERT_EQ(laeuft.wait_for(std::chrono::seconds(60)), std::future_status::ready);
      const auto a = laeuft.get();
      // The list command is expected to succeed even though its file cannot be used, so there is
      // no error text to compare.
      if (f.fehler.empty()) {
        EXPECT_TRUE(a.ok) << a.fehler;
        continue;
      }
      EXPECT_EQ(a.fehler.rfind(f.fehler, 0), 0u) << a.fehler;
      // A start that ends in a colon and a space expects a cause after it; the track rows give
      // their full message instead. Pipe and device share one cause, as neither is a regular file,
      // while the large file has its own.
      if (f.fehler.ends_with(": ")) {
        // The document's own step, then the German cause.
        const std::string grund = art == Art::gross ? "zu groß (mehr als 64 MiB)" : "“ ist keine reguläre Datei";
        EXPECT_TRUE(a.fehler.ends_with(grund)) << a.fehler;
      }
    }
    fs::remove(f.datei);
  }
  EXPECT_EQ(abbild(t.ordner.pfad(), t.app.daten_ordner), vorher);
}

TEST_F(Feindlich, TiefVerschachtelteArgumenteLaufenNicht) {
  // Deep enough that any recursive copy or dump would overflow the stack: the values are only
  // ever moved here, as the bridge moves them.
  struct Fall {
    const char* befehl;
    const char* id_schluessel;
    const char* wert_schluessel;
    int tiefe;
  } faelle[] = {
      {"projekt_speichern", "markId", "projekt", 100000},
      {"quelle_effekte_speichern", "mediaId", "effekte", 100000},
      {"lokal_marks_speichern", "mediaId", "marks", 50000},
      {"clip_erzeugen", "", "auftrag", 100000},
      {"app_info", "", "fremd", 100000},
  };
  // The empty path excludes nothing, so unlike in the tests above the data folder is compared too:
  // a refused call must not leave even a temporary file there.
  const auto vorher = abbild(t.ordner.pfad(), "");
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.befehl);
    json args = json::object();
    if (f.id_schluessel[0] != '\0') args[f.id_schluessel] = kId;
    // tief returns a temporary, which the assignment moves in, and the arguments are moved on from
    // there. Handing args over without std::move would copy them level by level and could overflow
    // the stack before the call is even made.
    args[f.wert_schluessel] = tief(f.tiefe);
    // The answer comes through a callback that refers to this promise, so the wait below has to
    // end before the promise goes out of scope. The assertion stands before the wait: if the call
    // were not accepted and no callback came, get would block forever.
    std::promise<vesk::Antwort> antwort;
    ASSERT_TRUE(vesk::ausfuehren(t.app, f.befehl, vesk::Nutzlast(std::move(args)),
                                 [&](vesk::Antwort a) { antwort.set_value(std::move(a)); }));
    const auto a = antwort.get_future().get();
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.fehler, "Argumente lesen: zu tief verschachtelt (mehr als 64 Ebenen)");
  }
  // Nothing was written anywhere.
  EXPECT_EQ(abbild(t.ordner.pfad(), ""), vorher);
  // 64 levels are still fine.
  json flach = {{"markId", kId}, {"projekt", {{"version", 1}, {"a", tief(62)}}}};
  // The outer object is level 1, projekt is level 2 and the 62 arrays fill levels 3 to 64, exactly
  // the limit. One more array would have to be refused.
  EXPECT_TRUE(befehl(t.app, "projekt_speichern", flach).ok);
}

TEST_F(Feindlich, GespeicherteDokumenteZuTiefOderKaputt) {
  // Stored documents too deep for any reader: refused with the document's own step, kept aside on
  // the next save.
  const std::string tief_text = std::string(100000, '[') + std::string(100000, ']');
  // Written straight to disk, since the save command refuses arguments this deep and could not
  // produce such a file.
  std::ofstream(clips / (kId + ".projekt.json")) << tief_text;
  const fs::path lokal = vesk::ablage::ablage_ordner(t.app, "lokal");
  std::ofstream(lokal / (kId + ".marks.json")) << tief_text;
  struct Fall {
    std::string befehl, fehler;
  } faelle[] = {
      {"projekt_laden", "Projektdatei unlesbar: zu tief verschachtelt (mehr als 64 Ebenen)"},
      {"lokal_marks_laden", "Markierungen unlesbar: zu tief verschachtelt (mehr als 64 Ebenen)"},
  };
  for (const auto& f : faelle) {
    auto a = befehl(t.app, f.befehl, {{"markId", kId}, {"mediaId", kId}});
    EXPECT_EQ(a.fehler, f.fehler) << f.befehl;
  }
  // Saving has to work although the stored document cannot be read. The old file is expected to be
  // kept under a new name with its bytes unchanged, once in each of the two folders.
  ASSERT_TRUE(befehl(t.app, "projekt_speichern", {{"markId", kId}, {"projekt", {{"version", 1}}}}).ok);
  ASSERT_TRUE(befehl(t.app, "lokal_marks_speichern", {{"mediaId", kId}, {"marks", json::array()}}).ok);
  int beiseite = 0;
  for (const fs::path& ordner : {clips, lokal})
    for (const auto& e : fs::directory_iterator(ordner))
      if (e.path().filename().string().find(".unlesbar-") != std::string::npos) {
        EXPECT_EQ(lesen(e.path()), tief_text);
        ++beiseite;
      }
  EXPECT_EQ(beiseite, 2);
}

// Three ways in which a stored list can be unusable: JSON cut off in the middle, bytes that are
// not UTF-8, and valid JSON that is an object where a list belongs. In each case the save must
// write the new list and keep the old contents under another name.
TEST_F(Feindlich, UnlesbareMarkierungenWerdenBeiseitegelegt) {
  const fs::path lokal = vesk::ablage::ablage_ordner(t.app, "lokal");
  const fs::path datei = lokal / (kId + ".marks.json");
  struct Fall {
    const char* name;
    std::string inhalt;
  } faelle[] = {
      {"abgeschnitten", R"([{"id":"a","von":1.5,"bis")"},
      {"kein UTF-8", "[\"\xff\xfe\"]"},
      {"kein Array", R"({"id":"a"})"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    // Clears what the previous case left, or the files laid aside would add up from case to case.
    for (const auto& e : fs::directory_iterator(lokal)) fs::remove(e.path());
    std::ofstream(datei, std::ios::binary) << f.inhalt;
    ASSERT_TRUE(befehl(t.app, "lokal_marks_speichern", {{"mediaId", kId}, {"marks", json::array({1})}}).ok);
    EXPECT_EQ(lesen(datei), "[\n  1\n]");
    std::vector<std::string> beiseite;
    for (const auto& e : fs::directory_iterator(lokal))
      if (e.path().filename().string().rfind(kId + ".marks.json.unlesbar-", 0) == 0) beiseite.push_back(lesen(e.path()));
    // Comparing with a list of one checks two things at once: exactly one copy was made, and it
    // holds the old bytes.
    EXPECT_EQ(beiseite, std::vector<std::string>{f.inhalt});
  }
  // A readable list is simply replaced.
  for (const auto& e : fs::directory_iterator(lokal)) fs::remove(e.path());
  std::ofstream(datei) << "[2]";
  ASSERT_TRUE(befehl(t.app, "lokal_marks_speichern", {{"mediaId", kId}, {"marks", json::array()}}).ok);
  // The single entry is the new list; a copy laid aside or a leftover temporary file would make it
  // two.
  EXPECT_EQ(std::distance(fs::directory_iterator(lokal), fs::directory_iterator()), 1);
}

TEST_F(Feindlich, DokumentUeberDerGrenzeWirdNichtGeschrieben) {
  // 70 MiB of one string: within the depth limit, over the size limit; nothing is written.
  json gross = {{"version", 1}, {"text", std::string(70u * 1024 * 1024, 'x')}};
  // The limit on writing matches the one on reading: a larger document, once saved, would be
  // refused by later loads.
  auto a = befehl(t.app, "projekt_speichern", {{"markId", kId}, {"projekt", gross}});
  EXPECT_EQ(a.fehler, "Projektdatei schreiben: Dokument zu groß (mehr als 64 MiB)");
  std::vector<std::string> namen;
  // All names are collected, not just the project file's, so a temporary file left by the refused
  // save would show as a fourth.
  for (const auto& e : fs::directory_iterator(clips)) namen.push_back(e.path().filename().string());
  EXPECT_EQ(namen.size(), 3u) << ::testing::PrintToString(namen);  // the fixture: two links and a pipe
}

// Checks the order of a save's system calls by running the command-line program under strace and
// reading its log. Matching lines add steps to a list, which is compared as a whole at the end.
// Without strace the test is skipped.
TEST(DokumentSchreiben, SichertDateiUndOrdnerVorUndNachDemUmbenennen) {
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace fehlt";
  testhilfe::TempOrdner ordner;
  // With -f the log also covers threads and child processes, so the save need not run on the main
  // thread. XDG_DATA_HOME points the program at the temporary folder, away from the user's own
  // data; the log is written there as well.
  const auto lauf = testhilfe::starten(
      {"/usr/bin/strace", "-f", "-qq", "-e", "trace=openat,fsync,rename,renameat,renameat2", "-o",
       (ordner.pfad() / "spur").string(), testhilfe::bin("vesk-befehl"), "projekt_speichern",
       R"({"markId":")" + kId + R"(","projekt":{"version":1}})"},
      {{"XDG_DATA_HOME", ordner.pfad().string()}});
  ASSERT_EQ(lauf.status, 0) << lauf.err;
  // The temporary file is opened fresh, flushed, renamed, then its folder is flushed.
  std::ifstream spur(ordner.pfad() / "spur");
  std::vector<std::string> schritte;
  std::string teil_fd, ordner_fd;
  for (std::string z; std::getline(spur, z);) {
    // strace writes the result after the last equals sign, for openat the descriptor number. A
    // line without one, such as a call still unfinished, gives an empty result.
    const auto gleich = z.rfind("= ");
    const std::string ergebnis = gleich == std::string::npos ? "" : z.substr(gleich + 2);
    if (z.find(".projekt.json.teil\"") != std::string::npos && z.find("openat(") != std::string::npos) {
      // O_EXCL, used with O_CREAT, makes the open fail if the name already exists, and O_NOFOLLOW
      // if it is a link, so the save cannot write into a file or through a link that was there
      // before.
      EXPECT_NE(z.find("O_EXCL"), std::string::npos) << z;
      EXPECT_NE(z.find("O_NOFOLLOW"), std::string::npos) << z;
      teil_fd = ergebnis;
      schritte.push_back("oeffnen");
    } else if (z.find("openat(") != std::string::npos && z.find("/clips\"") != std::string::npos &&
               z.find("O_DIRECTORY") != std::string::npos) {
      ordner_fd = ergebnis;
    } else if (z.find("rename") != std::string::npos && z.find(".projekt.json.teil") != std::string::npos) {
      schritte.push_back("umbenennen");
    } else if (z.find("fsync(") != std::string::npos) {
      // A flush counts by phase: before the rename for the file's descriptor, directly after it
      // for the folder's. The system reuses numbers: if the file was 5 and is closed, the folder
      // can be opened as 5, and the number alone would not tell the two flushes apart.
      const bool umbenannt = !schritte.empty() && schritte.back() == "umbenennen";
      if (!umbenannt && !teil_fd.empty() && z.find("fsync(" + teil_fd + ")") != std::string::npos)
        schritte.push_back("datei sichern");
      if (umbenannt && !ordner_fd.empty() && z.find("fsync(" + ordner_fd + ")") != std::string::npos)
        schritte.push_back("ordner sichern");
    }
  }
  // The order is the point. With a rename ahead of the file's flush, a power cut could leave the
  // final name on incomplete contents; without the folder's flush the rename itself could be lost.
  EXPECT_EQ(schritte, (std::vector<std::string>{"oeffnen", "datei sichern", "umbenennen", "ordner sichern"}));
}

}  // namespace
