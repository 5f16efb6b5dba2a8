// Render benchmark: peak memory, processor time and frame counts of whole renders on a 60 s
// 1920×1080 source, for three kinds of part sequence at 6, 24 and 48 parts spread over the source
// (music under all of them):
//   weich   every part joined to the one before by a crossfade
//   hart    cuts only
//   tiefe   the crossfaded parts with depth of field (a focus track from the data folder; the mask
//           stage finds no person model there, so the track alone blurs)
// and with VESK_RENDER_ALLE=1 also the six-part job with a zoom, a twelve-part job, the earlier form
// with one input per part and the crossfaded parts with depth of field, person masks and plates as
// the bare commands. Real-length jobs: every job shape at 1 and 10 minutes of clip, with 6 and 50
// parts, on a 1080p source a minute longer than the clip (VESK_RENDER_LANG minutes, "1,10";
// VESK_RENDER_LANG_TEILE, "6,50"; VESK_RENDER_LANG_ARTEN, "weich,hart,tiefe,kamera,tempo,alles"):
//   weich   every other part joined by a crossfade    hart    cuts only
//   tiefe   weich with depth of field                  kamera  cuts, the camera following every
//   tempo   weich with two parts at half speed                 part (a key point every 0.2 s)
//   alles   every effect at once: crossfades and cuts, two parts at half speed, one sharpened part
//           and one close-up (prepared parts inside blurred, zoomed runs), the camera, depth of
//           field, music and the picture's own sound
//   tiefem  (on request) tiefe with a person mask and a plate per blurred run, placed where the
//           mask stage finds them
// (prepared parts need the interpolation, sharpening and close-up stand-ins of the build's test
// models; melt renders weich and hart beside them). VESK_RENDER_ORDNER: the bench's folder (one
// each for benches run side by side). Sides, each a whole process tree sampled from /proc every 20 ms:
//   vesk          `vesk-befehl clip_erzeugen`: job check, source probe, ffmpeg, output probe
//   ffmpeg        the bare ffmpeg commands that vesk builds and runs: for runs rendered one by one
//                 the part ffmpegs and the encoder in a shell script (frames counted out with dd),
//                 else the one command line
//   graph         (VESK_RENDER_ALLE or VESK_RENDER_GRAPH=1) the jobs as one filter graph
//   ffmpeg-inputs the same cut in the earlier form (one ffmpeg input per part)
//   melt          the same cuts, soft cuts and music in MLT (without the zoom and the blur), at the
//                 niceness vesk's renders run at
// Processor time is that of the whole tree (the side's process and every child it waited for). The
// frames of every file are counted (first round) against the frames its parts call for. All sides
// run interleaved, in alternating order, for VESK_RUNDEN rounds (default 3); VESK_RENDER_TEILE
// ("6,24,48") and VESK_RENDER_ARTEN ("weich,hart,tiefe") choose the jobs. The output gives medians,
// medians of per-round ratios and the load average.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "clips/args.hpp"
#include "clips/quelle_info.hpp"
#include "clips/rohbild.hpp"
#include "clips/zoom_kette.hpp"
#include "auftrag/maske_schluessel.hpp"
#include "saal/masse.hpp"
#include "auftrag/zeitachse.hpp"
#include "clips/vorpruefung.hpp"
#include "gemeinsam.hpp"
#include "lib/app.hpp"
#include "lib/kindprozess.hpp"
#include "lib/lesen.hpp"
#include "lib/zahlen.hpp"
#include "lib/vorrang.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace vesk;
namespace bench = vesk::bench;
using Json = nlohmann::json;

// VESK_RENDER_ORDNER gives benches run side by side a folder each.
const fs::path ORDNER = std::getenv("VESK_RENDER_ORDNER") ? fs::path(std::getenv("VESK_RENDER_ORDNER"))
                                                          : fs::path(VESK_BIN).parent_path() / "bench-render";
const fs::path DATEN = ORDNER / "xdg";
const fs::path DATEN_APP = DATEN / "de.tarvelo.plenvik";

void ffmpeg(const std::vector<std::string>& args) {
  auto e = kindprozess::ausfuehren(fs::path(VESK_BIN) / "ffmpeg", args);
  if (e.code != 0) throw std::runtime_error("ffmpeg: " + e.err);
}

fs::path quelle() {
  const fs::path p = ORDNER / "quelle-1080p-60s.mp4";
  if (!fs::exists(p))
    ffmpeg({"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=25:d=60", "-f", "lavfi", "-i",
            "sine=f=440:d=60:sample_rate=48000", "-c:v", "libx264", "-preset", "fast", "-pix_fmt", "yuv420p", "-c:a",
            "aac", "-shortest", p.string()});
  return p;
}

