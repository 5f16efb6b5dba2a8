// Person masks end to end: a 2 s 1920 × 1080 video with a moving, textured red box (the stand-in
// networks see saturated red as a person) rendered with depth of field through `clip_erzeugen`.
// Stage "schnell" through the command-line harness, stage "genau" in-process with the stand-in
// segmentation service; both must find the box, keep it sharp and blur the background.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "hilfen/fixturen.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/testserver.hpp"
#include "hilfen/umgebung.hpp"
#include "hilfen/zip.hpp"
#include "maske/job.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr int W = 1080, H = 606;  // working size of the masks
constexpr const char* MARK = "0e4f6a8b-1c2d-4e3f-9a5b-6c7d8e9f0a1b";
const std::string MARK_RE = "0e4f6a8b-1c2d-4e3f-9a5b-6c7d8e9f0a1b";

// Left edge of the box in source pixels at time t; top 300, 200 × 450.
double box_links(double t) { return 300 + 300 * t; }

fs::path rotes_video() {
  const fs::path ziel = testhilfe::fixturen_ordner() / "maske-rot-1080p.mp4";
  if (fs::exists(ziel)) return ziel;
  fs::path teil = ziel;
  teil += ".tmp" + std::to_string(::getpid()) + ".mp4";
  const auto lauf = testhilfe::starten(
      {testhilfe::bin("ffmpeg"), "-v", "error", "-y", "-f", "lavfi", "-i",
       "color=c=gray:s=1920x1080:r=30:d=0.0334,format=yuv444p,"
       "geq=lum='128+50*mod(floor(X/3)+floor(Y/3)\\,2)':cb=128:cr=128,loop=loop=-1:size=1",
       "-f", "lavfi", "-i", "color=c=0xE61414:s=200x450:r=30:d=2,drawgrid=w=6:h=6:t=2:c=0xFF3030",
       "-filter_complex", "[0][1]overlay=x='300+300*t':y=300,format=yuv420p", "-t", "2", "-c:v", "libx264", "-crf",
       "18", "-preset", "ultrafast", teil.string()});
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  testhilfe::fixtur_ablegen(teil, ziel);
  return ziel;
}

// The same scene at 960 × 540 (box 100 × 225, left edge 150 + 150·t, top 150).
fs::path kleines_rotes_video() {
  const fs::path ziel = testhilfe::fixturen_ordner() / "maske-rot-540p.mp4";
  if (fs::exists(ziel)) return ziel;
  fs::path teil = ziel;
  teil += ".tmp" + std::to_string(::getpid()) + ".mp4";
  const auto lauf = testhilfe::starten(
      {testhilfe::bin("ffmpeg"), "-v", "error", "-y", "-f", "lavfi", "-i",
       "color=c=gray:s=960x540:r=30:d=0.0334,format=yuv444p,"
       "geq=lum='128+50*mod(floor(X/3)+floor(Y/3)\\,2)':cb=128:cr=128,loop=loop=-1:size=1",
       "-f", "lavfi", "-i", "color=c=0xE61414:s=100x225:r=30:d=2,drawgrid=w=6:h=6:t=2:c=0xFF3030",
       "-filter_complex", "[0][1]overlay=x='150+150*t':y=150,format=yuv420p", "-t", "2", "-c:v", "libx264", "-crf",
       "18", "-preset", "ultrafast", teil.string()});
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  testhilfe::fixtur_ablegen(teil, ziel);
  return ziel;
}

// A data folder with both stand-in networks and the inpainting stand-in in `modelle`, and a focus
// track of all-zero planes (everything far away: the strongest blur wherever the mask does not
// protect).
struct Buehne {
  testhilfe::TempOrdner ordner;
  fs::path daten = ordner.pfad() / "daten" / "de.tarvelo.plenvik";
  fs::path clips = daten / "clips";
  fs::path spur = clips / "spur.y";  // a render reads focus tracks from the clip folder only

