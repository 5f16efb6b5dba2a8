#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <thread>

#include "befehle/stufen.hpp"
#include "clips/args.hpp"
#include "auftrag/auftrag.hpp"
#include "clips/erzeugen.hpp"
#include "auftrag/stufen.hpp"
#include "auftrag/zeitachse.hpp"
#include "hilfen/fixturen.hpp"
#include "hilfen/musik.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"
#include "lib/kindprozess.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Temporary render files of `mark` left in `ordner`.
int teile_von(const fs::path& ordner, const std::string& mark) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(ordner))
    if (e.path().filename().string().rfind(mark + ".teil", 0) == 0) ++n;
  return n;
}

fs::path auftrags_ordner() { return fs::path(VESK_QUELLBAUM) / "tests" / "daten" / "auftraege"; }

json auftrag_json(const std::string& name) {
  std::ifstream ein(auftrags_ordner() / name);
  return json::parse(ein);
}

std::string lesen(const fs::path& p) {
  std::ifstream ein(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(ein), {}};
}

// A job file with its paths pointing at generated fixtures: a source of `sekunden` s with sound, a music
// title, and a focus track of mid-grey planes long enough for the clip.
json mit_fixturen(json j, const fs::path& ordner, double sekunden = 8.0) {
  j["quelle_pfad"] = testhilfe::figuren_video({.sekunden = sekunden}).string();
  if (j.contains("musik_pfad") && !j["musik_pfad"].is_null())
    j["musik_pfad"] = testhilfe::musik_im_datenordner(ordner / "daten" / "de.tarvelo.plenvik").string();
  if (j.contains("blende") && !j["blende"].is_null()) {
    auto& b = j["blende"];
    const auto pfad = ordner / "daten" / "de.tarvelo.plenvik" / "clips" / "spur.y";  // tracks come from the clip folder
    fs::create_directories(pfad.parent_path());
    std::ofstream aus(pfad, std::ios::binary);
    const std::size_t bytes = std::size_t{b["breite"].get<unsigned>()} * b["hoehe"].get<unsigned>() *
                              b["fps"].get<unsigned>() * static_cast<std::size_t>(sekunden + 2);
    aus << std::string(bytes, static_cast<char>(128));
    b["spur_pfad"] = pfad.string();
  }
  return j;
}

struct Ffprobe {
  double dauer = 0;
  std::string bild, ton;
  int breite = 0, hoehe = 0;
};

Ffprobe ffprobe(const fs::path& datei) {
  auto lauf = testhilfe::starten({testhilfe::bin("ffprobe"), "-v", "error", "-print_format", "json",
                                  "-show_format", "-show_streams", datei.string()});
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  auto j = json::parse(lauf.aus);
  Ffprobe p;
  p.dauer = std::stod(j["format"]["duration"].get<std::string>());
  for (auto& s : j["streams"]) {
    if (s["codec_type"] == "video") {
      p.bild = s["codec_name"];
      p.breite = s["width"];
      p.hoehe = s["height"];
    }
    if (s["codec_type"] == "audio") p.ton = s["codec_name"];
  }
  return p;
}

// The progress of one mark: never decreasing, exactly one 1.0 and that one last, never a text
// from the runner.
void fortschritt_pruefen(const testhilfe::TestSender& sender, const std::string& mark) {
  double vorher = 0;
  int einsen = 0;
  auto ereignisse = sender.namens("clip-fortschritt");
  ASSERT_FALSE(ereignisse.empty());
  for (const auto& e : ereignisse) {
    ASSERT_EQ(e.nutzlast["mark_id"], mark);
    const double a = e.nutzlast["anteil"];
    EXPECT_GE(a, vorher);
    vorher = a;
    if (a == 1.0) ++einsen;
  }
  EXPECT_EQ(einsen, 1);
  EXPECT_EQ(ereignisse.back().nutzlast.dump(), vesk::ojson({{"mark_id", mark}, {"anteil", 1.0}}).dump());
}

// Model files as small as the stand-ins count as present while it lives.
struct KleineModelle {
  KleineModelle() { ::setenv("VESK_MODELL_MINDEST", "10", 1); }
  ~KleineModelle() { ::unsetenv("VESK_MODELL_MINDEST"); }
  KleineModelle(const KleineModelle&) = delete;
  KleineModelle& operator=(const KleineModelle&) = delete;
};

