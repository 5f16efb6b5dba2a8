// What a render checks after it wrote: the clip's length against the plan, the damaged stretch of
// a source, the held source file against its name, and the causes of a failed ffmpeg in words.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "clips/ffmpeg_lauf.hpp"
#include "clips/ffmpeg_ursache.hpp"
#include "clips/nachmessen.hpp"
#include "clips/quelle_halten.hpp"
#include "hilfen/fehler.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"

namespace {

namespace fs = std::filesystem;
using testhilfe::fehler_von;
using testhilfe::KEIN_FEHLER;
using namespace vesk::clips;

// Covers the checks around a finished or failed render, from pure functions on fixed values to
// real processes and files. Error output is reduced to one cause, first on sample texts and then
// with ffmpeg made to fail. Measured lengths are held against the plan, and frame times are
// searched for a damaged stretch. The last test changes a source file behind an open handle and
// expects the old content together with a message naming the change. Messages are compared as
// whole strings, so their wording is part of what is fixed here.
std::string lesen(const fs::path& p) {
  std::ifstream ein(p, std::ios::binary);
  std::stringstream s;
  s << ein.rdbuf();
  return s.str();
}

// Error output as ffmpeg writes it when a render fails; the cause is rarely in the last lines.
TEST(FfmpegUrsache, NachBedeutungNichtNachDenLetztenZeilen) {
  // A known cause wins wherever it stands, even above later encoder statistics. Failing that, the
  // first line that reads like an error is taken without its bracketed prefix. If there is none,
  // the last three lines are joined, and empty output or mere notices give a fixed sentence.
  const struct {
    const char* name;
    const char* ausgabe;
    const char* ursache;
  } faelle[] = {
      {"Platte voll", "[libx264 @ 0x55d1] frame I:3 Avg QP:20.1\n[mp4 @ 0x55d2] av_interleaved_write_frame(): No space left on device\n"
                      "[libx264 @ 0x55d1] kb/s:5641.86\n[aac @ 0x55d3] Qavg: 2825.082\nConversion failed!\n",
       "Datenträger voll"},
      {"Quelle kaputt", "[h264 @ 0x5574] Invalid NAL unit size (649916185 > 4661).\n[h264 @ 0x5574] Error splitting the input "
                        "into NAL units.\nError while filtering: Invalid data found when processing input\n[aac @ 0x5] Qavg: "
                        "2901.497\n[aac @ 0x5] 2 frames left in the queue on closing\nConversion failed!\n",
       "die Quelle enthält Daten, die sich nicht lesen lassen"},
      {"Quelle abgeschnitten", "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x5579] stream 0, offset 0x7fa6f: partial file\n",
       "die Quelle ist unvollständig (die Datei bricht ab)"},
      {"Quelle weg", "[Parsed_movie_0 @ 0x55e0] Failed to avformat_open_input 'file:/home/a/q.mp4'\n"
                     "Error initializing complex filters.\nNo such file or directory\n",
       "eine Eingabedatei lässt sich nicht öffnen (gelöscht oder verschoben?)"},
      {"Speicher", "[h264 @ 0x1] Cannot allocate memory\n", "zu wenig Arbeitsspeicher"},
      {"erste Fehlerzeile", "[libx264 @ 0x1] Error setting profile high444.\n[vost#0:0/libx264 @ 0x2] Error while opening "
                            "encoder\nConversion failed!\n",
       "Error setting profile high444."},
      {"nur harmlose Hinweise", "[mp4 @ 0x1] Auto-inserting h264_mp4toannexb bitstream filter\n[mp4 @ 0x1] Auto-inserting "
                                "h264_mp4toannexb bitstream filter\n",
       "ohne Fehlermeldung beendet"},
      {"keine Fehlerzeile", "eins\nzwei\ndrei\nvier\n", "zwei; drei; vier"},
      {"leer", "", "ohne Fehlermeldung beendet"},
  };
  for (const auto& f : faelle) EXPECT_EQ(ffmpeg_ursache(f.ausgabe), f.ursache) << f.name;
}

TEST(FfmpegUrsache, VollerDatentraegerNenntDenFreienPlatz) {
  // The free space is given in bytes and shown in whole MB, so 3,400,000 reads as 3.
  EXPECT_EQ(voll_text("/daten/clips", 3'400'000), "Clip schreiben: Datenträger voll — in „/daten/clips“ sind noch 3 MB frei");
}

// Real ffmpeg into a device that is always full, and an ffmpeg that cannot open its input.
TEST(FfmpegUrsache, EchtesFfmpeg) {
  testhilfe::TestApp t;
  // Writes to /dev/full fail with "no space left", so this brings about a full disk without
  // filling one. Raw video from a generated source needs neither an input file nor an encoder
  // library.
  FfmpegLauf lauf{{"-v", "error", "-f", "lavfi", "-i", "testsrc2=s=320x180:d=1", "-f", "rawvideo", "-y", "-progress",
                   "pipe:1", "file:/dev/full"},
                  "m1",
                  "clip-fortschritt",
                  1.0,
                  0,
                  1,
                  std::nullopt,
                  {}};
  EXPECT_EQ(fehler_von([&] { ffmpeg_laufen_mit(t.app, testhilfe::bin("ffmpeg"), lauf); }), "ffmpeg: Datenträger voll");
  // Only the arguments change; the rest of the job is reused. The movie filter opens its file
  // while the graph is set up, so the failure comes from the graph and not from an -i input.
  lauf.argumente = {"-v", "error", "-filter_complex", "movie=filename=" + (t.ordner.pfad() / "weg.mp4").string(),
                    "-f", "null", "-progress", "pipe:1", "-"};
  EXPECT_EQ(fehler_von([&] { ffmpeg_laufen_mit(t.app, testhilfe::bin("ffmpeg"), lauf); }),
            "ffmpeg: eine Eingabedatei lässt sich nicht öffnen (gelöscht oder verschoben?)");
}

TEST(Nachmessen, LaengeGegenDenPlan) {
  // The measured values are the number of frames and the seconds of sound, which are empty for a
  // clip without sound. 90 frames at 25 fps are 3.60 s and fail against 8 s, while 199 frames,
  // 7.96 s, lie within the tolerance. Sound that ends one frame early passes as well.
  const struct {
    const char* name;
    ClipMass mass;
    double geplant, fps;
    std::optional<std::string> fehler;
  } faelle[] = {
      {"ganz", {200, 8.0}, 8.0, 25, std::nullopt},
      {"ein Bild weniger ist Rundung", {199, 7.98}, 8.0, 25, std::nullopt},
      {"ohne Ton", {200, std::nullopt}, 8.0, 25, std::nullopt},
      {"Bild kurz", {90, 8.0}, 8.0, 25, "Clip prüfen: nur 3,60 s Bild geschrieben, geplant sind 8,00 s"},
      {"Ton kurz", {200, 4.33}, 8.0, 25, "Clip prüfen: nur 4,33 s Ton geschrieben, geplant sind 8,00 s"},
      {"Ton ein Bild kürzer", {200, 7.96}, 8.0, 25, std::nullopt},
      {"kein Bild", {0, std::nullopt}, 0.5, 30, "Clip prüfen: nur 0,00 s Bild geschrieben, geplant sind 0,50 s"},
  };
  for (const auto& f : faelle) EXPECT_EQ(laenge_pruefen(f.mass, f.geplant, f.fps), f.fehler) << f.name;
  // The numbers arrive as strings in the JSON. The picture is measured by its packet count, the
  // sound by its duration.
  const auto mass = mass_aus_json(R"({"streams":[{"codec_type":"video","duration":"3.6","nb_read_packets":"90"},
      {"codec_type":"audio","duration":"4.33","nb_read_packets":"187"}]})");
  EXPECT_EQ(mass.bilder, 90);
  EXPECT_EQ(mass.ton_s, 4.33);
}