  Buehne() {
    const fs::path modelle = daten / "modelle";
    const fs::path tm = VESK_TESTMODELLE;
    fs::create_directories(modelle / "birefnet.mlmodelc");
    fs::create_directories(modelle / "birefnet-lite.mlmodelc");
    fs::copy_file(tm / "birefnet.mlmodelc" / "model.onnx", modelle / "birefnet.mlmodelc" / "model.onnx");
    fs::copy_file(tm / "personen.onnx", modelle / "birefnet-lite.mlmodelc" / "model.onnx");
    fs::create_directories(modelle / "lama.mlmodelc");
    fs::copy_file(tm / "lama.mlmodelc" / "model.onnx", modelle / "lama.mlmodelc" / "model.onnx");
    fs::create_directories(clips);
    std::ofstream(spur, std::ios::binary) << std::string(64 * 36 * 30 * 3, '\0');
    fs::create_directories(ordner.pfad() / "cutie");
    fs::copy_file(fs::path(VESK_QUELLBAUM) / "tools" / "cutie_dienst.py", ordner.pfad() / "cutie" / "cutie_dienst.py");
  }

  json auftrag(const char* stufe) const {
    return {{"auftrag",
             {{"mark_id", MARK},
              {"quelle_pfad", rotes_video().string()},
              {"start", 0},
              {"end", 2},
              {"original_ton", false},
              {"musik_lautstaerke", 1},
              {"o_ton", json::array()},
              {"blende",
               {{"spur_pfad", spur.string()}, {"breite", 64}, {"hoehe", 36}, {"fps", 30}, {"staerke_px", 12},
                {"maske", stufe}}}}}};
  }

  std::vector<std::string> dateien() const {
    std::vector<std::string> namen;
    for (const auto& e : fs::directory_iterator(clips))
      if (e.path() != spur) namen.push_back(e.path().filename().string());
    std::sort(namen.begin(), namen.end());
    return namen;
  }
};

// Raw frames of a video as `pix_fmt` bytes.
std::string roh(const fs::path& video, const char* pix_fmt, const std::vector<std::string>& davor = {}) {
  std::vector<std::string> a{testhilfe::bin("ffmpeg"), "-v", "error"};
  a.insert(a.end(), davor.begin(), davor.end());
  a.insert(a.end(), {"-i", video.string(), "-f", "rawvideo", "-pix_fmt", pix_fmt, "pipe:1"});
  const auto lauf = testhilfe::starten(a);
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  return lauf.aus;
}

// Smallest IoU over all frames of the mask (≥ 128) against the box scaled to the working size.
double kleinste_iou(const fs::path& maske) {
  const std::string bytes = roh(maske, "gray");
  const std::size_t flaeche = std::size_t(W) * H;
  EXPECT_EQ(bytes.size() % flaeche, 0u);
  const std::size_t n = bytes.size() / flaeche;
  EXPECT_EQ(n, 60u);
  const double s = double(W) / 1920.0;
  double kleinste = 1;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = double(i) / 30.0;
    const double x0 = box_links(t) * s, x1 = (box_links(t) + 200) * s, y0 = 300 * s, y1 = 750 * s;
    std::size_t schnitt = 0, vereinigung = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const bool m = static_cast<unsigned char>(bytes[i * flaeche + std::size_t(y) * W + x]) >= 128;
        const bool b = x + 0.5 > x0 && x + 0.5 < x1 && y + 0.5 > y0 && y + 0.5 < y1;
        schnitt += m && b;
        vereinigung += m || b;
      }
    kleinste = std::min(kleinste, vereinigung ? double(schnitt) / double(vereinigung) : 0.0);
  }
  return kleinste;
}

// Mean absolute Laplacian of the luma in a rectangle of one output frame (1920 wide picture).
double schaerfe(const std::string& y, int breite, int x0, int y0, int x1, int y1) {
  double summe = 0;
  int n = 0;
  auto p = [&](int x, int yy) { return double(static_cast<unsigned char>(y[std::size_t(yy) * breite + x])); };
  for (int yy = y0 + 1; yy < y1 - 1; ++yy)
    for (int x = x0 + 1; x < x1 - 1; ++x, ++n) summe += std::abs(4 * p(x, yy) - p(x - 1, yy) - p(x + 1, yy) - p(x, yy - 1) - p(x, yy + 1));
  return summe / std::max(n, 1);
}