// In the data folder's "musik": a render takes music from there (or opened files) only.
fs::path musik() {
  fs::create_directories(DATEN_APP / "musik");
  const fs::path p = DATEN_APP / "musik" / "musik-70s.m4a";
  if (!fs::exists(p)) ffmpeg({"-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=330:d=70", "-ac", "2", p.string()});
  return p;
}

struct Teil {
  double von, bis;
  bool weich;
  bool zoom;
  double tempo = 1;
  bool folgt = false;  // the camera follows: a key point every 0.2 s of the part
  bool scharf = false;  // sharpened (the sharpening stand-in of the build's test models)
  bool nah = false;     // a close-up (the close-up stand-in)
};

// A focus track of 128×72 planes at 15 frames a second in the data folder's clips (a render takes
// tracks from there): near on the left, far on the right, `bilder` frames.
fs::path spur(std::size_t bilder) {
  fs::create_directories(DATEN_APP / "clips");
  const fs::path p = DATEN_APP / "clips" / "bench-spur.y";
  std::string ebene(128 * 72, '\0');
  for (std::size_t y = 0; y < 72; ++y)
    for (std::size_t x = 0; x < 128; ++x) ebene[y * 128 + x] = static_cast<char>(255 - x * 2);
  std::ofstream aus(p, std::ios::binary);
  for (std::size_t i = 0; i < bilder; ++i) aus << ebene;
  return p;
}

// Key points of a camera that follows someone through `sekunden` of a part: one every 0.2 s.
Json folgende_kamera(double sekunden) {
  Json z = Json::array();
  for (int k = 0; k * 0.2 <= sekunden; ++k)
    z.push_back({{"t", k * 0.2}, {"faktor", 1.6 + 0.3 * std::sin(k * 0.05)}, {"x", 0.5 + 0.15 * std::sin(k * 0.03)},
                 {"y", 0.5 + 0.1 * std::cos(k * 0.04)}});
  return z;
}

Json auftrag_json(const std::vector<Teil>& teile, bool tiefe, const fs::path& quelle_pfad, const fs::path& musik_pfad) {
  Json folge = Json::array();
  double laenge = 0;
  for (const auto& t : teile) {
    Json z = Json::array();
    if (t.zoom) z = Json::parse(R"([{"t":0,"faktor":1,"x":0.5,"y":0.5},{"t":2,"faktor":1.8,"x":0.6,"y":0.4}])");
    if (t.folgt) z = folgende_kamera((t.bis - t.von) / t.tempo);
    folge.push_back(
        {{"von", t.von}, {"bis", t.bis}, {"tempo", t.tempo}, {"uebergang", t.weich ? "weich" : "hart"}, {"zoom", z}});
    if (t.scharf) folge.back()["schaerfe"] = 0.5;
    if (t.nah) folge.back()["nah"] = true;
    laenge += (t.bis - t.von) / t.tempo;
  }
  // (the sharpening stage keeps its files under the source's id)
  Json j = {{"mark_id", "0e4f6a8b-1c2d-4e3f-9a5b-6c7d8e9f0a1b"}, {"media_id", "3c5e7a9b-2d4f-4a6c-8e0b-1d3f5a7c9e2b"},
            {"quelle_pfad", quelle_pfad.string()},
            {"start", teile.front().von}, {"end", teile.back().bis}, {"original_ton", true},
            {"musik_pfad", musik_pfad.string()}, {"musik_lautstaerke", 0.5}, {"folge", folge}};
  if (tiefe)
    j["blende"] = {{"spur_pfad", spur(static_cast<std::size_t>(laenge * 15) + 30).string()}, {"breite", 128}, {"hoehe", 72},
                   {"fps", 15}, {"staerke_px", 18}};
  return j;
}

struct Job {
  std::string kurz;
  std::string name;
  std::vector<Teil> teile;
  bool tiefe = false;
  // Person masks and plates: for the bare commands given in the job, for vesk placed where the mask
  // stage finds them.
  bool masken = false;
  fs::path quelle_pfad = quelle();
  fs::path musik_pfad = musik();
};

// A source of `sekunden` 1920×1080 at 25 fps with sound, made once.
fs::path lange_quelle(int sekunden) {
  const fs::path p = ORDNER / ("quelle-1080p-" + std::to_string(sekunden) + "s.mp4");
  if (!fs::exists(p)) {
    const std::string d = std::to_string(sekunden);
    ffmpeg({"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=25:d=" + d, "-f", "lavfi", "-i",
            "sine=f=440:d=" + d + ":sample_rate=48000", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
            "-c:a", "aac", "-shortest", (p.string() + ".teil.mp4")});
    fs::rename(p.string() + ".teil.mp4", p);
  }
  return p;
}

