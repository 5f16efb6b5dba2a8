// Render benchmark: wall time and peak memory of whole renders on a 60 s 1920×1080 source: a
// six-part job (three soft cuts, one zoom, music; 16.5 s out), 24 and 48 soft-cut parts (music),
// and with VESK_RENDER_ALLE=1 also a twelve-part job and the earlier form with one input per part.
// Sides, each a whole process tree sampled from /proc every 20 ms:
//   vesk          `vesk-befehl clip_erzeugen`: job check, source probe, ffmpeg, output probe
//   ffmpeg        the bare ffmpeg commands that vesk builds and runs: for crossfaded runs the
//                 part ffmpegs and the encoder in a shell script (frames counted out with dd),
//                 else the one command line
//   graph         (VESK_RENDER_ALLE or VESK_RENDER_GRAPH=1) the 6- and 48-part jobs as one filter
//                 graph, as before
//   ffmpeg-inputs the same cut in the earlier form (one ffmpeg input per part)
//   melt          the same cuts, soft cuts and music in MLT (without the zoom)
// All sides run interleaved, in alternating order, for VESK_RUNDEN rounds (default 3); the output
// gives medians, the medians of per-round ratios (memory of 48 against 6 parts, vesk against melt
// at 24 parts, vesk against its bare command) and the load average.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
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
#include "clips/vorpruefung.hpp"
#include "gemeinsam.hpp"
#include "lib/app.hpp"
#include "lib/kindprozess.hpp"
#include "lib/lesen.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace vesk;
namespace bench = vesk::bench;
using Json = nlohmann::json;

const fs::path ORDNER = fs::path(VESK_BIN).parent_path() / "bench-render";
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
};

Json auftrag_json(const std::vector<Teil>& teile) {
  Json folge = Json::array();
  for (const auto& t : teile) {
    Json z = Json::array();
    if (t.zoom) z = Json::parse(R"([{"t":0,"faktor":1,"x":0.5,"y":0.5},{"t":2,"faktor":1.8,"x":0.6,"y":0.4}])");
    folge.push_back({{"von", t.von}, {"bis", t.bis}, {"tempo", 1}, {"uebergang", t.weich ? "weich" : "hart"}, {"zoom", z}});
  }
  return {{"mark_id", "0e4f6a8b-1c2d-4e3f-9a5b-6c7d8e9f0a1b"}, {"quelle_pfad", quelle().string()},
          {"start", teile.front().von}, {"end", teile.back().bis}, {"original_ton", true},
          {"musik_pfad", musik().string()}, {"musik_lautstaerke", 0.5}, {"folge", folge}};
}

struct Job {
  std::string kurz;
  std::string name;
  std::vector<Teil> teile;
};

// Soft cuts only, spread over the 60 s source: `anzahl` parts of `laenge` seconds.
Job weich(int anzahl, double laenge) {
  Job j{std::to_string(anzahl), std::to_string(anzahl) + " Teile (alle weich, Musik)", {}};
  const double abstand = 60.0 / anzahl;
  for (int i = 0; i < anzahl; ++i) j.teile.push_back({i * abstand, i * abstand + laenge, i > 0, false});
  return j;
}

Job sechs() {
  return {"6", "sechs Teile (3 weich, 1 Zoom, Musik), 16,5 s",
          {{2, 5, false, false}, {10, 13, true, false}, {20, 23, false, true}, {30, 33, true, false},
           {40, 43, false, false}, {50, 53, true, false}}};
}

Job zwoelf() {
  Job j{"12", "zwölf Teile (11 weich, Musik), 49,7 s", {}};
  for (int i = 0; i < 12; ++i) j.teile.push_back({i * 5.0, i * 5.0 + 4.6, i > 0, false});
  return j;
}