// The stage this build lacks that a job asks for first, as the render words its refusal: every
// stage is built now.
std::string fehlende_stufe(const vesk::auftrag::ClipAuftrag&) { return ""; }

// The person and sharpening stand-ins in a data folder's `modelle` (the sharpening stage needs both).
void stand_in_netze(const fs::path& modelle) {
  const fs::path tm = VESK_TESTMODELLE;
  fs::create_directories(modelle / "birefnet-lite.mlmodelc");
  fs::create_directories(modelle / "restormer-defocus.mlmodelc");
  fs::copy_file(tm / "personen.onnx", modelle / "birefnet-lite.mlmodelc" / "model.onnx");
  fs::copy_file(tm / "restormer-defocus.mlmodelc" / "model.onnx", modelle / "restormer-defocus.mlmodelc" / "model.onnx");
}

// Seconds of source a job reads.
double quellen_ende(const vesk::auftrag::ClipAuftrag& a) {
  double ende = a.end;
  for (const auto& s : a.stuecke.value_or(std::vector<vesk::auftrag::Stueck>{})) ende = std::max(ende, s.bis);
  for (const auto& t : a.folge.value_or(std::vector<vesk::auftrag::FolgeTeil>{})) ende = std::max(ende, t.bis);
  for (const auto& o : a.o_ton) ende = std::max(ende, o.bis);
  return ende;
}

std::vector<std::string> auftrags_dateien() {
  std::vector<std::string> namen;
  for (const auto& e : fs::directory_iterator(auftrags_ordner()))
    if (e.path().extension() == ".json") namen.push_back(e.path().filename().string());
  std::sort(namen.begin(), namen.end());
  return namen;
}

class GoldenerRender : public ::testing::TestWithParam<std::string> {};

// Every golden job file renders through the command (or, when it asks for a stage this build
// lacks, fails with that stage's text and leaves no clip).
TEST_P(GoldenerRender, ClipErzeugen) {
  testhilfe::TestApp t;
  json j = auftrag_json(GetParam());
  const auto gelesen = vesk::lesen::Leser<vesk::auftrag::ClipAuftrag>::lesen(j);
  const std::string fehler = fehlende_stufe(gelesen);
  // Sharpening runs before any stage that may be missing: it reads every sharpened part's range.
  const bool schaerfen = vesk::auftrag::stufen_wunsch(gelesen).schaerfen;
  const double sekunden = fehler.empty() || schaerfen ? std::max(8.0, std::ceil(quellen_ende(gelesen)) + 1) : 8.0;
  if (schaerfen) stand_in_netze(t.app.daten_ordner / "modelle");
  j = mit_fixturen(j, t.ordner.pfad(), sekunden);
  const std::string mark = j["mark_id"];
  // Slowed parts are interpolated with the blending stand-in network.
  fs::create_directories(t.app.daten_ordner / "modelle");
  fs::copy_file(fs::path(VESK_TESTMODELLE) / "rife.onnx", t.app.daten_ordner / "modelle" / "rife-4.26.onnx");
  // Close-ups are enlarged with the nearest-×4 stand-in network.
  fs::copy_file(fs::path(VESK_TESTMODELLE) / "realesr-general-x4v3-256.onnx",
                t.app.daten_ordner / "modelle" / "realesr-general-x4v3-256.onnx");
  const KleineModelle klein;
  ::testing::internal::CaptureStderr();
  auto a = testhilfe::befehl(t.app, "clip_erzeugen", {{"auftrag", j}});
  const std::string err = ::testing::internal::GetCapturedStderr();
  if (!fehler.empty()) {
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.fehler, fehler);
    EXPECT_FALSE(fs::exists(t.app.daten_ordner / "clips" / (mark + ".mp4")));
    return;
  }
  ASSERT_TRUE(a.ok) << a.fehler << "\n" << err;
  const auto r = std::get<vesk::ojson>(a.wert);
  const fs::path clip = t.app.daten_ordner / "clips" / (mark + ".mp4");
  EXPECT_EQ(r["pfad"], clip.string());
  EXPECT_EQ(r["encoder"], "libx264");
  EXPECT_EQ(r["maske_zweifel"].dump(), "[]");
  EXPECT_EQ(r["groesse"].get<std::uint64_t>(), fs::file_size(clip));
  const auto auftrag = vesk::lesen::Leser<vesk::auftrag::ClipAuftrag>::lesen(j);
  const double geplant = vesk::auftrag::dauer(vesk::auftrag::plenvik(auftrag));
  const Ffprobe p = ffprobe(clip);
  EXPECT_EQ(p.bild, "h264");
  // Music always sounds; the source's sound only where the job keeps it.
  EXPECT_EQ(p.ton, auftrag.musik_pfad || !p.ton.empty() ? "aac" : "");
  EXPECT_NEAR(p.dauer, geplant, 0.1);
  EXPECT_NEAR(r["dauer"].get<double>(), p.dauer, 1e-6);
  EXPECT_EQ(r["breite"], p.breite);
  EXPECT_EQ(r["hoehe"], p.hoehe);
  EXPECT_EQ(p.breite, 320);
  fortschritt_pruefen(t.sender, mark);
  EXPECT_EQ(teile_von(t.app.daten_ordner / "clips", mark), 0);
  // A job with a mask asks for a stage this build lacks: one line, and the track alone blurs.
  const bool maske = j.contains("blende") && !j["blende"].is_null();
  EXPECT_EQ(err.find("[clip] Maske nicht gerechnet, Blende nur mit der Spur: ") != std::string::npos, maske) << err;
}

