// The close-up stage on a 1080p part, per way (zoom 1.2: directly; 2.5: through the network at
// half size; 4: at quarter size), against its parts run bare: the same frame reader read to the
// end, the same writer fed as many frames, and as many bare ONNX Runtime runs of the same heavier
// stand-in network as the way has tiles. Each pair runs the stage, then the bare parts; the
// figure is the median of the per-pair ratios, with the stage's milliseconds per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <onnxruntime_cxx_api.h>

#include "blende/umgebung.hpp"
#include "clips/args.hpp"
#include "clips/zeitachse.hpp"
#include "lib/app.hpp"
#include "lib/kindprozess.hpp"
#include "maske/rohr.hpp"
#include "nachschaerfen/schreiben.hpp"
#include "nah/stufe.hpp"
#include "nah/weg.hpp"
#include "zwischenbilder/werkzeug.hpp"

namespace {

namespace fs = std::filesystem;
namespace nah = vesk::nah;
namespace clips = vesk::clips;
using Uhr = std::chrono::steady_clock;

const fs::path BIN = VESK_BIN;
const fs::path MODELL = BIN.parent_path() / "testmodelle" / "nah_schwer.onnx";
constexpr std::size_t BILDER = 15;
const clips::QuelleInfo QUELLE{30, 1920, 1080, 2, false};

double sekunden_seit(Uhr::time_point t) { return std::chrono::duration<double>(Uhr::now() - t).count(); }

fs::path quelle() {
  const fs::path ziel = BIN.parent_path() / "bench-nah-1080p.mp4";
  if (fs::exists(ziel)) return ziel;
  const auto e = vesk::kindprozess::ausfuehren(
      BIN / "ffmpeg",
      {"-hide_banner", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=2", "-f", "lavfi", "-i",
       "color=c=red:s=360x660:r=30:d=2", "-filter_complex", "[0:v][1:v]overlay=x='600+80*t':y=300:shortest=1[v]",
       "-map", "[v]", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-t", "2", ziel.string()});
  if (e.code != 0) std::fprintf(stderr, "ffmpeg: %s\n", e.err.c_str());
  return ziel;
}

nah::NahJob job_fuer(double faktor, const fs::path& ziel) {
  clips::ClipAuftrag a;
  a.mark_id = "bench";
  a.quelle_pfad = quelle().string();
  clips::FolgeTeil t;
  t.von = 0.5;
  t.bis = 0.5 + double(BILDER) / QUELLE.fps;
  t.nah = true;
  t.zoom = {{0, faktor, 0.45, 0.5}};
  a.folge = std::vector<clips::FolgeTeil>{t};
  const auto kopie = nah::teil_kopie(t);
  const auto teil = nah::teil_auftrag(a, 0, kopie);
  const auto [W, H] = clips::clip_masse(QUELLE);
  nah::NahJob job;
  std::tie(job.arbeit_breite, job.arbeit_hoehe) = clips::arbeits_masse(QUELLE, clips::arbeits_zoom(teil));
  job.leser = clips::args_bauen(teil, "", "", QUELLE, clips::Nahbilder{"bt709", "tv"});
  job.teil = ziel.parent_path() / (ziel.stem().string() + ".teil.mkv");
  job.schreiber = vesk::nachschaerfen::schreib_args(kopie, a.quelle_pfad, W, H, {}, false, job.teil.string(), QUELLE.fps);
  job.zoom = kopie.zoom;
  job.fps = QUELLE.fps;
  job.bilder = BILDER;
  job.W = W;
  job.H = H;
  job.ziel = ziel;
  return job;
}

double stufe(nah::Hochzieher& netz, const nah::NahJob& job) {
  const vesk::App app;
  nah::Fortschritt f{&app, "bench", 0, job.bilder, Uhr::now(), 0, 1};
  const auto t = Uhr::now();
  nah::rechnen(&netz, job, f);
  return sekunden_seit(t);
}

// Tiles of one frame on a way.
std::size_t kacheln(int weg, std::uint32_t W, std::uint32_t H) {
  if (weg == 1) return 0;
  return nah::kachel_anfaenge(W / std::uint32_t(weg)).size() * nah::kachel_anfaenge(H / std::uint32_t(weg)).size();
}

double bar(Ort::Session& sitzung, const nah::NahJob& job, int weg) {
  using vesk::zwischenbilder::Werkzeug;
  const auto t = Uhr::now();
  const fs::path ffmpeg = BIN / "ffmpeg";
  {
    Werkzeug leser(ffmpeg, job.leser, Werkzeug::Art::lesen, "lesen");
    std::vector<std::uint8_t> bild(std::size_t(job.arbeit_breite) * job.arbeit_hoehe * 3);
    for (std::size_t i = 0; i < job.bilder && vesk::maske::genau_lesen(leser.ausgabe().get(), bild); ++i) {
    }
    leser.ausgabe().schliessen();
    leser.warten();
  }
  std::vector<float> ein(nah::KACHEL_WERTE, 0.25f);
  const std::array<std::int64_t, 4> form{1, 3, nah::KACHEL, nah::KACHEL};
  const auto speicher = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
  const char* ein_name = "bild";
  const char* aus_name = "gross";
  for (std::size_t i = 0; i < kacheln(weg, job.W, job.H) * job.bilder; ++i) {
    auto tensor = Ort::Value::CreateTensor<float>(speicher, ein.data(), ein.size(), form.data(), 4);
    auto aus = sitzung.Run(Ort::RunOptions{nullptr}, &ein_name, &tensor, 1, &aus_name, 1);
    benchmark::DoNotOptimize(aus[0].GetTensorData<float>());
  }
  {
    Werkzeug schreiber(ffmpeg, job.schreiber, Werkzeug::Art::schreiben, "schreiben");
    vesk::maske::RohrSchreiber aus(vesk::Fd(schreiber.eingabe().freigeben()), 4 * 1024 * 1024);
    const std::vector<std::uint8_t> rgb(std::size_t(job.W) * job.H * 3, 90);
    for (std::size_t i = 0; i < job.bilder; ++i) aus.schreiben(rgb);
    aus.schliessen();
    schreiber.warten();
  }
  fs::remove(job.teil);
  return sekunden_seit(t);
}

void BM_NahGegenBar(benchmark::State& state) {
  const int weg = int(state.range(0));
  const double faktor = weg == 1 ? 1.2 : weg == 2 ? 2.5 : 4.0;
  const fs::path ordner = fs::temp_directory_path() / "vesk-bench-nah";
  fs::create_directories(ordner);
  const auto job = job_fuer(faktor, ordner / "bench.nah-0.mkv");
  const auto wege = nah::wege_der_bilder(job.zoom, job.bilder, job.arbeit_breite, job.W, job.H, job.fps);
  if (wege.front() != nah::Wege{{weg, 1.0f}}) state.SkipWithError("unerwarteter Weg");
  auto netz = nah::Onnx::oeffnen(MODELL, false);
  Ort::SessionOptions optionen;  // the network's own options: CPU provider, graph level 99
  optionen.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
  Ort::Session sitzung(vesk::blende::UMGEBUNG.holen(), MODELL.c_str(), optionen);
  std::vector<double> verhaeltnisse, ms;
  for (auto _ : state) {
    const double a = stufe(*netz, job);
    const double b = bar(sitzung, job, weg);
    fs::remove(job.ziel);
    std::fprintf(stderr, "[bench] Weg %d: Stufe %.1f ms/Bild, bar %.1f ms/Bild, Verhältnis %.3f\n", weg,
                 a * 1000 / double(job.bilder), b * 1000 / double(job.bilder), a / b);
    verhaeltnisse.push_back(a / b);
    ms.push_back(a * 1000 / double(job.bilder));
    state.SetIterationTime(a);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["ms_je_bild"] = median(ms);
  state.counters["verhaeltnis_median"] = median(verhaeltnisse);
  fs::remove_all(ordner);
}

}  // namespace

BENCHMARK(BM_NahGegenBar)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

BENCHMARK_MAIN();