fs::path lange_musik(int sekunden) {
  fs::create_directories(DATEN_APP / "musik");
  const fs::path p = DATEN_APP / "musik" / ("musik-" + std::to_string(sekunden) + "s.m4a");
  if (!fs::exists(p))
    ffmpeg({"-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=330:d=" + std::to_string(sekunden), "-ac", "2", p.string()});
  return p;
}

// A job of real length: `minuten` of clip in `anzahl` parts spread over a source a minute longer
// (see the file's head for the shapes).
Job lang(const std::string& art, int minuten, int anzahl) {
  const double clip = minuten * 60.0;
  const int quelle_s = minuten * 60 + 60;
  Job j{art + std::to_string(minuten) + "m" + std::to_string(anzahl), "", {}};
  j.quelle_pfad = lange_quelle(quelle_s);
  j.musik_pfad = lange_musik(minuten * 60 + 10);
  const bool weich = art == "weich" || art == "tiefe" || art == "tiefem" || art == "tempo" || art == "alles";
  const bool langsam = art == "tempo" || art == "alles";
  const double abstand = static_cast<double>(quelle_s) / anzahl;
  // Each part's share of the clip, plus half a second a crossfade takes from its neighbours.
  const double im_clip = clip / anzahl + (weich ? 0.25 : 0.0);
  for (int i = 0; i < anzahl; ++i) {
    const double tempo = langsam && (i == 1 || i == anzahl / 2) ? 0.5 : 1.0;
    j.teile.push_back({i * abstand, i * abstand + im_clip * tempo, weich && i % 2 == 1, false, tempo,
                       art == "kamera" || art == "alles", art == "alles" && i == 2, art == "alles" && i == anzahl - 2});
  }
  j.tiefe = art == "tiefe" || art == "tiefem" || art == "alles";
  j.masken = art == "tiefem";
  j.name = std::to_string(minuten) + " min, " + std::to_string(anzahl) + " Teile, " + art;
  return j;
}

// A stand-in of the build's test models as the data folder's model `ziel` (a file or a folder).
bool ersatzmodell(const std::string& name, const std::string& ziel_name) {
  const fs::path modell = fs::path(VESK_BIN).parent_path() / "testmodelle" / name;
  const fs::path ziel = DATEN_APP / "modelle" / ziel_name;
  if (fs::exists(ziel)) return true;
  if (!fs::exists(modell)) return false;
  fs::create_directories(ziel.parent_path());
  fs::copy(modell, ziel, fs::copy_options::recursive);
  return true;
}

// The interpolation stand-in as the slow-motion model.
bool zeitlupe_modell() { return ersatzmodell("rife.onnx", "rife-4.26.onnx"); }

// The light sharpening (with its person window's network) and close-up stand-ins as the stages'
// models.
bool vorbereitungs_modelle() {
  return ersatzmodell("restormer-defocus.mlmodelc", "restormer-defocus.mlmodelc") &&
         ersatzmodell("birefnet-lite.mlmodelc.zip", "birefnet-lite.mlmodelc.zip") &&
         ersatzmodell("realesr-general-x4v3-256.onnx", "realesr-general-x4v3-256.onnx");
}

// Parts spread over the 60 s source: `anzahl` parts of `laenge` seconds, joined by crossfades or cuts.
Job verteilt(const std::string& art, int anzahl, double laenge) {
  const bool weich = art != "hart";
  Job j{art + std::to_string(anzahl), std::to_string(anzahl) + " Teile (" + (weich ? "alle weich" : "alle hart") +
                                          (art == "tiefe" ? ", Tiefenschärfe" : "") + ", Musik)", {}};
  const double abstand = 60.0 / anzahl;
  for (int i = 0; i < anzahl; ++i) j.teile.push_back({i * abstand, i * abstand + laenge, weich && i > 0, false});
  j.tiefe = art == "tiefe";
  return j;
}

// Part length at `anzahl` parts: 3 s at 6, 1.7 s at 24, 1.1 s at 48.
double laenge_bei(int anzahl) { return anzahl <= 6 ? 3.0 : anzahl <= 24 ? 1.7 : 1.1; }

Job sechs() {
  return {"6z", "sechs Teile (3 weich, 1 Zoom, Musik), 16,5 s",
          {{2, 5, false, false}, {10, 13, true, false}, {20, 23, false, true}, {30, 33, true, false},
           {40, 43, false, false}, {50, 53, true, false}}};
}

Job zwoelf() {
  Job j{"12", "zwölf Teile (11 weich, Musik), 49,7 s", {}};
  for (int i = 0; i < 12; ++i) j.teile.push_back({i * 5.0, i * 5.0 + 4.6, i > 0, false});
  return j;
}

// Frames MLT gives for the cut: every entry's in…out (inclusive) less 13 frames per mix.
long melt_bilder(const std::vector<Teil>& teile) {
  long n = 0;
  for (const auto& t : teile) {
    n += static_cast<long>(t.bis * 25) - static_cast<long>(t.von * 25);
    if (t.weich && &t != &teile.front()) n -= 13;
  }
  return n;
}

