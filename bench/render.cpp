// Render benchmark: wall time and peak memory of whole renders on a 60 s 1920×1080 source, for a
// six-part job (three soft cuts, one zoom, music; 16.5 s out) and a twelve-part job (eleven soft
// cuts, music; 49.7 s out). Sides, each a whole process tree sampled from /proc every 20 ms:
//   vesk          `vesk-befehl clip_erzeugen`: job check, source probe, ffmpeg, output probe
//   ffmpeg        the bare ffmpeg command line that vesk builds and runs
//   ffmpeg-inputs the same cut in the earlier form (one ffmpeg input per part)
//   melt          the same cuts, soft cuts and music in MLT (without the zoom)
// The sides run interleaved, in alternating order, for VESK_RUNDEN rounds (default 3); the output
// gives medians and the medians of per-round ratios.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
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
#include "clips/vorpruefung.hpp"
#include "lib/app.hpp"
#include "lib/kindprozess.hpp"
#include "lib/lesen.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace vesk;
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
  std::string name;
  std::vector<Teil> teile;
};

std::vector<Job> jobs() {
  Job sechs{"sechs Teile (3 weich, 1 Zoom, Musik), 16,5 s",
            {{2, 5, false, false}, {10, 13, true, false}, {20, 23, false, true}, {30, 33, true, false},
             {40, 43, false, false}, {50, 53, true, false}}};
  Job zwoelf{"zwölf Teile (11 weich, Musik), 49,7 s", {}};
  for (int i = 0; i < 12; ++i) zwoelf.teile.push_back({i * 5.0, i * 5.0 + 4.6, i > 0, false});
  return {sechs, zwoelf};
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
  std::string name;
  std::function<Messung()> lauf;
};

void job_messen(const Job& job, int runden) {
  const Json j = auftrag_json(job.teile);
  const fs::path datei = ORDNER / "auftrag.json";
  std::ofstream(datei) << Json{{"auftrag", j}}.dump();
  const auto auftrag = lesen::Leser<auftrag::ClipAuftrag>::lesen(j);
  App app;
  app.daten_ordner = DATEN_APP;
  const auto info = clips::quelle_info(app, auftrag.quelle_pfad);
  const auto bar = [&](bool eingaenge) {
    const std::string ziel = (ORDNER / "bar.mp4").string();
    auto args = eingaenge ? clips::args_mit_eingaengen(clips::fuer_ffmpeg(auftrag), ziel, "libx264", info, clips::Clip{})
                          : clips::args_bauen(clips::fuer_ffmpeg(auftrag), ziel, "libx264", info, clips::Clip{});
    args.insert(args.begin(), (fs::path(VESK_BIN) / "ffmpeg").string());
    return args;
  };
  std::vector<Seite> seiten = {
      {"vesk", [&] {
         return messen({(fs::path(VESK_BIN) / "vesk-befehl").string(), "clip_erzeugen", "@" + datei.string()},
                       {{"XDG_DATA_HOME", DATEN.string()}});
       }},
      {"ffmpeg", [&] { return messen(bar(false)); }},
      {"ffmpeg-inputs", [&] { return messen(bar(true)); }},
  };
  if (fs::exists("/usr/bin/melt"))
    seiten.push_back({"melt", [&] {
                        auto befehl = melt_args(job.teile, ORDNER / "melt.mp4");
                        befehl.insert(befehl.begin(), "/usr/bin/melt");
                        return messen(befehl);
                      }});
  std::map<std::string, std::vector<Messung>> werte;
  for (int r = 0; r < runden; ++r) {
    std::vector<std::size_t> folge(seiten.size());
    for (std::size_t i = 0; i < folge.size(); ++i) folge[i] = r % 2 ? folge.size() - 1 - i : i;
    for (const auto i : folge) {
      const auto m = seiten[i].lauf();
      werte[seiten[i].name].push_back(m);
      std::fprintf(stderr, "[bench] %s, Runde %d: %s %.1f s, %.0f MB\n", job.name.c_str(), r + 1,
                   seiten[i].name.c_str(), m.sekunden, m.spitze_mb);
    }
  }
  std::printf("\n%s, %d Runden (Median; Verhältnis = Median der Verhältnisse je Runde)\n", job.name.c_str(), runden);
  for (const auto& s : seiten) {
    std::vector<double> t, mb;
    for (const auto& m : werte[s.name]) t.push_back(m.sekunden), mb.push_back(m.spitze_mb);
    std::printf("  %-14s %7.1f s  %6.0f MB Spitze (Prozessbaum)\n", s.name.c_str(), median(t), median(mb));
  }
  const auto verhaeltnis = [&](const std::string& a, const std::string& b) {
    if (!werte.count(a) || !werte.count(b)) return;
    std::vector<double> zeit, speicher;
    for (std::size_t i = 0; i < werte[a].size(); ++i) {
      zeit.push_back(werte[a][i].sekunden / werte[b][i].sekunden);
      speicher.push_back(werte[a][i].spitze_mb / werte[b][i].spitze_mb);
    }
    std::printf("  %s / %s: Zeit %.3f, Speicher %.3f\n", a.c_str(), b.c_str(), median(zeit), median(speicher));
  };
  verhaeltnis("vesk", "ffmpeg");
  verhaeltnis("ffmpeg", "ffmpeg-inputs");
  verhaeltnis("vesk", "melt");
}

}  // namespace

int main() {
  fs::create_directories(ORDNER);
  quelle();
  musik();
  const char* r = std::getenv("VESK_RUNDEN");
  const int runden = r ? std::max(1, std::atoi(r)) : 3;
  std::printf("Render: vesk = vesk-befehl clip_erzeugen (Prüfung, Quellprobe, ffmpeg, Ausgabeprobe); ffmpeg = die\n"
              "nackte Befehlszeile, die vesk baut; ffmpeg-inputs = derselbe Schnitt in der früheren Form (ein Eingang\n"
              "je Teil); melt = dieselben Schnitte, weichen Übergänge und Musik in MLT (ohne Zoom).\n");
  for (const auto& job : jobs()) job_messen(job, runden);
  return 0;
}