// The box stays sharp, the background goes soft (frame at 1.0 s of the rendered clip).
void schaerfe_pruefen(const fs::path& clip) {
  const auto probe = testhilfe::starten({testhilfe::bin("ffprobe"), "-v", "error", "-select_streams", "v:0",
                                         "-show_entries", "stream=width,height", "-of", "csv=p=0", clip.string()});
  int breite = 0, hoehe = 0;
  ASSERT_EQ(std::sscanf(probe.aus.c_str(), "%d,%d", &breite, &hoehe), 2) << probe.aus;
  const std::string bild = roh(clip, "gray", {"-ss", "1.0"}).substr(0, std::size_t(breite) * hoehe);
  const double s = breite / 1920.0;
  const int bx0 = int((box_links(1.0) + 30) * s), bx1 = int((box_links(1.0) + 170) * s);
  const double kasten = schaerfe(bild, breite, bx0, int(360 * s), bx1, int(690 * s));
  const double grund = schaerfe(bild, breite, int(1300 * s), int(360 * s), int(1700 * s), int(690 * s));
  EXPECT_GT(kasten, 3 * grund) << "Kasten " << kasten << ", Hintergrund " << grund;
}

std::string maskendatei(const std::vector<std::string>& namen, const std::string& endung) {
  for (const auto& n : namen)
    if (std::regex_match(n, std::regex(MARK_RE + "\\.maske-[0-9a-f]{16}" + endung))) return n;
  return "";
}

// For each stage (its report text up to the frame number): the first of its reports is frame 0 of
// 60, and at least one more follows.
void stufen_beginnen_zuerst(const std::vector<std::string>& texte, const std::vector<std::string>& stufen) {
  for (const auto& stufe : stufen) {
    std::vector<std::string> eigene;
    for (const auto& t : texte)
      if (t.rfind(stufe, 0) == 0) eigene.push_back(t);
    ASSERT_GE(eigene.size(), 2u) << stufe;
    EXPECT_EQ(eigene.front(), stufe + "0 von 60") << stufe;
  }
}

TEST(MaskeEnde, SchnellDurchVeskBefehl) {
  Buehne b;
  const auto lauf = testhilfe::starten({testhilfe::bin("vesk-befehl"), "clip_erzeugen", b.auftrag("schnell").dump()},
                                       {{"XDG_DATA_HOME", (b.ordner.pfad() / "daten").string()}});
  ASSERT_EQ(lauf.status, 0) << lauf.aus << lauf.err;
  EXPECT_EQ(lauf.err.find("Maske nicht gerechnet"), std::string::npos) << lauf.err;
  // The fine store (working 1080 wide, the source twice as fine) was used: factor 1.78.
  EXPECT_NE(lauf.err.find("[maske] schnell · 60 Bilder 1080×606 in "), std::string::npos) << lauf.err;
  EXPECT_NE(lauf.err.find(" ×1.78 ("), std::string::npos) << lauf.err;
  EXPECT_TRUE(std::regex_search(lauf.err, std::regex("Maske \\(schnell\\) · Paar suchen · Bild 10 von 60, noch etwa [0-9]+ (s|min)")));
  EXPECT_NE(lauf.err.find("Maske (schnell) · Bild 60 von 60, noch etwa"), std::string::npos);
  // The fine crops are read while the network runs (no fine crop store in this stage): both
  // report, and the mask's share of the progress never goes back.
  EXPECT_NE(lauf.err.find("Maske (schnell) · Ausschnitt lesen · Bild 60 von 60, noch etwa"), std::string::npos);
  {
    std::istringstream zeilen(lauf.err);
    std::string zeile;
    double vorher = 0;
    std::size_t meldungen = 0;
    std::vector<std::string> texte;
    const std::string vorsatz = "ereignis clip-fortschritt ";
    while (std::getline(zeilen, zeile)) {
      if (zeile.rfind(vorsatz, 0) != 0) continue;
      const auto e = json::parse(zeile.substr(vorsatz.size()));
      if (e.value("text", "").rfind("Maske (", 0) != 0) continue;
      const double anteil = e.value("anteil", -1.0);
      EXPECT_GE(anteil, vorher) << zeile;
      vorher = anteil;
      ++meldungen;
      texte.push_back(e.value("text", ""));
    }
    // every 10th frame, every 10th crop, every 5th mask, and more where a second passed without one
    EXPECT_GE(meldungen, 6u + 6u + 12u);
    // Each stage shows before it opens anything: the networks first, then each stage with frame 0
    // ahead of its frames.
    ASSERT_FALSE(texte.empty());
    EXPECT_EQ(texte.front(), "Maske (schnell) · Netze öffnen");
    stufen_beginnen_zuerst(texte, {"Maske (schnell) · Paar suchen · Bild ", "Maske (schnell) · Ausschnitt lesen · Bild "});
  }

  const auto namen = b.dateien();
  const std::string maske = maskendatei(namen, "\\.mkv");
  ASSERT_FALSE(maske.empty()) << ::testing::PrintToString(namen);
  EXPECT_FALSE(maskendatei(namen, "\\.zweifel\\.json").empty()) << ::testing::PrintToString(namen);
  for (const auto& n : namen) {
    EXPECT_EQ(n.find("maske-roh-"), std::string::npos) << n;
    EXPECT_EQ(n.find("maske-fein-"), std::string::npos) << n;
    EXPECT_EQ(n.find("teil"), std::string::npos) << n;
  }
  EXPECT_NE(lauf.err.find("[saal] 60 Bilder 480×270 in "), std::string::npos) << lauf.err;
  const auto probe = testhilfe::starten({testhilfe::bin("ffprobe"), "-v", "error", "-show_entries",
                                         "stream=codec_name,pix_fmt,width,height", "-of", "csv=p=0",
                                         (b.clips / maske).string()});
  EXPECT_EQ(probe.aus, "ffv1,1080,606,gray\n");
  EXPECT_GE(kleinste_iou(b.clips / maske), 0.9);
  schaerfe_pruefen(b.clips / (std::string(MARK) + ".mp4"));

  // A second render reuses the mask: no computation, the same files.
  const auto wieder = testhilfe::starten(
      {testhilfe::bin("vesk-befehl"), "clip_erzeugen", b.auftrag("schnell").dump()},
      {{"XDG_DATA_HOME", (b.ordner.pfad() / "daten").string()}});
  ASSERT_EQ(wieder.status, 0) << wieder.err;
  EXPECT_EQ(wieder.err.find("[maske] schnell · "), std::string::npos) << wieder.err;
  EXPECT_EQ(wieder.err.find("[saal] "), std::string::npos) << wieder.err;
  EXPECT_EQ(b.dateien(), namen);
}