INSTANTIATE_TEST_SUITE_P(Clips, GoldenerRender, ::testing::ValuesIn(auftrags_dateien()), [](const auto& info) {
  std::string name = info.param.substr(0, info.param.size() - 5);
  std::erase(name, '-');
  return name;
});

// At least one job the page built renders for real: soft edges, a silent overlay, mixed blur.
// The result as the page reads it: the mask's failure only when there was one, after the doubts.
TEST(ClipErzeugen, ErgebnisNenntDieFehlendeMaske) {
  vesk::clips::ClipErgebnis e{"m", "/c/m.mp4", 7, 1.5, 320, 180, "libx264", {}, std::nullopt};
  EXPECT_EQ(nlohmann::ordered_json(e).dump(),
            R"({"mark_id":"m","pfad":"/c/m.mp4","groesse":7,"dauer":1.5,"breite":320,"hoehe":180,"encoder":"libx264",)"
            R"("maske_zweifel":[]})");
  e.maske_fehler = "Masken-Modell öffnen: kaputt";
  EXPECT_EQ(nlohmann::ordered_json(e).dump().substr(nlohmann::ordered_json(e).dump().find("\"maske_zweifel")),
            R"("maske_zweifel":[],"maske_fehler":"Masken-Modell öffnen: kaputt"})");
}

TEST(ClipErzeugen, SeitenauftragWirdGerendert) {
  const auto a = vesk::lesen::Leser<vesk::auftrag::ClipAuftrag>::lesen(auftrag_json("seite-weich.json"));
  EXPECT_EQ(fehlende_stufe(a), "");
  ASSERT_TRUE(a.folge && a.blende);
  const auto& f = *a.folge;
  EXPECT_TRUE(std::any_of(f.begin(), f.end(), [](const auto& t) { return t.uebergang == vesk::auftrag::Uebergang::weich; }));
  EXPECT_TRUE(std::any_of(f.begin(), f.end(), [](const auto& t) { return t.stumm; }));
  EXPECT_TRUE(std::any_of(f.begin(), f.end(), [&](const auto& t) { return t.hintergrund != f[0].hintergrund; }));
}

TEST(ClipErzeugen, RueckfallNachGescheitertemErstenEncoder) {
  testhilfe::TestApp t;
  auto auftrag = vesk::lesen::Leser<vesk::auftrag::ClipAuftrag>::lesen(
      mit_fixturen(auftrag_json("drei-stuecke.json"), t.ordner.pfad()));
  // The hardware encoder fails where its render device is missing, as on the test machines.
  if (fs::exists(vesk::clips::VAAPI_GERAET)) GTEST_SKIP() << "VAAPI vorhanden";
  ::testing::internal::CaptureStderr();
  auto r = vesk::clips::clip_erzeugen_mit(t.app, auftrag, {vesk::clips::ENCODER_VAAPI, &vesk::befehle::eingebaute_stufen()});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.encoder, "libx264");
  std::size_t zeilen = 0;
  for (std::size_t p = 0; (p = err.find("[clip] h264_vaapi gescheitert, Rückfall libx264: ffmpeg: ", p)) !=
                          std::string::npos;
       ++p)
    ++zeilen;
  EXPECT_EQ(zeilen, 1u) << err;
  fortschritt_pruefen(t.sender, auftrag.mark_id);
}

