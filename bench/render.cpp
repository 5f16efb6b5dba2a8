// Render benchmark: `clip_erzeugen` on a 20 s 1080p job (three parts, a crossfade, music)
// against the bare ffmpeg command line it builds, and the same cut through `melt` when that is
// installed. All in one process, one after the other; at the end the ratios are printed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>

#include "clips/args.hpp"
#include "clips/erzeugen.hpp"
#include "clips/quelle_info.hpp"
#include "clips/vorpruefung.hpp"
#include "lib/app.hpp"
#include "lib/kindprozess.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vesk;

fs::path ordner() {
  static const fs::path o = [] {
    fs::path p = fs::path(VESK_BIN).parent_path() / "bench-render";
    fs::create_directories(p / "daten");
    return p;
  }();
  return o;
}

void ffmpeg(const std::vector<std::string>& args) {
  auto e = kindprozess::ausfuehren(fs::path(VESK_BIN) / "ffmpeg", args);
  if (e.code != 0) throw std::runtime_error("ffmpeg: " + e.err);
}

// 20 s of 1920×1080 at 25 fps with sound, and a 25 s music title; made once.
fs::path quelle() {
  const fs::path p = ordner() / "quelle-1080p-20s.mp4";
  if (!fs::exists(p)) {
    ffmpeg({"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=25:d=20", "-f", "lavfi", "-i",
            "sine=f=440:d=20:sample_rate=48000", "-c:v", "libx264", "-preset", "fast", "-pix_fmt", "yuv420p", "-c:a",
            "aac", "-shortest", p.string()});
  }
  return p;
}

// In the data folder's "musik": a render takes music titles from there (or opened files) only.
fs::path musik() {
  fs::create_directories(ordner() / "daten" / "musik");
  const fs::path p = ordner() / "daten" / "musik" / "musik-25s.m4a";
  if (!fs::exists(p)) ffmpeg({"-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=330:d=25", "-ac", "2", p.string()});
  return p;
}

clips::ClipAuftrag auftrag() {
  clips::ClipAuftrag a;
  a.mark_id = "0e4f6a8b-1c2d-4e3f-9a5b-6c7d8e9f0a1b";
  a.quelle_pfad = quelle().string();
  a.start = 1;
  a.end = 19;
  a.original_ton = true;
  a.musik_pfad = musik().string();
  a.musik_lautstaerke = 0.5;
  a.folge = std::vector<clips::FolgeTeil>(3);
  auto& t = *a.folge;
  t[0].von = 1, t[0].bis = 6;
  t[1].von = 7, t[1].bis = 12, t[1].uebergang = clips::Uebergang::weich, t[1].blende = 0.5;
  t[2].von = 13, t[2].bis = 19;
  return a;
}

std::map<std::string, double> SEKUNDEN;  // summed wall time per kind of run

template <class F>
double sekunden(F&& lauf) {
  const auto anfang = std::chrono::steady_clock::now();
  lauf();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - anfang).count();
}

// The same cut in MLT: three entries with a 0.5 s luma mix into the second, the source's sound
// mixed with the music, H.264/AAC out.
std::vector<std::string> melt_args(const clips::ClipAuftrag& a) {
  const std::string q = a.quelle_pfad;
  return {"-silent", "-quiet", q, "in=25", "out=149", q, "in=175", "out=299", "-mix", "12", "-mixer", "luma",
          q, "in=325", "out=474", "-audio-track", *a.musik_pfad, "out=387", "-transition", "mix", "a_track=0",
          "b_track=1", "in=0", "out=387", "-consumer", "avformat:" + (ordner() / "melt.mp4").string(),
          "vcodec=libx264", "preset=veryfast", "crf=21", "acodec=aac", "ab=192k", "real_time=-4"};
}

// Each iteration runs the three one after the other, so a change of machine load between
// iterations touches all of them alike. The iteration time is that of `clip_erzeugen`.
void BM_render(benchmark::State& state) {
  App app;
  app.daten_ordner = ordner() / "daten";
  const auto a = auftrag();
  const auto info = clips::quelle_info(app, a.quelle_pfad);
  const std::string ziel = (ordner() / "bar.mp4").string();
  const auto args = clips::args_bauen(clips::fuer_ffmpeg(a), ziel, clips::erster_encoder(), info, clips::Clip{});
  const bool mit_melt = fs::exists("/usr/bin/melt");
  for (auto _ : state) {
    const double s = sekunden([&] { benchmark::DoNotOptimize(clips::clip_erzeugen(app, a)); });
    state.SetIterationTime(s);
    SEKUNDEN["clip_erzeugen"] += s;
    const double bar = sekunden([&] { ffmpeg(args); });
    SEKUNDEN["ffmpeg"] += bar;
    double m = 0;
    if (mit_melt) {
      m = sekunden([&] {
        auto e = kindprozess::ausfuehren("/usr/bin/melt", melt_args(a));
        if (e.code != 0) state.SkipWithError(("melt: " + e.err).c_str());
      });
      SEKUNDEN["melt"] += m;
    }
    std::fprintf(stderr, "[bench] clip_erzeugen %.2f s, ffmpeg %.2f s, melt %.2f s\n", s, bar, m);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["ffmpeg_s"] = SEKUNDEN["ffmpeg"] / n;
  if (mit_melt) state.counters["melt_s"] = SEKUNDEN["melt"] / n;
}

}  // namespace

BENCHMARK(BM_render)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
  quelle();
  musik();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (SEKUNDEN.count("clip_erzeugen") && SEKUNDEN.count("ffmpeg"))
    std::printf("Verhältnis clip_erzeugen / ffmpeg: %.3f\n", SEKUNDEN["clip_erzeugen"] / SEKUNDEN["ffmpeg"]);
  if (SEKUNDEN.count("clip_erzeugen") && SEKUNDEN.count("melt"))
    std::printf("Verhältnis clip_erzeugen / melt: %.3f\n", SEKUNDEN["clip_erzeugen"] / SEKUNDEN["melt"]);
  return 0;
}