TEST(Nachmessen, ZeitTexte) {
  // Tenths are cut off, not rounded: 59.99 stays 0:59,9 and cannot turn into sixty seconds. Hours
  // appear only when needed, as in 3723.45 = 1 h 2 min 3.45 s, and negative times count as zero.
  const std::pair<double, const char*> faelle[] = {
      {0, "0:00,0"}, {3.46, "0:03,4"}, {3.6, "0:03,6"}, {59.99, "0:59,9"}, {61.2, "1:01,2"}, {3723.45, "1:02:03,4"}, {-1, "0:00,0"}};
  for (const auto& [s, text] : faelle) EXPECT_EQ(zeit_text(s), text) << s;
}

std::vector<double> raster(double von, double bis, double schritt) {
  std::vector<double> z;
  // The end is excluded. Adding the step again and again builds up a small error, and the margin
  // of 1e-9 keeps that from letting in one more point at the end.
  for (double t = von; t < bis - 1e-9; t += schritt) z.push_back(t);
  return z;
}

TEST(Nachmessen, LueckeInDenBildzeiten) {
  // At 30 fps the last frame before the hole lies at about 3.467 s and the next one at 4.5 s.
  auto mit_luecke = raster(0, 3.48, 1.0 / 30);
  for (double t : raster(4.5, 8, 1.0 / 30)) mit_luecke.push_back(t);
  auto ein_bild_fehlt = raster(0, 8, 1.0 / 30);
  // Removing one frame doubles a single step to about 0.067 s, which must not be reported.
  ein_bild_fehlt.erase(ein_bild_fehlt.begin() + 100);
  // The last input is the time at which the stream itself ends. Frames that stop at 4.33 of 8 s
  // are damage with no end, but not if the stream ends there anyway, as at 6 s. With no frames at
  // all the damage starts at the beginning of the range. Steps of 1 s are normal for a video with
  // one frame per second.
  const struct {
    const char* name;
    std::vector<double> zeiten;
    double von, bis, ende;
    std::optional<double> ab, luecke_bis;
  } faelle[] = {
      {"ganz", raster(0, 8, 1.0 / 30), 0, 8, 8, std::nullopt, std::nullopt},
      {"ein fehlendes Bild ist kein Schaden", ein_bild_fehlt, 0, 8, 8, std::nullopt, std::nullopt},
      {"Lücke", mit_luecke, 0, 8, 8, 3.48, 4.5},
      {"Lücke außerhalb der Strecke", mit_luecke, 5, 8, 8, std::nullopt, std::nullopt},
      {"bricht ab", raster(0, 4.33, 1.0 / 30), 0, 8, 8, 4.33, std::nullopt},
      {"Strom endet regulär früher", raster(0, 6, 1.0 / 30), 0, 8, 6, std::nullopt, std::nullopt},
      {"nichts lesbar", {}, 2, 8, 8, 2, std::nullopt},
      {"ein Bild je Sekunde", raster(0, 8, 1.0), 0, 8, 8, std::nullopt, std::nullopt},
      {"Vorlauf ab dem Schlüsselbild", raster(1.0, 8, 1.0 / 30), 2.5, 8, 8, std::nullopt, std::nullopt},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    const auto l = luecke_finden(f.zeiten, f.von, f.bis, f.ende);
    // Has to stop on a mismatch, since both optionals are read below.
    ASSERT_EQ(l.has_value(), f.ab.has_value());
    if (!l) continue;
    // The tolerance is a little more than one frame at 30 fps, 0.033 s, so it does not matter
    // whether the last good frame's start or its end is reported.
    EXPECT_NEAR(l->ab, *f.ab, 0.04);
    ASSERT_EQ(l->bis.has_value(), f.luecke_bis.has_value());
    if (l->bis) {
      EXPECT_NEAR(*l->bis, *f.luecke_bis, 0.04);
    }
  }
}