// The same cut in MLT: entries at 25 fps (out inclusive), a luma mix of 13 frames into every soft
// part, the source's sound mixed with the music, H.264/AAC out.
std::vector<std::string> melt_args(const std::vector<Teil>& teile, const fs::path& ziel, const fs::path& quelle_pfad,
                                   const fs::path& musik_pfad) {
  std::vector<std::string> a = {"-silent", "-quiet"};
  for (const auto& t : teile) {
    a.insert(a.end(), {quelle_pfad.string(), "in=" + std::to_string(static_cast<int>(t.von * 25)),
                       "out=" + std::to_string(static_cast<int>(t.bis * 25) - 1)});
    if (t.weich && &t != &teile.front()) a.insert(a.end(), {"-mix", "13", "-mixer", "luma"});
  }
  // The music as long as the cut (melt's file runs as long as its longest track).
  a.insert(a.end(), {"-audio-track", musik_pfad.string(), "out=" + std::to_string(melt_bilder(teile) - 1), "-transition",
                     "mix", "a_track=0", "b_track=1",
                     "-consumer", "avformat:" + ziel.string(), "vcodec=libx264", "preset=veryfast", "crf=21",
                     "acodec=aac", "ab=192k", "real_time=-4"});
  return a;
}

std::string wort(const std::string& text) {
  std::string aus = "'";
  for (const char c : text) aus += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return aus + "'";
}

std::string befehl(const std::vector<std::string>& args) {
  std::string aus = wort((fs::path(VESK_BIN) / "ffmpeg").string());
  for (const auto& a : args) aus += " " + wort(a);
  return aus;
}

// The plan as a shell script: each run's frames up to the next fade into the encoder's pipe
// (`dd` counts them out), the rest into the file the next run reads.
std::string rohplan_skript(const clips::RohPlan& plan, const std::array<std::string, 2>& zwischen) {
  std::string s = "set -o pipefail\n{\n";
  for (const auto& kind : plan.kinder) {
    s += "  " + befehl(kind.args);
    if (kind.halten_ab)
      s += " | { dd bs=" + std::to_string(plan.bild_bytes) + " count=" + std::to_string(*kind.halten_ab - kind.erstes) +
           " iflag=fullblock status=none && cat > " + wort(zwischen[kind.datei]) + "; }";
    s += " || exit 1\n";
  }
  return s + "} | " + befehl(plan.kodierer) + "\n";
}

struct Messung {
  double sekunden = 0;
  double spitze_mb = 0;
  double cpu_s = 0;  // user + system of the whole tree
};

// Picture frames (packets) of a file, or -1.
long bilder_von(const fs::path& datei) {
  const auto e = kindprozess::ausfuehren(fs::path(VESK_BIN) / "ffprobe",
                                         {"-v", "error", "-count_packets", "-select_streams", "v", "-show_entries",
                                          "stream=nb_read_packets", "-of", "csv=p=0", datei.string()});
  return e.code == 0 ? std::atol(e.aus.c_str()) : -1;
}

long rss_kb(int pid) {
  std::ifstream ein("/proc/" + std::to_string(pid) + "/status");
  for (std::string zeile; std::getline(ein, zeile);)
    if (zeile.rfind("VmRSS:", 0) == 0) return std::atol(zeile.c_str() + 6);
  return 0;
}

long baum_kb(int pid) {
  long summe = rss_kb(pid);
  std::error_code f;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", f), ende; !f && it != ende; it.increment(f)) {
    std::ifstream kinder(it->path() / "children");
    for (int kind; kinder >> kind;) summe += baum_kb(kind);
  }
  return summe;
}

