// The clip focus track command on a generated video with the stand-in models (depth from
// brightness and position, persons = saturated red): the track against the numpy re-implementation
// of the focus maps on the same decoded frames, the progress events, when a stored track is
// reused, and the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "blende/personenmaske.hpp"
#include "blende/bildstrom.hpp"
#include "blende/modell.hpp"
#include "personen/personen.hpp"
#include "blende/spur.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"

namespace {

namespace fs = std::filesystem;
namespace blende = vesk::blende;
namespace personen = vesk::personen;
using nlohmann::json;

// All requests in these tests share this id, so a later call finds the two files in clips that an
// earlier call stored.
const std::string MARK = "0f0e0d0c-0b0a-4908-8706-050403020100";

// Holds an environment variable for the lifetime of the object. The destructor unsets it and does
// not bring back an earlier value. The name is kept as a bare pointer, so it must outlive the
// object; string literals do.
struct Umgebungswert {
  Umgebungswert(const char* name, const char* wert) : name(name) { setenv(name, wert, 1); }
  ~Umgebungswert() { unsetenv(name); }
  const char* name;
};

std::string lesen(const fs::path& pfad) {
  std::ifstream f(pfad, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// 3 s at 25 fps, 320 × 180: a background whose brightness rises to the right, a red box (the
// person) on the left until 1 s, nobody until 1.5 s, then the box on the right (a jump in depth).
fs::path fokus_video(const fs::path& ordner) {
  // Red and green run from 40 at the left edge to 199 at X = 319. The box covers x 40 to 89 before
  // 1 s and x 220 to 269 from 1.5 s on. The single quotes in the graph keep the commas inside
  // lt(t,1) from being read as filter separators.
  const fs::path ziel = ordner / "fokus.mp4";
  const std::string graph =
      "color=c=0x404040:s=320x180:r=25:d=3,format=rgb24,geq=r='40+X/2':g='40+X/2':b='60+Y/2',"
      "drawbox=x=40:y=50:w=50:h=80:color=red:t=fill:enable='lt(t,1)',"
      "drawbox=x=220:y=50:w=50:h=80:color=red:t=fill:enable='gte(t,1.5)'";
  const auto lauf = testhilfe::starten({testhilfe::bin("ffmpeg"), "-hide_banner", "-loglevel", "error", "-f", "lavfi",
                                        "-i", graph, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "12",
                                        ziel.string()});
  if (lauf.status != 0) throw std::runtime_error("Testvideo: " + lauf.err);
  return ziel;
}

// A data folder with the stand-in depth model (fixed 518 × 294) and person network.
struct SpurUmgebung {
  // Members are built in declaration order and destroyed in reverse, so both variables are set
  // before the app exists and stay set until it is gone. The folders below read t.app and
  // therefore have to come after t.
  Umgebungswert mindest{"VESK_MODELL_MINDEST", "10"};
  Umgebungswert host{"VESK_MODELL_HOST", "https://127.0.0.1:9"};
  testhilfe::TestApp t;
  fs::path modelle = t.app.daten_ordner / "modelle";
  fs::path clips = t.app.daten_ordner / "clips";
  fs::path video;

  SpurUmgebung() {
    // This also creates modelle itself, which the first copy below needs.
    fs::create_directories(modelle / "birefnet-lite.mlmodelc");
    fs::copy_file(fs::path(VESK_TESTMODELLE) / "tiefe_518x294.onnx", modelle / "depth-anything-v2-small-518x294.onnx");
    fs::copy_file(fs::path(VESK_TESTMODELLE) / "personen.onnx", modelle / "birefnet-lite.mlmodelc" / "model.onnx");
    // The person network exists once per process, and a later open returns the first instance
    // whatever its path. Without this call a network opened by an earlier test would be used
    // instead of the one copied here.
    personen::personen_vergessen();
    video = fokus_video(t.ordner.pfad());
  }
  // The destructor body runs before the members are destroyed, so the network is dropped while its
  // folder still exists, and the next test starts without it.
  ~SpurUmgebung() { personen::personen_vergessen(); }

  // Leaves out band, so tests that don't add it run with the default. The 320 × 180 is the size of
  // the video, while the track itself has 518 × 294 pixels per frame.
  json auftrag(double start, double end) const {
    return {{"mark_id", MARK}, {"quelle_pfad", video.string()}, {"start", start}, {"end", end},
            {"breite", 320u}, {"hoehe", 180u}};
  }
  // The answer (or {"fehler": text}) and the progress events of this call.
  std::pair<json, std::vector<json>> spur(const json& auftrag) {
    // The sender keeps the events of earlier calls too. Counting them first lets the loop below
    // return just the new ones: after a call with 8 events, the next slice starts at index 8.
    const std::size_t vorher = t.sender.namens("blende-fortschritt").size();
    const auto antwort = testhilfe::befehl(t.app, "blende_spur", {{"auftrag", auftrag}});
    std::vector<json> ereignisse;
    const auto alle = t.sender.namens("blende-fortschritt");
    for (std::size_t i = vorher; i < alle.size(); ++i) ereignisse.push_back(json::parse(alle[i].nutzlast.dump()));
    if (!antwort.ok) return {json{{"fehler", antwort.fehler}}, ereignisse};
    return {json::parse(testhilfe::als_text(antwort)), ereignisse};
  }
  fs::path spur_pfad() const { return clips / (MARK + ".spur.y"); }
  fs::path steckbrief_pfad() const { return clips / (MARK + ".spur.json"); }
};

json ereignis(const std::string& phase, int bild, int gesamt) {
  return {{"mark_id", MARK}, {"phase", phase}, {"bild", bild}, {"gesamt", gesamt}};
}

// Writes bare floats in the machine's byte order with no header, which is why the script is given
// width and height as arguments.
void floats_schreiben(std::ofstream& f, const std::vector<float>& werte) {
  f.write(reinterpret_cast<const char*>(werte.data()), std::streamsize(werte.size() * sizeof(float)));
}

TEST(BlendeSpur, SpurGleichDerNumpyRechnung) {
  SpurUmgebung u;
  const auto [antwort, ereignisse] = u.spur(u.auftrag(0, 3));
  ASSERT_FALSE(antwort.contains("fehler")) << antwort;
  EXPECT_EQ(antwort["breite"], 518);
  EXPECT_EQ(antwort["hoehe"], 294);
  EXPECT_EQ(antwort["fps"], 15);
  EXPECT_EQ(antwort["beschleuniger"], "CPU");
  const int bilder = antwort["bilder"];
  // 3 s at 15 frames per second.
  EXPECT_EQ(bilder, 45);

  // The same frames decoded a second time; depth maps and masks from the same models.
  auto& tiefe = blende::modell_oeffnen(u.modelle / "depth-anything-v2-small-518x294.onnx");
  // The variable hides the namespace of the same name, but lookup of a name before :: skips
  // variables, so the initialiser still finds the namespace.
  auto& personen = personen::personen_oeffnen(u.modelle / "birefnet-lite.mlmodelc");
  const fs::path tiefen_datei = u.t.ordner.pfad() / "tiefe.f32", masken_datei = u.t.ordner.pfad() / "maske.f32";
  {
    // The surrounding block matters: both streams are flushed and closed at its end, before the
    // script reads the files.
    std::ofstream t(tiefen_datei, std::ios::binary), m(masken_datei, std::ios::binary);
    // The range, plane size and frame rate have to match the track's, or the comparison would be
    // between different frames.
    blende::Bildstrom leser({u.video.string(), 0, 3.0, 518, 294, 15});
    std::vector<std::uint8_t> bild(518 * 294 * 3);
    auto modell = tiefe.sperren();
    auto netz = personen.sperren();
    while (leser.naechstes(bild)) {
      floats_schreiben(t, blende::tiefe(*modell, bild, 518, 294));
      // The mask comes back at the size of the frame, not of the video, so both files grow by 518
      // × 294 = 152292 floats per frame and stay in step.
      floats_schreiben(m, blende::personen_maske(*netz, bild, 518, 294, 320, 180));
    }
    EXPECT_EQ(leser.beenden(false), 0);
  }
  const fs::path gold = u.t.ordner.pfad() / "gold.y", gold_json = u.t.ordner.pfad() / "gold.json";
  // The 0.18 is the band the track falls back to when the request names none, as here.
  const auto py = testhilfe::starten({"/usr/bin/python3", std::string(VESK_QUELLBAUM) + "/tests/fokuskarten.py",
                                      tiefen_datei.string(), masken_datei.string(), "518", "294", "0.18",
                                      gold.string(), gold_json.string()});
  ASSERT_EQ(py.status, 0) << py.err;
  const auto erwartet = json::parse(lesen(gold_json));
  EXPECT_EQ(erwartet["bilder"], bilder);
  EXPECT_EQ(antwort["zweifel"], erwartet["zweifel"]);
  EXPECT_EQ(antwort["personen_bilder"], erwartet["personen_bilder"]);
  const std::string spur = lesen(u.spur_pfad()), golden = lesen(gold);
  // One byte per pixel: 45 × 152292 = 6853140 bytes.
  ASSERT_EQ(spur.size(), std::size_t(bilder) * 518 * 294);
  // Counting the differences gives one number on failure instead of a message for each of millions
  // of bytes.
  std::size_t abweichend = 0;
  for (std::size_t i = 0; i < spur.size(); ++i) abweichend += spur[i] != golden[i];
  EXPECT_EQ(abweichend, 0u);

  // The clip really holds and jumps: nobody between 1 s and 1.5 s, the box elsewhere after it.
  const std::string zweifel = antwort["zweifel"].dump();
  EXPECT_NE(zweifel.find("\"gehalten\""), std::string::npos) << zweifel;
  EXPECT_NE(zweifel.find("\"sprung\""), std::string::npos) << zweifel;
  // The box is visible for about 15 frames before 1 s and about 22 after 1.5 s, so roughly 37 of
  // 45; the bound leaves room for rounding at the edges.
  EXPECT_GT(antwort["personen_bilder"].get<int>(), 30);

  // The profile, written in its key order.
  const auto steckbrief = lesen(u.steckbrief_pfad());
  // Compared as text because parsing into json sorts the keys and would hide their order. The
  // prefix stops before the value of personen_bilder, which was checked against the script above.
  const std::string kopf = R"({"quelle_pfad":)" + json(u.video.string()).dump() +
                           R"(,"start":0.0,"end":3.0,"breite":518,"hoehe":294,"fps":15,"band":0.18,"bilder":45,)"
                           R"("ableitung":"tiefe+personen@birefnet-lite-1024+glatt+objektiv+abstand","personen_bilder":)";
  EXPECT_EQ(steckbrief.substr(0, kopf.size()), kopf);
  EXPECT_EQ(json::parse(steckbrief)["zweifel"], antwort["zweifel"]);
  EXPECT_FALSE(fs::exists(u.clips / (MARK + ".spur.json.teil")));
  // One modell event, one for frame 0 and one for each third frame up to 45 make 1 + 1 + 15 = 17.
  EXPECT_GE(ereignisse.size(), 17u);
}

TEST(BlendeSpur, EreignisseEinerSekundeUndWiederverwendung) {
  SpurUmgebung u;
  const auto [erste, ereignisse] = u.spur(u.auftrag(0, 1));
  ASSERT_FALSE(erste.contains("fehler")) << erste;
  ASSERT_EQ(erste["bilder"], 15);
  // Progress comes at each third frame, and a closing event repeats the final count, so 15 appears
  // twice.
  const std::vector<json> erwartet = {ereignis("modell", 0, 0),  ereignis("bilder", 0, 15),  ereignis("bilder", 3, 15),
                                      ereignis("bilder", 6, 15), ereignis("bilder", 9, 15),  ereignis("bilder", 12, 15),
                                      ereignis("bilder", 15, 15), ereignis("bilder", 15, 15)};
  EXPECT_EQ(ereignisse, erwartet);
  EXPECT_GT(erste["sekunden"].get<double>(), 0.0);

  const auto [zweite, wieder] = u.spur(u.auftrag(0, 1));
  EXPECT_EQ(wieder, (std::vector<json>{ereignis("modell", 0, 0), ereignis("cache", 15, 15)}));
  // A reused track must give the same answer as the computed one, apart from the time, which is
  // exactly 0.
  auto gleich = erste;
  gleich["sekunden"] = 0.0;
  EXPECT_EQ(zweite, gleich);
}

TEST(BlendeSpur, WiederverwendungNurBeiGleichemAuftrag) {
  SpurUmgebung u;
  const json basis = u.auftrag(0, 1);
  const fs::path kopie = u.t.ordner.pfad() / "kopie.mp4";
  fs::copy_file(u.video, kopie);
  // One row of the table: auftrag derives the second request from the basic one, vorher tampers
  // with the stored files in between, and wieder says whether the stored track should be reused.
  struct Fall {
    const char* name;
    std::function<json(json)> auftrag;
    std::function<void()> vorher;
    bool wieder;
  };
  // The old profile is read completely before the stream truncates it, and the temporary stream
  // closes at the end of its statement, so the next call sees the finished file.
  const auto steckbrief_aendern = [&](const std::string& schluessel, const json& wert) {
    auto s = json::parse(lesen(u.steckbrief_pfad()));
    s[schluessel] = wert;
    std::ofstream(u.steckbrief_pfad()) << s.dump();
  };
  // The first three rows show that a missing band, null and 0.18 count as the same request. The
  // later rows each change one thing, in the request or on disk, that must force a new
  // computation.
  const std::vector<Fall> faelle = {
      {"ohne band", [](json a) { return a; }, {}, true},
      {"band null", [](json a) { a["band"] = nullptr; return a; }, {}, true},
      {"band 0.18", [](json a) { a["band"] = 0.18; return a; }, {}, true},
      {"band 0.2", [](json a) { a["band"] = 0.2; return a; }, {}, false},
      {"anderer Pfad", [&](json a) { a["quelle_pfad"] = kopie.string(); return a; }, {}, false},
      {"anderer Anfang", [](json a) { a["start"] = 0.2; return a; }, {}, false},
      {"anderes Ende", [](json a) { a["end"] = 1.2; return a; }, {}, false},
      {"Spur ein Byte kürzer", [](json a) { return a; },
       [&] { fs::resize_file(u.spur_pfad(), fs::file_size(u.spur_pfad()) - 1); }, false},
      {"andere Ableitung", [](json a) { return a; }, [&] { steckbrief_aendern("ableitung", "tiefe"); }, false},
      {"andere Ebenengröße", [](json a) { return a; }, [&] { steckbrief_aendern("breite", 517u); }, false},
      {"unlesbarer Steckbrief", [](json a) { return a; }, [&] { std::ofstream(u.steckbrief_pfad()) << "{kaputt"; },
       false},
      {"Spur fehlt", [](json a) { return a; }, [&] { fs::remove(u.spur_pfad()); }, false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    // Needed in each round, because the previous row may have replaced or damaged the stored
    // track.
    ASSERT_FALSE(u.spur(basis).first.contains("fehler"));  // the track of the basic request is stored
    // Rows without tampering hold an empty function, and calling that would throw.
    if (f.vorher) f.vorher();
    const auto [antwort, ereignisse] = u.spur(f.auftrag(basis));
    ASSERT_FALSE(antwort.contains("fehler")) << antwort;
    ASSERT_GE(ereignisse.size(), 2u);
    // Event 0 is modell on both paths; event 1 is the first to tell them apart.
    EXPECT_EQ(ereignisse[1]["phase"], f.wieder ? "cache" : "bilder");
    EXPECT_EQ(antwort["sekunden"].get<double>() == 0.0, f.wieder);
    // Holds for reused and recomputed tracks alike, so a shortened or missing file must have been
    // written anew. 15 frames give 2284380 bytes.
    EXPECT_EQ(fs::file_size(u.spur_pfad()), antwort["bilder"].get<std::uintmax_t>() * 518 * 294);
  }
}

TEST(BlendeSpur, Fehler) {
  SpurUmgebung u;
  // Checks before anything is touched: no event, no file.
  auto a = u.auftrag(1, 1);
  EXPECT_EQ(u.spur(a).first, json({{"fehler", "Ende muss hinter dem Anfang liegen"}}));
  a = u.auftrag(2, 1);
  EXPECT_EQ(u.spur(a).first, json({{"fehler", "Ende muss hinter dem Anfang liegen"}}));
  // The end lies after the start here, so the message can come just from the check on the start.
  a = u.auftrag(-1, 1);
  EXPECT_EQ(u.spur(a).first, json({{"fehler", "Anfang darf nicht negativ sein"}}));
  a = u.auftrag(0, 1);
  // The id becomes part of the file names, and this one would lead out of the clips folder.
  a["mark_id"] = "../x";
  EXPECT_EQ(u.spur(a).first, json({{"fehler", "Ungültige mark_id"}}));
  // Looks at the whole log of the sender, so it covers the four refused calls together.
  EXPECT_TRUE(u.t.sender.namens("blende-fortschritt").empty());
  EXPECT_FALSE(fs::exists(u.spur_pfad()));

  // A source ffmpeg cannot read after a good track: the profile goes, the track is left empty.
  ASSERT_FALSE(u.spur(u.auftrag(0, 1)).first.contains("fehler"));
  ASSERT_TRUE(fs::exists(u.steckbrief_pfad()));
  const fs::path kaputt = u.t.ordner.pfad() / "kaputt.mp4";
  std::ofstream(kaputt) << "kein Video";
  // Same id and range as the good track, so this run meets the files stored above.
  a = u.auftrag(0, 1);
  a["quelle_pfad"] = kaputt.string();
  // If the call succeeds unexpectedly this yields an empty text, and the check below fails with a
  // clear message.
  const std::string fehler = u.spur(a).first.value("fehler", "");
  EXPECT_EQ(fehler.rfind("ffmpeg (Bilder): ", 0), 0u) << fehler;
  EXPECT_GT(fehler.size(), std::string("ffmpeg (Bilder): ").size()) << "ffmpeg's own message is missing";
  // With no profile beside it, the emptied track cannot pass for a stored result.
  EXPECT_FALSE(fs::exists(u.steckbrief_pfad()));
  EXPECT_EQ(fs::file_size(u.spur_pfad()), 0u);

  // A request that is not a SpurAuftrag.
  const auto antwort = testhilfe::befehl(u.t.app, "blende_spur", {{"auftrag", {{"mark_id", MARK}}}});
  EXPECT_FALSE(antwort.ok);
  EXPECT_NE(antwort.fehler.find("missing field `quelle_pfad`"), std::string::npos) << antwort.fehler;
}

// An MJPEG video whose every frame is damaged: ffmpeg reports each one on standard error, far
// more than a pipe holds, while it still writes the frames.
fs::path geschwaetziges_video(const fs::path& ordner) {
  const fs::path heil = ordner / "heil.avi", kaputt = ordner / "kaputt.avi";
  const auto lauf = testhilfe::starten({testhilfe::bin("ffmpeg"), "-hide_banner", "-loglevel", "error", "-f", "lavfi",
                                        "-i", "testsrc2=s=64x64:r=25:d=80", "-c:v", "mjpeg", "-q:v", "5",
                                        heil.string()});
  if (lauf.status != 0) throw std::runtime_error("Testvideo: " + lauf.err);
  std::string daten = lesen(heil);
  std::uint32_t zufall = 1;
  // FF DA is the JPEG marker that starts the scan data. Overwriting the 40 bytes from offset 20 on
  // leaves the marker and scan header intact, so the decoder complains but still delivers a
  // picture. The file keeps its length, so the AVI chunk sizes stay valid.
  for (std::size_t i = daten.find("\xff\xda"); i != std::string::npos; i = daten.find("\xff\xda", i + 2)) {
    for (std::size_t k = i + 20; k < std::min(i + 60, daten.size()); ++k) {
      // A fixed seed gives the same damage in each run. The unsigned product wraps modulo 2^32,
      // and the top byte is used because the low bits of such a generator repeat quickly.
      zufall = zufall * 1103515245u + 12345u;
      daten[k] = static_cast<char>(zufall >> 24);
    }
  }
  std::ofstream(kaputt, std::ios::binary) << daten;
  return kaputt;
}

// If standard error were left unread, ffmpeg would block on the full pipe and stop sending frames,
// while the reader waited for the next one. The test would then hang rather than fail.
TEST(BlendeBildstrom, GespraechigesFfmpegBlockiertNicht) {
  testhilfe::TempOrdner t;
  const auto video = geschwaetziges_video(t.pfad());
  blende::Bildstrom leser({video.string(), 0, 80.0, 16, 16, 15});
  std::vector<std::uint8_t> bild(16 * 16 * 3);
  int bilder = 0;
  while (leser.naechstes(bild)) ++bilder;
  EXPECT_EQ(leser.beenden(false), 0);
  // 80 s at 15 frames per second are 1200 frames; ten may be missing.
  EXPECT_GE(bilder, 1190);
  const std::string fehler = leser.fehler_text();
  EXPECT_NE(fehler.find("mjpeg"), std::string::npos) << fehler;
  // However much ffmpeg reports, the text that is kept stays bounded.
  EXPECT_LE(fehler.size(), 8192u);
}

TEST(BlendeSpur, AuftragAlsFeld) {
  using L = vesk::lesen::Leser<blende::SpurAuftrag>;
  // The array form assigns values by position: id, path, start, end, width, height, band.
  const auto a = L::lesen(json::parse(R"([")" + MARK + R"(","/v.mp4",1.5,2.5,640,360,0.1])"));
  EXPECT_EQ(a.quelle_pfad, "/v.mp4");
  EXPECT_EQ(a.end, 2.5);
  EXPECT_EQ(a.band, 0.1f);
  // By position, band cannot be left out: six values are refused.
  EXPECT_THROW(L::lesen(json::parse(R"([")" + MARK + R"(","/v.mp4",1.5,2.5,640,360])")), vesk::lesen::Fehlbild);
  // In the object form a missing band is simply empty, and the unknown key x is ignored.
  EXPECT_FALSE(L::lesen(json::parse(R"({"mark_id":"m","quelle_pfad":"/v","start":0,"end":1,"breite":2,"hoehe":2,"x":1})"))
                   .band.has_value());
}

}  // namespace