// Mean of |R − G| (colour away from the grey background) over a rectangle of the rendered frame at 1.0 s (source pixels of a 1920 picture).
double farbig(const fs::path& clip, int x0, int y0, int x1, int y1) {
  const auto probe = testhilfe::starten({testhilfe::bin("ffprobe"), "-v", "error", "-select_streams", "v:0",
                                         "-show_entries", "stream=width,height", "-of", "csv=p=0", clip.string()});
  int breite = 0, hoehe = 0;
  EXPECT_EQ(std::sscanf(probe.aus.c_str(), "%d,%d", &breite, &hoehe), 2) << probe.aus;
  const std::string bild = roh(clip, "rgb24", {"-ss", "1.0"});
  EXPECT_GE(bild.size(), std::size_t(breite) * hoehe * 3);
  const double s = breite / 1920.0;
  double summe = 0;
  int n = 0;
  for (int y = int(y0 * s); y < int(y1 * s); ++y)
    for (int x = int(x0 * s); x < int(x1 * s); ++x, ++n) {
      const std::size_t j = (std::size_t(y) * std::size_t(breite) + std::size_t(x)) * 3;
      summe += std::abs(double(static_cast<unsigned char>(bild[j])) - double(static_cast<unsigned char>(bild[j + 1])));
    }
  return summe / std::max(n, 1);
}