// The narrowest focus tracks the check lets through are blurred at their own size without harm
// to the filter (a track one pixel wide is refused: the filter corrupted its memory on it).
TEST(ClipErzeugen, SchmalsteSpurenWerdenGerendert) {
  for (const auto& [breite, hoehe] : {std::pair{2, 1}, std::pair{3, 2}}) {
    SCOPED_TRACE(std::to_string(breite) + "x" + std::to_string(hoehe));
    testhilfe::TestApp t;
    json j = auftrag_json("bereich-schaerfe-spur.json");
    j["blende"]["breite"] = breite;
    j["blende"]["hoehe"] = hoehe;
    j = mit_fixturen(j, t.ordner.pfad());
    ::testing::internal::CaptureStderr();
    const auto a = testhilfe::befehl(t.app, "clip_erzeugen", {{"auftrag", j}});
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(a.ok) << a.fehler << "\n" << err;
    const fs::path clip = std::get<vesk::ojson>(a.wert)["pfad"].get<std::string>();
    const auto pruefung = testhilfe::starten({testhilfe::bin("ffmpeg"), "-v", "error", "-i", clip.string(), "-f", "null", "-"});
    EXPECT_EQ(pruefung.status, 0);
    EXPECT_EQ(pruefung.err, "");
  }
}

struct PruefFall {
  const char* name;
  std::function<void(json&)> aendern;
  std::string fehler;
};

TEST(ClipErzeugen, PruefungInDieserReihenfolge) {
  testhilfe::TestApp t;
  const json basis = mit_fixturen(auftrag_json("bereich-musik-asetrate.json"), t.ordner.pfad());
  const std::vector<PruefFall> faelle = {
      {"Kennung", [](json& j) { j["mark_id"] = "../../etc/passwd"; }, "Ungültige media_id"},
      {"Lage", [](json& j) { j["musik_lage"] = {{"ab", 1}, {"bis", 1}}; },
       "Lage der Musik: Einsatz muss vor dem Ende liegen, beides ab 0"},
      {"Lied ab", [](json& j) { j["musik_lage"]["lied_ab"] = -1; },
       "Lage der Musik: Einsatz muss vor dem Ende liegen, beides ab 0"},
      {"ohne Titel",
       [](json& j) {
         j["musik_pfad"] = nullptr;
         j["takt"]["method"] = "quatsch";
       },
       "Taktgenau braucht einen Musiktitel"},
      {"Verfahren", [](json& j) { j["takt"]["method"] = "Rubberband"; }, "Unbekanntes Zieh-Verfahren „Rubberband“"},
      {"Rate 1.12", [](json& j) { j["takt"]["speed"] = 1.12; }, "Zieh-Rate 1.12 liegt außerhalb von ±12 %"},
      {"Anschnitt", [](json& j) { j["takt"]["start_sec"] = -0.001; }, "Anschnitt des Titels muss ≥ 0 sein"},
      {"Zoom", [](json& j) { j["zoom"] = json::array({{{"t", 0}, {"faktor", 3.5}, {"x", 0.5}, {"y", 0.5}}}); },
       "Stützpunkt 1: Faktor muss zwischen 1 und 3 liegen"},
      {"Quelle fehlt", [](json& j) { j["quelle_pfad"] = "/gibt/es/nicht.mp4"; },
       "Quelle prüfen: „/gibt/es/nicht.mp4“ ist keine vorhandene Datei"},
      {"Quelle ist ein Ordner", [](json& j) { j["quelle_pfad"] = "/tmp"; },
       "Quelle prüfen: „/tmp“ ist keine vorhandene Datei"},
      {"Musik als Protokoll", [](json& j) { j["musik_pfad"] = "concat:/a|/b"; },
       "Musik prüfen: „concat:/a|/b“ ist keine vorhandene Datei"},
  };
  for (const auto& f : faelle) {
    json j = basis;
    f.aendern(j);
    auto a = testhilfe::befehl(t.app, "clip_erzeugen", {{"auftrag", j}});
    ASSERT_FALSE(a.ok) << f.name;
    EXPECT_EQ(a.fehler, f.fehler) << f.name;
  }
  EXPECT_TRUE(t.sender.namens("clip-fortschritt").empty());
  // 0.88 and −0.0 pass the checks (the render then succeeds).
  json j = basis;
  j["takt"]["speed"] = 0.88;
  j["takt"]["start_sec"] = -0.0;
  auto a = testhilfe::befehl(t.app, "clip_erzeugen", {{"auftrag", j}});
  EXPECT_TRUE(a.ok) << a.fehler;
}