// The same cut in MLT: entries at 25 fps (out inclusive), a luma mix of 13 frames into every soft
// part, the source's sound mixed with the music, H.264/AAC out.
std::vector<std::string> melt_args(const std::vector<Teil>& teile, const fs::path& ziel) {
  std::vector<std::string> a = {"-silent", "-quiet"};
  for (const auto& t : teile) {
    a.insert(a.end(), {quelle().string(), "in=" + std::to_string(static_cast<int>(t.von * 25)),
                       "out=" + std::to_string(static_cast<int>(t.bis * 25) - 1)});
    if (t.weich && &t != &teile.front()) a.insert(a.end(), {"-mix", "13", "-mixer", "luma"});
  }
  a.insert(a.end(), {"-audio-track", musik().string(), "out=2000", "-transition", "mix", "a_track=0", "b_track=1",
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
};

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
  while (waitpid(pid, &status, WNOHANG) == 0) {
    m.spitze_mb = std::max(m.spitze_mb, baum_kb(pid) / 1024.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  m.sekunden = std::chrono::duration<double>(std::chrono::steady_clock::now() - anfang).count();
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
};

// The sides of one job: vesk as a user runs it, the bare ffmpeg command that vesk builds, the
// earlier form with one input per part, and melt.
std::vector<Seite> seiten_von(const Job& job, const std::vector<std::string>& welche) {
  const Json j = auftrag_json(job.teile);
  const fs::path datei = ORDNER / ("auftrag-" + job.kurz + ".json");
  std::ofstream(datei) << Json{{"auftrag", j}}.dump();
  const auto auftrag = lesen::Leser<auftrag::ClipAuftrag>::lesen(j);
  App app;
  app.daten_ordner = DATEN_APP;
  const auto info = clips::quelle_info(app, auftrag.quelle_pfad);
  const auto bar = [auftrag, info](bool eingaenge) {
    const std::string ziel = (ORDNER / "bar.mp4").string();
    auto args = eingaenge ? clips::args_mit_eingaengen(clips::fuer_ffmpeg(auftrag), ziel, "libx264", info, clips::Clip{})
                          : clips::args_bauen(clips::fuer_ffmpeg(auftrag), ziel, "libx264", info, clips::Clip{});
    args.insert(args.begin(), (fs::path(VESK_BIN) / "ffmpeg").string());
    return args;
  };
  // What vesk runs for crossfaded runs (the part ffmpegs one after another, their frames piped
  // into the encoder) as the same ffmpeg commands in a shell script; else the one command.
  const auto nackt = [auftrag, info, bar, kurz = job.kurz]() -> std::vector<std::string> {
    const std::string ziel = (ORDNER / "bar.mp4").string();
    const std::array<std::string, 2> zwischen = {(ORDNER / "zwischen-a.roh").string(),
                                                  (ORDNER / "zwischen-b.roh").string()};
    const auto plan = clips::rohplan(clips::fuer_ffmpeg(auftrag), ziel, "libx264", info, zwischen);
    if (!plan) return bar(false);
    const fs::path skript = ORDNER / ("nackt-" + kurz + ".sh");
    std::ofstream(skript) << rohplan_skript(*plan, zwischen);
    return {"/bin/bash", skript.string()};
  };
  std::vector<Seite> seiten;
  const auto will = [&](const std::string& n) { return std::find(welche.begin(), welche.end(), n) != welche.end(); };
  if (will("vesk"))
    seiten.push_back({job.kurz + "/vesk", [datei] {
                        return messen({(fs::path(VESK_BIN) / "vesk-befehl").string(), "clip_erzeugen",
                                       "@" + datei.string()},
                                      {{"XDG_DATA_HOME", DATEN.string()}});
                      }});
  if (will("ffmpeg")) seiten.push_back({job.kurz + "/ffmpeg", [nackt] { return messen(nackt()); }});
  if (will("graph")) seiten.push_back({job.kurz + "/graph", [bar] { return messen(bar(false)); }});
  if (will("ffmpeg-inputs")) seiten.push_back({job.kurz + "/ffmpeg-inputs", [bar] { return messen(bar(true)); }});
  if (will("melt") && fs::exists("/usr/bin/melt"))
    seiten.push_back({job.kurz + "/melt", [teile = job.teile] {
                        auto befehl = melt_args(teile, ORDNER / "melt.mp4");
                        befehl.insert(befehl.begin(), "/usr/bin/melt");
                        return messen(befehl);
                      }});
  return seiten;
}

using Werte = std::map<std::string, std::vector<Messung>>;

// Median over the rounds of a / b, for time or memory; 0 when a side is missing.
double verhaeltnis(const Werte& werte, const std::string& a, const std::string& b, bool speicher) {
  if (!werte.count(a) || !werte.count(b)) return 0;
  std::vector<double> v;
  for (std::size_t i = 0; i < werte.at(a).size() && i < werte.at(b).size(); ++i) {
    const auto& x = werte.at(a)[i];
    const auto& y = werte.at(b)[i];
    v.push_back(speicher ? x.spitze_mb / y.spitze_mb : x.sekunden / y.sekunden);
  }
  return median(v);
}

}  // namespace

int main() {
  fs::create_directories(ORDNER);
  quelle();
  musik();
  const char* r = std::getenv("VESK_RUNDEN");
  const int runden = r ? std::max(1, std::atoi(r)) : 3;
  const bool alle = std::getenv("VESK_RENDER_ALLE") != nullptr;
  std::printf("Render: vesk = vesk-befehl clip_erzeugen (Prüfung, Quellprobe, ffmpeg, Ausgabeprobe); ffmpeg = die\n"
              "nackten ffmpeg-Befehle, die vesk baut (bei Überblendungen die Teil-ffmpegs und der Kodierer als\n"
              "Shell-Skript); graph = dieselben Schnitte als ein Filtergraph wie bisher; ffmpeg-inputs = derselbe Schnitt in der früheren Form (ein Eingang\n"
              "je Teil); melt = dieselben Schnitte, weichen Übergänge und Musik in MLT (ohne Zoom). Speicher: Spitze\n"
              "des ganzen Prozessbaums (RSS, alle 20 ms). Alle Seiten laufen je Runde abwechselnd vorwärts und rückwärts.\n");
  const std::vector<Job> jobs = {sechs(), weich(24, 1.7), weich(48, 1.1), zwoelf()};
  std::vector<Seite> seiten;
  for (const auto& s : seiten_von(jobs[0], {"vesk", "ffmpeg", "melt"})) seiten.push_back(s);
  for (const auto& s : seiten_von(jobs[1], {"vesk", "melt"})) seiten.push_back(s);
  for (const auto& s : seiten_von(jobs[2], {"vesk", "ffmpeg"})) seiten.push_back(s);
  if (alle || std::getenv("VESK_RENDER_GRAPH")) {
    for (const auto& s : seiten_von(jobs[0], {"graph"})) seiten.push_back(s);
    for (const auto& s : seiten_von(jobs[2], {"graph"})) seiten.push_back(s);
  }
  if (alle) {
    for (const auto& s : seiten_von(jobs[0], {"ffmpeg-inputs"})) seiten.push_back(s);
    for (const auto& s : seiten_von(jobs[3], {"vesk", "ffmpeg", "ffmpeg-inputs", "melt"})) seiten.push_back(s);
  }
  const std::string last_anfang = bench::last();
  Werte werte;
  for (int runde = 0; runde < runden; ++runde) {
    std::vector<std::size_t> folge(seiten.size());
    for (std::size_t i = 0; i < folge.size(); ++i) folge[i] = runde % 2 ? folge.size() - 1 - i : i;
    for (const auto i : folge) {
      const auto m = seiten[i].lauf();
      werte[seiten[i].name].push_back(m);
      std::fprintf(stderr, "[bench] Runde %d: %s %.1f s, %.0f MB, Last %s\n", runde + 1, seiten[i].name.c_str(),
                   m.sekunden, m.spitze_mb, bench::last().c_str());
    }
  }
  std::printf("\n%d Runden (Median; Verhältnis = Median der Verhältnisse je Runde); Last am Anfang %s, am Ende %s\n",
              runden, last_anfang.c_str(), bench::last().c_str());
  for (const auto& job : jobs) std::printf("  Teile %-3s = %s\n", job.kurz.c_str(), job.name.c_str());
  for (const auto& s : seiten) {
    std::vector<double> t, mb;
    for (const auto& m : werte[s.name]) t.push_back(m.sekunden), mb.push_back(m.spitze_mb);
    std::printf("  %-18s %7.1f s  %6.0f MB Spitze (Prozessbaum)\n", s.name.c_str(), median(t), median(mb));
  }
  std::printf("Kennzahlen:\n");
  std::printf("  Speicher vesk 48 Teile / 6 Teile     %.3f (Ziel ≤ 1,1)\n", verhaeltnis(werte, "48/vesk", "6/vesk", true));
  std::printf("  Speicher vesk / melt, 24 Teile       %.3f (Ziel < 1)\n", verhaeltnis(werte, "24/vesk", "24/melt", true));
  std::printf("  Zeit vesk / ffmpeg, 48 Teile         %.3f (Ziel ≤ 1,05)\n", verhaeltnis(werte, "48/vesk", "48/ffmpeg", false));
  std::printf("  Zeit vesk / ffmpeg, 6 Teile          %.3f\n", verhaeltnis(werte, "6/vesk", "6/ffmpeg", false));
  if (werte.count("48/graph")) {
    std::printf("  Ein Graph wie bisher: Speicher 48 / 6 Teile %.3f, Zeit vesk / Graph 48 Teile %.3f, 6 Teile %.3f\n",
                verhaeltnis(werte, "48/graph", "6/graph", true), verhaeltnis(werte, "48/vesk", "48/graph", false),
                verhaeltnis(werte, "6/vesk", "6/graph", false));
  }
  std::printf("  Zeit vesk / melt, 6 Teile            %.3f\n", verhaeltnis(werte, "6/vesk", "6/melt", false));
  if (alle) {
    std::printf("  Zeit ffmpeg / ffmpeg-inputs, 6 Teile %.3f, Speicher %.3f\n",
                verhaeltnis(werte, "6/ffmpeg", "6/ffmpeg-inputs", false),
                verhaeltnis(werte, "6/ffmpeg", "6/ffmpeg-inputs", true));
    std::printf("  Zeit vesk / ffmpeg, 12 Teile         %.3f\n", verhaeltnis(werte, "12/vesk", "12/ffmpeg", false));
  }
  return 0;
}