TEST(MaskeEnde, DerHintergrundKommtAusDemSaal) {
  // With the plate the blurred background is the plate's (the person painted out), so the soft
  // background beside the person stays grey; without it, the person's colour bleeds into it.
  Buehne mit, ohne;
  fs::remove_all(ohne.daten / "modelle" / "lama.mlmodelc");
  json auftrag = mit.auftrag("schnell");
  auftrag["auftrag"]["quelle_pfad"] = kleines_rotes_video().string();
  auftrag["auftrag"]["blende"]["staerke_px"] = 40;  // a wide blur: the colour would reach far
  const auto lauf_mit = testhilfe::starten({testhilfe::bin("vesk-befehl"), "clip_erzeugen", auftrag.dump()},
                                           {{"XDG_DATA_HOME", (mit.ordner.pfad() / "daten").string()}});
  ASSERT_EQ(lauf_mit.status, 0) << lauf_mit.aus << lauf_mit.err;
  auftrag["auftrag"]["blende"]["spur_pfad"] = ohne.spur.string();
  const auto lauf_ohne = testhilfe::starten(
      {testhilfe::bin("vesk-befehl"), "clip_erzeugen", auftrag.dump()},
      {{"XDG_DATA_HOME", (ohne.ordner.pfad() / "daten").string()}, {"VESK_MODELL_HOST", "https://127.0.0.1:9"}});
  ASSERT_EQ(lauf_ohne.status, 0) << lauf_ohne.aus << lauf_ohne.err;
  EXPECT_NE(lauf_ohne.err.find("[maske] Saal-Modell nicht ladbar (Modell lama.mlmodelc.zip nicht ladbar: "),
            std::string::npos)
      << lauf_ohne.err;
  EXPECT_NE(lauf_ohne.err.find(") — die Blende rechnet ohne Saal"), std::string::npos);

  const auto namen = mit.dateien();
  EXPECT_EQ(std::count_if(namen.begin(), namen.end(),
                          [](const std::string& n) { return std::regex_match(n, std::regex(MARK_RE + "\\.saal-[0-9a-f]{16}\\.mkv")); }),
            1)
      << ::testing::PrintToString(namen);
  for (const auto& n : ohne.dateien()) EXPECT_EQ(n.find(".saal-"), std::string::npos) << n;

  const fs::path clip_mit = mit.clips / (std::string(MARK) + ".mp4"), clip_ohne = ohne.clips / (std::string(MARK) + ".mp4");
  // Beside the box at 1.0 s (left edge 300, 100 wide, rows 150…375 of 960 × 540): 4…19 px to the
  // right, in coordinates of a 1920 picture.
  const double rot_mit = farbig(clip_mit, 808, 350, 838, 700), rot_ohne = farbig(clip_ohne, 808, 350, 838, 700);
  EXPECT_LT(rot_mit, 6.0) << "mit Saal " << rot_mit << ", ohne " << rot_ohne;
  EXPECT_GT(rot_ohne, rot_mit + 10.0) << "mit Saal " << rot_mit << ", ohne " << rot_ohne;
}

TEST(MaskeEnde, SaalFehlerBehaeltDenBilderspeicher) {
  // A plate model with the wrong output fails the plate: the stage renders without masks and keeps
  // the frame store; the next render with a good model computes only the plate.
  Buehne b;
  const fs::path lama = b.daten / "modelle" / "lama.mlmodelc" / "model.onnx";
  fs::copy_file(fs::path(VESK_TESTMODELLE) / "lama-falsch.mlmodelc" / "model.onnx", lama,
                fs::copy_options::overwrite_existing);
  json auftrag = b.auftrag("schnell");
  auftrag["auftrag"]["quelle_pfad"] = kleines_rotes_video().string();
  const std::map<std::string, std::string> umgebung{{"XDG_DATA_HOME", (b.ordner.pfad() / "daten").string()}};
  const auto erst = testhilfe::starten({testhilfe::bin("vesk-befehl"), "clip_erzeugen", auftrag.dump()}, umgebung);
  ASSERT_EQ(erst.status, 0) << erst.aus << erst.err;
  EXPECT_NE(erst.err.find("[clip] Maske nicht gerechnet, Blende nur mit der Spur: Saal: Ausgang [1, 3, 512, 512]"),
            std::string::npos)
      << erst.err;
  auto namen = b.dateien();
  EXPECT_FALSE(maskendatei(namen, "\\.mkv").empty()) << ::testing::PrintToString(namen);
  EXPECT_EQ(std::count_if(namen.begin(), namen.end(), [](const std::string& n) { return n.find(".maske-roh-") != std::string::npos; }), 1)
      << ::testing::PrintToString(namen);
  EXPECT_EQ(std::count_if(namen.begin(), namen.end(), [](const std::string& n) { return n.find(".saal-") != std::string::npos && n.find(".teil.") == std::string::npos; }), 0)
      << ::testing::PrintToString(namen);

  fs::copy_file(fs::path(VESK_TESTMODELLE) / "lama.mlmodelc" / "model.onnx", lama, fs::copy_options::overwrite_existing);
  const auto dann = testhilfe::starten({testhilfe::bin("vesk-befehl"), "clip_erzeugen", auftrag.dump()}, umgebung);
  ASSERT_EQ(dann.status, 0) << dann.aus << dann.err;
  EXPECT_EQ(dann.err.find("Maske nicht gerechnet"), std::string::npos) << dann.err;
  EXPECT_EQ(dann.err.find("[maske] schnell · "), std::string::npos) << dann.err;  // the mask was kept
  EXPECT_NE(dann.err.find("[saal] 60 Bilder 480×270 in "), std::string::npos) << dann.err;
  namen = b.dateien();
  for (const auto& n : namen) {
    EXPECT_EQ(n.find("maske-roh-"), std::string::npos) << n;
    EXPECT_EQ(n.find("teil"), std::string::npos) << n;
  }
}