// The held source reads the file it opened, whatever happens to its name, and tells what happened.
TEST(GehalteneQuelle, LiestDieGepruefteDateiUndMerktJedeAenderung) {
  // The action gets the source and a second file in the same folder. A null message stands for a
  // case without an error.
  const struct {
    const char* name;
    void (*tun)(const fs::path& quelle, const fs::path& andere);
    const char* fehler;
  } faelle[] = {
      {"unverändert", [](const fs::path&, const fs::path&) {}, nullptr},
      {"ersetzt", [](const fs::path& q, const fs::path& a) { fs::rename(a, q); },
       "Quelle lesen: „q.mp4“ wurde während des Erzeugens durch eine andere Datei ersetzt"},
      {"gelöscht", [](const fs::path& q, const fs::path&) { fs::remove(q); },
       "Quelle lesen: „q.mp4“ ist während des Erzeugens verschwunden (umbenannt oder gelöscht)"},
      {"umbenannt", [](const fs::path& q, const fs::path&) { fs::rename(q, q.parent_path() / "r.mp4"); },
       "Quelle lesen: „q.mp4“ ist während des Erzeugens verschwunden (umbenannt oder gelöscht)"},
      {"überschrieben", [](const fs::path& q, const fs::path&) { std::ofstream(q, std::ios::app) << "mehr"; },
       "Quelle lesen: „q.mp4“ wurde während des Erzeugens verändert"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    testhilfe::TempOrdner o;
    const fs::path q = o.pfad() / "q.mp4", a = o.pfad() / "a.mp4";
    std::ofstream(q) << "ERSTE";
    std::ofstream(a) << "ANDERE";
    // Opened before the action runs, so what follows happens to a file that is already held.
    const GehalteneQuelle gehalten(q.string());
    // Shows that the later error comes from the action and not from the way the files were set up.
    EXPECT_EQ(fehler_von([&] { gehalten.pruefen(); }), KEIN_FEHLER);
    f.tun(q, a);
    // Renaming or deleting changes the folder entry, while the open file keeps its content. Only
    // five characters are compared because the overwriting case appends to that same file, which
    // then reads ERSTEmehr.
    EXPECT_EQ(lesen(gehalten.lesepfad()).substr(0, 5), "ERSTE");
    // The check compares the name with the held file again, so it has to run after the action.
    EXPECT_EQ(fehler_von([&] { gehalten.pruefen(); }), f.fehler ? f.fehler : KEIN_FEHLER);
  }
  // A missing file already fails in the constructor, and this message gives the full path where
  // the others give just the file name.
  EXPECT_EQ(fehler_von([] { GehalteneQuelle("/gibt/es/nicht.mp4"); }),
            "Quelle lesen: „/gibt/es/nicht.mp4“ gibt es nicht");
}

}  // namespace