// Inputs that cannot give what a part sequence needs are refused before anything runs, with the
// part or file and the reason: a focus track with fewer frames than its blurred runs cut from it
// (the graph would wait for the missing frames for good), a part beyond the end of the source's
// picture.
TEST(ClipErzeugen, FehlendeBilderSofortAbgelehnt) {
  testhilfe::TestApp t;
  json basis = mit_fixturen(auftrag_json("folge-maske-saal.json"), t.ordner.pfad());
  json teile = json::array();
  for (int i = 0; i < 4; ++i)
    teile.push_back({{"von", 2 * i}, {"bis", 2 * i + 2}, {"uebergang", i ? "weich" : "hart"}, {"hintergrund", 12}});
  basis["folge"] = teile;
  const auto& b = basis["blende"];
  const fs::path kurz = fs::path(b["spur_pfad"].get<std::string>()).parent_path() / "kurz.y";
  std::ofstream(kurz, std::ios::binary) << std::string(b["breite"].get<std::size_t>() * b["hoehe"].get<std::size_t>() * 45, '\x80');
  json j = basis;
  j["blende"]["spur_pfad"] = kurz.string();
  auto a = testhilfe::befehl(t.app, "clip_erzeugen", {{"auftrag", j}});
  EXPECT_EQ(a.fehler, "Schärfe-Spur prüfen: 45 Bilder, die Stücke brauchen 120 (ab Stück 2)");
  j = basis;
  j["folge"][3]["von"] = 10;
  j["folge"][3]["bis"] = 12;
  a = testhilfe::befehl(t.app, "clip_erzeugen", {{"auftrag", j}});
  EXPECT_EQ(a.fehler, "Stück 4: reicht bis 12,00 s, das Bild der Quelle endet bei 8,00 s");
  EXPECT_TRUE(t.sender.namens("clip-fortschritt").empty());
  EXPECT_EQ(teile_von(t.app.daten_ordner / "clips", basis["mark_id"].get<std::string>()), 0);
}

// A file under /proc of a process that may end while it is read ("" then).
std::string proc_lesen(const fs::path& p) {
  try {
    return lesen(p);
  } catch (const std::exception&) {
    return {};
  }
}

// The pids of running ffmpeg processes whose command line mentions `text`.
std::vector<pid_t> ffmpeg_mit(const std::string& text) {
  std::vector<pid_t> pids;
  std::error_code fehler;
  for (const auto& e : fs::directory_iterator("/proc", fehler)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string zeile = proc_lesen(e.path() / "cmdline");
    if (zeile.find("ffmpeg") != std::string::npos && zeile.find(text) != std::string::npos)
      pids.push_back(std::stoi(name));
  }
  return pids;
}

TEST(ClipErzeugen, AbgebrochenerNeuRenderLaesstDenAltenClip) {
  testhilfe::TestApp t;
  const json j = mit_fixturen(auftrag_json("drei-stuecke.json"), t.ordner.pfad());
  auto erst = testhilfe::befehl(t.app, "clip_erzeugen", {{"auftrag", j}});
  ASSERT_TRUE(erst.ok) << erst.fehler;
  const fs::path clip = std::get<vesk::ojson>(erst.wert)["pfad"].get<std::string>();
  const std::string vorher = lesen(clip);

  auto zweit = std::async(std::launch::async, [&] { return testhilfe::befehl(t.app, "clip_erzeugen", {{"auftrag", j}}); });
  int getoetet = 0;
  const std::string merkmal = (t.app.daten_ordner / "clips").string();
  while (zweit.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
    for (pid_t pid : ffmpeg_mit(merkmal)) {
      if (::kill(pid, SIGKILL) == 0) ++getoetet;
    }
  }
  auto a = zweit.get();
  ASSERT_GT(getoetet, 0);
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.fehler.rfind("ffmpeg: ", 0), 0u) << a.fehler;
  EXPECT_EQ(lesen(clip), vorher);
  EXPECT_EQ(teile_von(clip.parent_path(), j["mark_id"].get<std::string>()), 0);
}