TEST(MaskeEnde, GenauMitDemDienst) {
  Buehne b;
  ::setenv("PLENVIK_CUTIE_LAUFZEIT", (b.ordner.pfad() / "cutie").c_str(), 1);
  ::setenv("PLENVIK_CUTIE_PYTHON", "/usr/bin/python3", 1);
  testhilfe::TestApp t;
  t.app.daten_ordner = b.daten;
  ::testing::internal::CaptureStderr();
  const auto a = testhilfe::befehl(t.app, "clip_erzeugen", json::parse(b.auftrag("genau").dump()));
  const std::string err = ::testing::internal::GetCapturedStderr();
  ::unsetenv("PLENVIK_CUTIE_LAUFZEIT");
  ::unsetenv("PLENVIK_CUTIE_PYTHON");
  ASSERT_TRUE(a.ok) << a.fehler << err;
  EXPECT_EQ(err.find("Maske nicht gerechnet"), std::string::npos) << err;
  // Two runs (forward, backward) of the crop size, each of 60 frames.
  const std::regex lauf("\\[cutie\\] Lauf [0-9]+x[0-9]+, 60 Bilder");
  EXPECT_EQ(std::distance(std::sregex_iterator(err.begin(), err.end(), lauf), std::sregex_iterator()), 2) << err;
  EXPECT_NE(err.find("[maske] genau · 60 Bilder 1080×606 in "), std::string::npos) << err;
  EXPECT_NE(err.find(" · 0 Stützen ausgelassen"), std::string::npos) << err;
  bool zusammen = false;
  // Masks fill the first 70 % of the stage's window [0, 0.8], the plate the rest.
  std::size_t saal_meldungen = 0;
  std::vector<std::string> texte;
  for (const auto& e : t.sender.namens("clip-fortschritt")) {
    const std::string text = e.nutzlast.value("text", "");
    const double anteil = e.nutzlast.value("anteil", -1.0);
    texte.push_back(text);
    zusammen |= text == "Maske (genau) · zusammenführen";
    if (text.rfind("Maske (", 0) == 0) {
      EXPECT_LE(anteil, 0.56 + 1e-9) << text;
    }
    if (text.rfind("Saal ohne Paar · Bild ", 0) == 0) {
      ++saal_meldungen;
      EXPECT_TRUE(anteil >= 0.56 && anteil <= 0.8) << text << " " << anteil;
    }
  }
  EXPECT_TRUE(zusammen);
  EXPECT_EQ(saal_meldungen, 12u);  // every 5th of 60 frames
  EXPECT_NE(std::find(texte.begin(), texte.end(), "Maske (genau) · Netze öffnen"), texte.end());
  stufen_beginnen_zuerst(texte, {"Maske (genau) · Paar suchen · Bild ", "Maske (genau) · Ausschnitt lesen · Bild ",
                                 "Maske (genau) · vorwärts Bild ", "Maske (genau) · rückwärts Bild "});

  const auto namen = b.dateien();
  const std::string maske = maskendatei(namen, "\\.mkv");
  ASSERT_FALSE(maske.empty()) << ::testing::PrintToString(namen);
  for (const auto& n : namen) {
    EXPECT_EQ(n.find(".y"), std::string::npos) << n;  // no pass files left
    EXPECT_EQ(n.find("maske-roh-"), std::string::npos) << n;
  }
  EXPECT_GE(kleinste_iou(b.clips / maske), 0.9);
  schaerfe_pruefen(b.clips / (std::string(MARK) + ".mp4"));
  int status = 0;
  EXPECT_TRUE(::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD);  // no child left, no zombie
}

}  // namespace