// Runs a program (no shell) and samples the memory of its whole process tree.
Messung messen(const std::vector<std::string>& befehl, const std::map<std::string, std::string>& umgebung = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const auto& [k, v] : umgebung) env.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  for (const auto& a : befehl) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t aktionen;
  posix_spawn_file_actions_init(&aktionen);
  posix_spawn_file_actions_addopen(&aktionen, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&aktionen, 2, (ORDNER / "letzter-lauf.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = 0;
  const auto anfang = std::chrono::steady_clock::now();
  if (posix_spawn(&pid, argv[0], &aktionen, nullptr, argv.data(), envp.data()) != 0)
    throw std::runtime_error("starten: " + befehl[0]);
  posix_spawn_file_actions_destroy(&aktionen);
  Messung m;
  int status = 0;
  rusage nutzung{};
  while (wait4(pid, &status, WNOHANG, &nutzung) == 0) {
    m.spitze_mb = std::max(m.spitze_mb, baum_kb(pid) / 1024.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  m.sekunden = std::chrono::duration<double>(std::chrono::steady_clock::now() - anfang).count();
  const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  m.cpu_s = s(nutzung.ru_utime) + s(nutzung.ru_stime);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(befehl[0] + " gescheitert, siehe " + (ORDNER / "letzter-lauf.err").string());
  return m;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Seite {
  std::string name;  // "<job>/<side>"
  std::function<Messung()> lauf;
  fs::path datei;      // the file it writes
  long erwartet = 0;   // the frames its parts call for
};

// A person mask and a plate per blurred run (one file each, long enough for any run).
void masken_dazu(auftrag::ClipAuftrag& a) {
  const fs::path maske = ORDNER / "maske.mkv", saal = ORDNER / "saal.mkv";
  if (!fs::exists(maske))
    ffmpeg({"-v", "error", "-y", "-f", "lavfi", "-i",
            "color=c=black:s=480x270:r=25:d=6,drawbox=x=180:y=60:w=90:h=180:color=white:t=fill", "-pix_fmt", "gray",
            "-c:v", "ffv1", maske.string()});
  if (!fs::exists(saal))
    ffmpeg({"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=960x540:r=25:d=6", "-pix_fmt", "yuv420p", "-c:v",
            "ffv1", saal.string()});
  for (std::size_t k = 0; k < a.folge->size(); ++k) {
    a.blende->masken.push_back(maske.string());
    a.blende->saele.push_back(saal.string());
  }
}

// A person mask and a plate per blurred run where the mask stage finds them (its key, the run's
// frames): the stage takes them and computes nothing, so the render reads them as it reads
// computed ones. (A stage with the stand-in networks would take hours at 10 minutes.)
void masken_ablegen(const auftrag::ClipAuftrag& a, const auftrag::QuelleInfo& info) {
  const fs::path ordner = DATEN_APP / "clips";
  fs::create_directories(ordner);
  const auto& teile = *a.folge;
  for (const auto& l : auftrag::bild_laeufe(teile, a.blende)) {
    auftrag::ClipAuftrag lauf = a;
    lauf.stuecke.reset();
    lauf.folge = std::vector<auftrag::FolgeTeil>(teile.begin() + std::ptrdiff_t(l.von), teile.begin() + std::ptrdiff_t(l.bis));
    lauf.folge->front().uebergang = auftrag::Uebergang::hart;
    const auto stufe = lauf.folge->front().maske.value_or(a.blende->maske);
    const auto d = auftrag::dateien(ordner, a.mark_id, auftrag::schluessel(lauf, info, stufe));
    const fs::path saal = saal::dateien(ordner, a.mark_id, saal::schluessel(d.schluessel, saal::klein_masse(info, lauf)));
    std::uint64_t bilder = 0;
    for (const auto& t : *lauf.folge) bilder += clips::teil_bilder(t, 25);
    const std::string n = std::to_string(bilder), d_s = fest(static_cast<double>(bilder) / 25.0 + 1, 2);
    if (!fs::exists(d.maske))
      ffmpeg({"-v", "error", "-y", "-f", "lavfi", "-i",
              "color=c=black:s=960x540:r=25:d=" + d_s + ",drawbox=x=360:y=120:w=180:h=360:color=white:t=fill", "-frames:v",
              n, "-pix_fmt", "gray", "-c:v", "ffv1", d.maske.string()});
    if (!fs::exists(saal))
      ffmpeg({"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=960x540:r=25:d=" + d_s, "-frames:v", n, "-pix_fmt",
              "yuv420p", "-c:v", "ffv1", saal.string()});
  }
}

// The sides of one job: vesk as a user runs it, the bare ffmpeg command that vesk builds, the
// earlier form with one input per part, and melt.
std::vector<Seite> seiten_von(const Job& job, const std::vector<std::string>& welche) {
  const Json j = auftrag_json(job.teile, job.tiefe, job.quelle_pfad, job.musik_pfad);
  const fs::path datei = ORDNER / ("auftrag-" + job.kurz + ".json");
  std::ofstream(datei) << Json{{"auftrag", j}}.dump();
  auto auftrag = lesen::Leser<auftrag::ClipAuftrag>::lesen(j);
  const long bilder = std::lround(auftrag::dauer(auftrag::plenvik(auftrag)) * 25);
  App app;
  app.daten_ordner = DATEN_APP;
  const auto info = clips::quelle_info(app, auftrag.quelle_pfad);
  if (job.masken && std::find(welche.begin(), welche.end(), "vesk") != welche.end()) masken_ablegen(auftrag, info);
  if (job.masken) masken_dazu(auftrag);
  const fs::path bar_ziel = ORDNER / "bar.mp4";
  const auto bar = [auftrag, info, bar_ziel](bool eingaenge) {
    auto args = eingaenge ? clips::args_mit_eingaengen(clips::fuer_ffmpeg(auftrag), bar_ziel.string(), "libx264", info, clips::Clip{})
                          : clips::args_bauen(clips::fuer_ffmpeg(auftrag), bar_ziel.string(), "libx264", info, clips::Clip{});
    args.insert(args.begin(), (fs::path(VESK_BIN) / "ffmpeg").string());
    return args;
  };
  // What vesk runs for runs rendered one by one (the part ffmpegs one after another, their frames
  // piped into the encoder) as the same ffmpeg commands in a shell script; else the one command.
  const auto nackt = [auftrag, info, bar, bar_ziel, kurz = job.kurz]() -> std::vector<std::string> {
    const std::array<std::string, 2> zwischen = {(ORDNER / "zwischen-a.roh").string(),
                                                  (ORDNER / "zwischen-b.roh").string()};
    const auto plan = clips::rohplan(clips::fuer_ffmpeg(auftrag), bar_ziel.string(), "libx264", info);
    if (!plan) return bar(false);
    const fs::path skript = ORDNER / ("nackt-" + kurz + ".sh");
    std::ofstream(skript) << rohplan_skript(*plan, zwischen);
    return {"/bin/bash", skript.string()};
  };
  std::vector<Seite> seiten;
  const auto will = [&](const std::string& n) { return std::find(welche.begin(), welche.end(), n) != welche.end(); };
  if (will("vesk"))
    seiten.push_back({job.kurz + "/vesk",
                      [datei] {
                        return messen({(fs::path(VESK_BIN) / "vesk-befehl").string(), "clip_erzeugen",
                                       "@" + datei.string()},
                                      // (the slow-motion stand-in is smaller than a real model)
                                      {{"XDG_DATA_HOME", DATEN.string()}, {"VESK_MODELL_MINDEST", "10"}});
                      },
                      DATEN_APP / "clips" / (auftrag.mark_id + ".mp4"), bilder});
  if (will("ffmpeg")) seiten.push_back({job.kurz + "/ffmpeg", [nackt] { return messen(nackt()); }, bar_ziel, bilder});
  if (will("graph")) seiten.push_back({job.kurz + "/graph", [bar] { return messen(bar(false)); }, bar_ziel, bilder});
  if (will("ffmpeg-inputs"))
    seiten.push_back({job.kurz + "/ffmpeg-inputs", [bar] { return messen(bar(true)); }, bar_ziel, bilder});
  if (will("melt")) {
    // melt's arguments beside the job file, one a line: to time both as whole processes elsewhere.
    std::ofstream liste(ORDNER / ("melt-" + job.kurz + ".args"));
    for (const auto& a : melt_args(job.teile, ORDNER / "melt.mp4", job.quelle_pfad, job.musik_pfad)) liste << a << "\n";
  }
  if (will("melt") && fs::exists("/usr/bin/melt"))
    seiten.push_back({job.kurz + "/melt",
                      [teile = job.teile, q = job.quelle_pfad, m = job.musik_pfad] {
                        auto befehl = melt_args(teile, ORDNER / "melt.mp4", q, m);
                        // At the niceness vesk gives its renders (lib/vorrang.hpp), so neither side
                        // yields to the other's load.
                        befehl.insert(befehl.begin(), {"/usr/bin/nice", "-n", std::to_string(vorrang::NICE), "/usr/bin/melt"});
                        return messen(befehl);
                      },
                      ORDNER / "melt.mp4", melt_bilder(job.teile)});
  return seiten;
}

using Werte = std::map<std::string, std::vector<Messung>>;

enum class Groesse { zeit, speicher, cpu };

// Median over the rounds of a / b; 0 when a side is missing.
double verhaeltnis(const Werte& werte, const std::string& a, const std::string& b, Groesse g) {
  if (!werte.count(a) || !werte.count(b)) return 0;
  std::vector<double> v;
  for (std::size_t i = 0; i < werte.at(a).size() && i < werte.at(b).size(); ++i) {
    const auto& x = werte.at(a)[i];
    const auto& y = werte.at(b)[i];
    v.push_back(g == Groesse::speicher ? x.spitze_mb / y.spitze_mb
                : g == Groesse::cpu    ? x.cpu_s / y.cpu_s
                                       : x.sekunden / y.sekunden);
  }
  return median(v);
}

std::vector<std::string> liste(const char* umgebung, const std::string& standard) {
  std::vector<std::string> aus;
  std::stringstream text(umgebung ? umgebung : standard);
  for (std::string w; std::getline(text, w, ',');)
    if (!w.empty()) aus.push_back(w);
  return aus;
}

}  // namespace

int main() {
  fs::create_directories(ORDNER);
  quelle();
  musik();
  const char* r = std::getenv("VESK_RUNDEN");
  const int runden = r ? std::max(1, std::atoi(r)) : 3;
  const bool alle = std::getenv("VESK_RENDER_ALLE") != nullptr;
  const auto arten = liste(std::getenv("VESK_RENDER_ARTEN"), "weich,hart,tiefe");
  const auto anzahlen = liste(std::getenv("VESK_RENDER_TEILE"), "6,24,48");
  std::printf("Render: vesk = vesk-befehl clip_erzeugen (Prüfung, Quellprobe, ffmpeg, Ausgabeprobe); ffmpeg = die\n"
              "nackten ffmpeg-Befehle, die vesk baut (Läufe einzeln: die Teil-ffmpegs und der Kodierer als\n"
              "Shell-Skript); graph = dieselben Schnitte als ein Filtergraph; ffmpeg-inputs = derselbe Schnitt in der\n"
              "früheren Form (ein Eingang je Teil); melt = dieselben Schnitte, weichen Übergänge und Musik in MLT (ohne\n"
              "Zoom und Unschärfe). Speicher: Spitze des ganzen Prozessbaums (RSS, alle 20 ms); CPU: Nutzer- und\n"
              "Systemzeit des ganzen Baums. Alle Seiten laufen je Runde abwechselnd vorwärts und rückwärts.\n");
  std::vector<Job> jobs;
  std::vector<Seite> seiten;
  const auto dazu = [&](const Job& job, const std::vector<std::string>& welche) {
    jobs.push_back(job);
    for (const auto& s : seiten_von(job, welche)) seiten.push_back(s);
  };
  for (const auto& art : arten)
    for (const auto& n : anzahlen) {
      const int anzahl = std::atoi(n.c_str());
      if (anzahl < 2) continue;
      const Job job = verteilt(art, anzahl, laenge_bei(anzahl));
      dazu(job, art == "tiefe" ? std::vector<std::string>{"vesk"} : std::vector<std::string>{"vesk", "melt"});
    }
  if (std::getenv("VESK_RENDER_GRAPH") || alle)
    for (const auto& art : arten)
      for (const auto& n : anzahlen) {
        const int anzahl = std::atoi(n.c_str());
        if (anzahl >= 2) dazu(verteilt(art, anzahl, laenge_bei(anzahl)), {"graph"});
      }
  // Real length: every shape at each length and part count; melt where it renders the same cut.
  const auto lang_minuten = liste(std::getenv("VESK_RENDER_LANG"), "1,10");
  const auto lang_teile = liste(std::getenv("VESK_RENDER_LANG_TEILE"), "6,50");
  const auto lang_arten = liste(std::getenv("VESK_RENDER_LANG_ARTEN"), "weich,hart,tiefe,kamera,tempo,alles");
  struct LangJob {
    std::string kurz, kuerzester;  // this job and the same shape and part count at the shortest length
  };
  std::vector<LangJob> lang_kurz;
  for (const auto& art : lang_arten) {
    if ((art == "tempo" || art == "alles") && !zeitlupe_modell()) {
      std::fprintf(stderr, "[bench] %s ausgelassen: kein Zeitlupen-Ersatzmodell unter testmodelle/\n", art.c_str());
      continue;
    }
    if (art == "alles" && !vorbereitungs_modelle()) {
      std::fprintf(stderr, "[bench] alles ausgelassen: keine Schärfe- und Ultranah-Ersatzmodelle unter testmodelle/\n");
      continue;
    }
    for (const auto& m : lang_minuten)
      for (const auto& n : lang_teile) {
        const int minuten = std::atoi(m.c_str()), anzahl = std::atoi(n.c_str());
        if (minuten < 1 || anzahl < 2) continue;
        const Job job = lang(art, minuten, anzahl);
        lang_kurz.push_back({job.kurz, art + lang_minuten.front() + "m" + n});
        dazu(job, art == "weich" || art == "hart" ? std::vector<std::string>{"vesk", "melt"}
                                                  : std::vector<std::string>{"vesk"});
      }
  }
  if (alle) {
    dazu(sechs(), {"vesk", "ffmpeg", "ffmpeg-inputs", "melt"});
    dazu(zwoelf(), {"vesk", "ffmpeg", "ffmpeg-inputs", "melt"});
    for (const auto& n : anzahlen) {
      const int anzahl = std::atoi(n.c_str());
      if (anzahl < 2) continue;
      Job job = verteilt("tiefe", anzahl, laenge_bei(anzahl));
      job.kurz = "tiefem" + n;
      job.name += " mit Personenmaske und Hintergrundplatte";
      job.masken = true;
      dazu(job, {"ffmpeg"});
    }
  }
  // Only the job files and melt's argument lists.
  if (std::getenv("VESK_RENDER_NUR_DATEIEN")) {
    for (const auto& job : jobs) std::printf("%s\n", (ORDNER / ("auftrag-" + job.kurz + ".json")).c_str());
    return 0;
  }
  const std::string last_anfang = bench::last();
  Werte werte;
  std::map<std::string, long> gezaehlt;
  for (int runde = 0; runde < runden; ++runde) {
    std::vector<std::size_t> folge(seiten.size());
    for (std::size_t i = 0; i < folge.size(); ++i) folge[i] = runde % 2 ? folge.size() - 1 - i : i;
    for (const auto i : folge) {
      const auto m = seiten[i].lauf();
      werte[seiten[i].name].push_back(m);
      if (!gezaehlt.count(seiten[i].name)) gezaehlt[seiten[i].name] = bilder_von(seiten[i].datei);
      std::fprintf(stderr, "[bench] Runde %d: %s %.1f s, CPU %.1f s, %.0f MB, Bilder %ld von %ld, Last %s\n", runde + 1,
                   seiten[i].name.c_str(), m.sekunden, m.cpu_s, m.spitze_mb, gezaehlt[seiten[i].name],
                   seiten[i].erwartet, bench::last().c_str());
    }
  }
  std::printf("\n%d Runden (Median; Verhältnis = Median der Verhältnisse je Runde); Last am Anfang %s, am Ende %s\n",
              runden, last_anfang.c_str(), bench::last().c_str());
  for (const auto& job : jobs) std::printf("  %-8s = %s\n", job.kurz.c_str(), job.name.c_str());
  std::printf("  %-20s %8s %8s %9s %15s\n", "Seite", "Zeit", "CPU", "Spitze", "Bilder/Teile");
  for (const auto& s : seiten) {
    std::vector<double> t, c, mb;
    for (const auto& m : werte[s.name]) t.push_back(m.sekunden), c.push_back(m.cpu_s), mb.push_back(m.spitze_mb);
    std::printf("  %-20s %6.1f s %6.1f s %6.0f MB %7ld / %-6ld%s\n", s.name.c_str(), median(t), median(c), median(mb),
                gezaehlt[s.name], s.erwartet, gezaehlt[s.name] == s.erwartet ? "" : "  <- abweichend");
  }
  std::printf("Kennzahlen (vesk, Spitze des Prozessbaums):\n");
  for (const auto& art : arten) {
    const std::string a = art + anzahlen.front() + "/vesk";
    for (std::size_t i = 1; i < anzahlen.size(); ++i) {
      const std::string b = art + anzahlen[i] + "/vesk";
      if (werte.count(a) && werte.count(b))
        std::printf("  Speicher %-6s %2s / %2s Teile      %.3f\n", art.c_str(), anzahlen[i].c_str(),
                    anzahlen.front().c_str(), verhaeltnis(werte, b, a, Groesse::speicher));
    }
  }
  for (const auto& art : arten)
    for (const auto& n : anzahlen) {
      const std::string v = art + n + "/vesk", m = art + n + "/melt";
      if (werte.count(v) && werte.count(m))
        std::printf("  CPU vesk / melt, %-6s %2s Teile  %.3f (Zeit %.3f)\n", art.c_str(), n.c_str(),
                    verhaeltnis(werte, v, m, Groesse::cpu), verhaeltnis(werte, v, m, Groesse::zeit));
    }
  // Real length: the tree's peak at the longest against the shortest clip, per shape and part
  // count; CPU and wall time against melt's.
  for (const auto& [k, kuerzer] : lang_kurz) {
    const std::string v = k + "/vesk", m = k + "/melt";
    if (kuerzer != k && werte.count(kuerzer + "/vesk"))
      std::printf("  Speicher %-12s / %-12s %.3f (%.0f MB)\n", k.c_str(), kuerzer.c_str(),
                  verhaeltnis(werte, v, kuerzer + "/vesk", Groesse::speicher), median([&] {
                    std::vector<double> mb;
                    for (const auto& x : werte[v]) mb.push_back(x.spitze_mb);
                    return mb;
                  }()));
    if (werte.count(m))
      std::printf("  CPU vesk / melt, %-12s %.3f (Zeit %.3f, Speicher %.3f)\n", k.c_str(),
                  verhaeltnis(werte, v, m, Groesse::cpu), verhaeltnis(werte, v, m, Groesse::zeit),
                  verhaeltnis(werte, v, m, Groesse::speicher));
  }
  for (const auto& s : seiten)
    if (s.name.ends_with("/graph"))
      std::printf("  %-20s Speicher vesk / Graph %.3f, CPU %.3f\n", s.name.c_str(),
                  verhaeltnis(werte, s.name.substr(0, s.name.find('/')) + "/vesk", s.name, Groesse::speicher),
                  verhaeltnis(werte, s.name.substr(0, s.name.find('/')) + "/vesk", s.name, Groesse::cpu));
  return 0;
}