// True while `pid` runs (a zombie nobody reaps counts as ended).
bool lebt(pid_t pid) {
  const std::string stat = proc_lesen("/proc/" + std::to_string(pid) + "/stat");
  const auto klammer = stat.rfind(')');
  return klammer != std::string::npos && klammer + 2 < stat.size() && stat[klammer + 2] != 'Z';
}

TEST(ClipErzeugen, ProgrammGetoetetNeuerRenderDerselbenMarkeIstGueltig) {
  testhilfe::TestApp t;
  const std::string mark = "7a1c3e5f-2b4d-4c6e-8f0a-1b2c3d4e5f60";
  const json j = {{"mark_id", mark},      {"media_id", nullptr},
                  {"quelle_pfad", testhilfe::figuren_video({.breite = 640, .hoehe = 360, .sekunden = 20.0}).string()},
                  {"start", 0.0},         {"end", 19.0},
                  {"original_ton", true}, {"musik_pfad", nullptr},
                  {"musik_lautstaerke", 1}, {"blende", nullptr}};
  const fs::path datei = t.ordner.pfad() / "auftrag.json";
  std::ofstream(datei) << json{{"auftrag", j}}.dump();
  const fs::path clips = t.app.daten_ordner / "clips";
  const std::string xdg = (t.ordner.pfad() / "daten").string();
  const std::vector<std::string> argumente = {"clip_erzeugen", "@" + datei.string()};

  // The first program renders until its ffmpeg has written something, then dies at once.
  ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  auto erst = vesk::kindprozess::starten(testhilfe::bin("vesk-befehl"), argumente, {.ausgabe = false, .fehler = false});
  ::unsetenv("XDG_DATA_HOME");
  std::vector<pid_t> alte;
  const auto frist = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < frist && !erst.abgeholt()) {
    alte = ffmpeg_mit(clips.string());
    bool geschrieben = false;
    if (fs::exists(clips))
      for (const auto& e : fs::directory_iterator(clips))
        geschrieben |= e.path().filename().string().rfind(mark + ".teil", 0) == 0 && fs::file_size(e.path()) > 0;
    if (!alte.empty() && geschrieben) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(alte.empty()) << "kein ffmpeg gesehen";
  ::kill(erst.pid(), SIGKILL);
  erst.warten();
  struct Aufraeumen {
    std::vector<pid_t> pids;
    ~Aufraeumen() {
      for (pid_t p : pids) ::kill(p, SIGKILL);
    }
  } aufraeumen{alte};

  // At once a second program renders the same mark.
  const auto zweit = testhilfe::starten({testhilfe::bin("vesk-befehl"), argumente[0], argumente[1]}, {{"XDG_DATA_HOME", xdg}});
  ASSERT_EQ(zweit.status, 0) << zweit.aus << zweit.err.substr(0, 2000);
  for (pid_t p : alte) EXPECT_FALSE(lebt(p)) << "ffmpeg des getöteten Programms läuft noch: " << p;

  const fs::path clip = clips / (mark + ".mp4");
  const Ffprobe p = ffprobe(clip);
  EXPECT_EQ(p.bild, "h264");
  EXPECT_NEAR(p.dauer, 19.0, 0.1);
  // Decodes from end to end without a single error.
  const auto pruefung = testhilfe::starten({testhilfe::bin("ffmpeg"), "-v", "error", "-i", clip.string(), "-f", "null", "-"});
  EXPECT_EQ(pruefung.status, 0);
  EXPECT_EQ(pruefung.err, "");
  EXPECT_EQ(teile_von(clips, mark), 0);
}

}  // namespace