namespace {

// Environment entries for one test, removed again on every way out.
struct Umgebung {
  explicit Umgebung(std::vector<std::pair<std::string, std::string>> werte) : werte_(std::move(werte)) {
    for (const auto& [n, w] : werte_) ::setenv(n.c_str(), w.c_str(), 1);
  }
  ~Umgebung() {
    for (const auto& [n, w] : werte_) ::unsetenv(n.c_str());
  }
  std::vector<std::pair<std::string, std::string>> werte_;
};

TEST(MaskeEnde, GenauAusGeladenerLaufzeit) {
  // The runtime comes as an archive from the loopback model host: its interpreter is a link to an
  // executable script, as in a packed Python folder. Unpacked, both must still work.
  Buehne b;
  const std::string dienst = [] {
    std::ifstream ein(fs::path(VESK_QUELLBAUM) / "tools" / "cutie_dienst.py", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(ein), {});
  }();
  const std::string zip = testhilfe::zip_bauen(
      b.ordner.pfad() / "laufzeit.zip",
      {{"cutie-laufzeit/cutie_dienst.py", dienst, false, 0644},
       {"cutie-laufzeit/python/bin/python3.11", "#!/bin/sh\nexec /usr/bin/python3 \"$@\"\n", false, 0755},
       {"cutie-laufzeit/python/bin/python3", "python3.11", true}});
  testhilfe::TestServer host(
      [&zip](const testhilfe::Anfrage& a, testhilfe::Verbindung& v) {
        if (a.pfad == "/plenvik/cutie-laufzeit-test.zip") return v.antworten(200, "OK", zip, {}, true);
        v.antworten(404, "Not Found", "");
      },
      true);
  Umgebung u({{"VESK_TEST_CA", testhilfe::tls_zertifikat()},
              {"VESK_MODELL_HOST", host.adresse()},
              {"VESK_MODELL_MINDEST", "10"},
              {"VESK_CUTIE_ZIP", "cutie-laufzeit-test.zip"}});
  testhilfe::TestApp t;
  t.app.daten_ordner = b.daten;
  ::testing::internal::CaptureStderr();
  const auto a = testhilfe::befehl(t.app, "clip_erzeugen", json::parse(b.auftrag("genau").dump()));
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(a.ok) << a.fehler << err;
  EXPECT_EQ(err.find("Maske nicht gerechnet"), std::string::npos) << err;
  const std::regex lauf("\\[cutie\\] Lauf [0-9]+x[0-9]+, 60 Bilder");
  EXPECT_EQ(std::distance(std::sregex_iterator(err.begin(), err.end(), lauf), std::sregex_iterator()), 2) << err;
  const fs::path bin = b.daten / "modelle" / "cutie-laufzeit" / "python" / "bin";
  EXPECT_TRUE(fs::is_symlink(bin / "python3"));
  EXPECT_EQ(fs::status(bin / "python3.11").permissions(), fs::perms(0755));
}

TEST(MaskeEnde, DienstOhneAntwortFaelltZurueck) {
  // Services that stop answering, flood their output without reading, or send a frame one byte
  // short and then wait: each is killed at the deadline and the render goes on without the mask.
  struct Fall {
    const char* name;
    const char* nach_ok;  // Python run after "OK__" was sent (ein, aus: the binary streams)
    const char* ursache;
  } faelle[] = {
      {"still", "while ein.read1(65536):\n    pass", "Cutie-Dienst liefert keine Maske: keine Antwort in 2 s"},
      {"flut", "while True:\n    aus.write(bytes(65536)); aus.flush()", "Cutie-Dienst: nimmt in 2 s nichts an"},
      {"kurz",
       "ein.read(1); ein.read(w * h * 3 + w * h)\naus.write(bytes(w * h - 1)); aus.flush()\ntime.sleep(3600)",
       "Cutie-Dienst liefert keine Maske: keine Antwort in 2 s"},
  };
  for (const auto& f : faelle) {
    Buehne b;
    const fs::path laufzeit = b.ordner.pfad() / "stumm";
    fs::create_directories(laufzeit);
    std::ofstream(laufzeit / "cutie_dienst.py")
        << "import struct, sys, time\nein, aus = sys.stdin.buffer, sys.stdout.buffer\n"
           "kopf = ein.read(24)\nw, h = struct.unpack('<II', kopf[4:12])\n"
           "aus.write(b'OK__'); aus.flush()\n"
        << f.nach_ok << "\n";
    Umgebung u({{"PLENVIK_CUTIE_LAUFZEIT", laufzeit.string()},
                {"PLENVIK_CUTIE_PYTHON", "/usr/bin/python3"},
                {"VESK_CUTIE_FRIST", "2"}});
    testhilfe::TestApp t;
    t.app.daten_ordner = b.daten;
    ::testing::internal::CaptureStderr();
    const auto a = testhilfe::befehl(t.app, "clip_erzeugen", json::parse(b.auftrag("genau").dump()));
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(a.ok) << f.name << ": " << a.fehler << err;
    EXPECT_NE(err.find(std::string("[clip] Maske nicht gerechnet, Blende nur mit der Spur: ") + f.ursache),
              std::string::npos)
        << f.name << ": " << err;
    EXPECT_TRUE(fs::exists(b.clips / (std::string(MARK) + ".mp4"))) << f.name;
    int status = 0;
    EXPECT_TRUE(::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD) << f.name;  // the service was reaped
  }
}

TEST(MaskeEnde, FolgeNurFuerUnscharfeLaeufe) {
  // Two runs (the blur strength changes between the parts); the second has no background blur
  // and gets no mask. The first part enters softly; its mask is computed as if it cut hard.
  Buehne b;
  json j = b.auftrag("schnell");
  j["auftrag"]["folge"] = json::parse(R"([
    {"von": 0.0, "bis": 1.0, "uebergang": "weich", "blende": 0.3, "hintergrund": 12},
    {"von": 1.2, "bis": 2.0, "uebergang": "hart", "hintergrund": 0}])");
  const auto lauf = testhilfe::starten({testhilfe::bin("vesk-befehl"), "clip_erzeugen", j.dump()},
                                       {{"XDG_DATA_HOME", (b.ordner.pfad() / "daten").string()}});
  ASSERT_EQ(lauf.status, 0) << lauf.aus << lauf.err;
  EXPECT_EQ(lauf.err.find("Maske nicht gerechnet"), std::string::npos) << lauf.err;
  EXPECT_NE(lauf.err.find("[maske] schnell · 30 Bilder 1080×606 in "), std::string::npos) << lauf.err;
  const auto namen = b.dateien();
  EXPECT_EQ(std::count_if(namen.begin(), namen.end(), [](const std::string& n) { return !maskendatei({n}, "\\.mkv").empty(); }),
            1) << ::testing::PrintToString(namen);
}

// The large network is let go when a mask stage ends, failed or not (the encode after it does not
// carry it), and opened again by the next one.
TEST(MaskeEnde, FehlschlagRendertOhneMaskeUndLaesstDasNetzBrauchbar) {
  Buehne b;
  testhilfe::TempOrdner leer;
  ::setenv("PLENVIK_CUTIE_LAUFZEIT", leer.pfad().c_str(), 1);
  testhilfe::TestApp t;
  t.app.daten_ordner = b.daten;
  // The picture's size is no part of this fault: the small scene.
  const auto klein = [&](const char* stufe) {
    json j = b.auftrag(stufe);
    j["auftrag"]["quelle_pfad"] = kleines_rotes_video().string();
    return json::parse(j.dump());  // numbers as the page sends them (unsigned where they can be)
  };
  ::testing::internal::CaptureStderr();
  const auto a = testhilfe::befehl(t.app, "clip_erzeugen", klein("genau"));
  const std::string err = ::testing::internal::GetCapturedStderr();
  ::unsetenv("PLENVIK_CUTIE_LAUFZEIT");
  ASSERT_TRUE(a.ok) << a.fehler << err;
  EXPECT_NE(err.find("[clip] Maske nicht gerechnet, Blende nur mit der Spur: Cutie-Dienst fehlt: " +
                     (leer.pfad() / "cutie_dienst.py").string()),
            std::string::npos)
      << err;
  EXPECT_EQ(std::get<vesk::ojson>(a.wert)["maske_zweifel"].dump(), "[]");
  // The result says why the mask is missing, for the page to tell.
  EXPECT_EQ(std::get<vesk::ojson>(a.wert).value("maske_fehler", "")
                .rfind("Cutie-Dienst fehlt: " + (leer.pfad() / "cutie_dienst.py").string(), 0),
            0u)
      << std::get<vesk::ojson>(a.wert).dump();
  EXPECT_FALSE(vesk::maske::netz_offen());  // not carried into the encode
  // The failed job released the large network cleanly: the next one computes.
  ::testing::internal::CaptureStderr();
  const auto wieder = testhilfe::befehl(t.app, "clip_erzeugen", klein("schnell"));
  const std::string err2 = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(wieder.ok) << wieder.fehler << err2;
  EXPECT_EQ(err2.find("Maske nicht gerechnet"), std::string::npos) << err2;
  EXPECT_FALSE(std::get<vesk::ojson>(wieder.wert).contains("maske_fehler"));
  EXPECT_NE(err2.find("[maske] schnell · 60 Bilder"), std::string::npos) << err2;
  EXPECT_FALSE(vesk::maske::netz_offen());
}

}  // namespace