namespace {

// Files of `mark` in `ordner` whose names carry ".teil", with their sizes.
std::vector<std::pair<std::string, std::uintmax_t>> reste_von(const fs::path& ordner, const std::string& mark) {
  std::vector<std::pair<std::string, std::uintmax_t>> reste;
  std::error_code fehler;
  for (fs::directory_iterator it(ordner, fehler), ende; !fehler && it != ende; it.increment(fehler)) {
    const std::string name = it->path().filename().string();
    std::error_code egal;
    if (name.rfind(mark + ".teil", 0) == 0) reste.emplace_back(name, fs::file_size(it->path(), egal));
  }
  return reste;
}

// A program killed in the middle of a crossfaded render leaves its partial clip, hand-over and
// graph files; the next render, of another mark, removes them, and the mark's finished clip from
// before stays byte for byte.
TEST(ClipErzeugen, GetoetetesProgrammReste) {
  testhilfe::TestApp t;
  const std::string mark = "3d5f7a9b-1c2e-4f60-8a1b-2c3d4e5f6a7b";
  json folge = json::array();
  for (int i = 0; i < 6; ++i)
    folge.push_back({{"von", 3.0 * i}, {"bis", 3.0 * i + 2.9}, {"uebergang", i ? "weich" : "hart"}, {"blende", 1.0}});
  const json j = {{"mark_id", mark},      {"media_id", nullptr},
                  {"quelle_pfad", testhilfe::figuren_video({.breite = 640, .hoehe = 360, .sekunden = 18.0}).string()},
                  {"start", 0.0},         {"end", 17.9},
                  {"original_ton", true}, {"musik_pfad", nullptr},
                  {"musik_lautstaerke", 1}, {"blende", nullptr}, {"folge", folge}};
  const auto erst = testhilfe::befehl(t.app, "clip_erzeugen", {{"auftrag", j}});
  ASSERT_TRUE(erst.ok) << erst.fehler;
  const fs::path clips = t.app.daten_ordner / "clips";
  const fs::path clip = clips / (mark + ".mp4");
  const std::string vorher = lesen(clip);

  // A second program renders the mark again and dies once a hand-over file holds frames.
  const fs::path datei = t.ordner.pfad() / "auftrag.json";
  std::ofstream(datei) << json{{"auftrag", j}}.dump();
  ::setenv("XDG_DATA_HOME", (t.ordner.pfad() / "daten").c_str(), 1);
  auto zweit = vesk::kindprozess::starten(testhilfe::bin("vesk-befehl"), {"clip_erzeugen", "@" + datei.string()},
                                          {.ausgabe = false, .fehler = false});
  ::unsetenv("XDG_DATA_HOME");
  struct Aufraeumen {
    std::vector<pid_t> pids;
    ~Aufraeumen() {
      for (pid_t p : pids) ::kill(p, SIGKILL);
    }
  } aufraeumen;
  bool roh = false;
  const auto frist = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!roh && std::chrono::steady_clock::now() < frist && !zweit.abgeholt()) {
    aufraeumen.pids = ffmpeg_mit(clips.string());
    for (const auto& [name, groesse] : reste_von(clips, mark)) roh |= name.ends_with(".roh") && groesse > 0;
    if (!roh) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(zweit.pid(), SIGKILL);
  zweit.warten();
  for (pid_t p : aufraeumen.pids) ::kill(p, SIGKILL);
  aufraeumen.pids.clear();
  ASSERT_TRUE(roh) << "keine Übergabedatei mit Bildern gesehen";
  std::vector<std::string> endungen;
  for (const auto& [name, groesse] : reste_von(clips, mark)) endungen.push_back(fs::path(name).extension().string());
  for (const char* e : {".mp4", ".roh", ".graph"})
    EXPECT_NE(std::find(endungen.begin(), endungen.end(), e), endungen.end()) << e;

  // The next render, of another mark, leaves nothing of the killed one.
  const auto andere = testhilfe::befehl(t.app, "clip_erzeugen",
                                        {{"auftrag", mit_fixturen(auftrag_json("drei-stuecke.json"), t.ordner.pfad())}});
  ASSERT_TRUE(andere.ok) << andere.fehler;
  EXPECT_TRUE(reste_von(clips, mark).empty());
  EXPECT_EQ(lesen(clip), vorher);
}

}  // namespace
