// One 10 s block (150 frames) of a 1080p source through the source track's block computation
// (`spur_quelle::block_rechnen`: decode at the depth model's size, depth, smoothing, person mask,
// focus span and map, both plane writes) with the heavier depth and person stand-ins, against its
// parts run bare: the same decode read to the end plus 150 bare ONNX Runtime runs of each model.
// The two sides alternate in every iteration (which goes first alternates too); the figure is the
// median of the per-pair ratios, with the frames per second of the block.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <onnxruntime_cxx_api.h>

#include "blende/bildstrom.hpp"
#include "blende/modell.hpp"
#include "blende/personen.hpp"
#include "blende/umgebung.hpp"
#include "lib/fd.hpp"
#include "lib/kindprozess.hpp"
#include "maske/personen.hpp"
#include "spur_quelle/block.hpp"

#include "gemeinsam.hpp"

namespace {

namespace fs = std::filesystem;
namespace blende = vesk::blende;
namespace sq = vesk::spur_quelle;

const fs::path BIN = VESK_BIN;
const fs::path MODELLE = BIN.parent_path() / "testmodelle";

fs::path quelle() { return vesk::bench::figurenvideo_1080p(); }

struct Aufbau {
  fs::path ordner = fs::temp_directory_path() / "vesk-bench-spur";
  fs::path netz = ordner / "birefnet-lite.mlmodelc";
  // Named like the landscape model file, so the runtime takes its fixed 518 × 294 input.
  fs::path tiefe = ordner / "depth-anything-v2-small-518x294.onnx";
  Aufbau() {
    fs::create_directories(netz);
    fs::copy_file(MODELLE / "personen_gross.onnx", netz / "model.onnx", fs::copy_options::overwrite_existing);
    fs::copy_file(MODELLE / "tiefe_gross.onnx", tiefe, fs::copy_options::overwrite_existing);
  }
  ~Aufbau() { fs::remove_all(ordner); }
};

double sekunden_seit(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

double block(const sq::QuellSteckbrief& p, blende::ModellSperre& tiefe, blende::PersonenSperre& personen, int spur,
             int klein) {
  const auto t = std::chrono::steady_clock::now();
  const auto e = sq::block_rechnen(p, 0, tiefe, personen, spur, klein);
  benchmark::DoNotOptimize(e.kaesten.data());
  return sekunden_seit(t);
}

void laufen(Ort::Session& s, const char* ein, const char* aus, std::vector<float>& eingabe,
            const std::array<std::int64_t, 4>& form) {
  const auto speicher = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
  auto tensor = Ort::Value::CreateTensor<float>(speicher, eingabe.data(), eingabe.size(), form.data(), 4);
  auto ergebnis = s.Run(Ort::RunOptions{nullptr}, &ein, &tensor, 1, &aus, 1);
  benchmark::DoNotOptimize(ergebnis[0].GetTensorData<float>());
}

double bar(Ort::Session& tiefe, Ort::Session& personen, const std::string& eingang, const std::string& ausgang,
           const std::string& video, std::uint32_t w, std::uint32_t h) {
  const auto t = std::chrono::steady_clock::now();
  blende::Bildstrom strom({video, 0, 10.0, w, h, 15});
  std::vector<std::uint8_t> bild(std::size_t(w) * h * 3);
  int bilder = 0;
  while (strom.naechstes(bild)) ++bilder;
  strom.beenden(false);
  std::vector<float> t_ein(std::size_t(3) * w * h, 0.25f), p_ein(std::size_t(3) * 1024 * 1024, 0.25f);
  for (int i = 0; i < 150; ++i) {
    laufen(tiefe, eingang.c_str(), ausgang.c_str(), t_ein, {1, 3, h, w});
    laufen(personen, "bild", "maske", p_ein, {1, 3, 1024, 1024});
  }
  benchmark::DoNotOptimize(bilder);
  return sekunden_seit(t);
}

void BM_SpurBlockGegenBar(benchmark::State& state) {
  const std::string video = quelle().string();
  Aufbau a;
  auto& tiefe = blende::modell_oeffnen(a.tiefe);
  blende::PersonenSperre personen(vesk::maske::netz_oeffnen(a.netz));
  blende::Masse masse;
  std::string eingang, ausgang;
  {
    auto m = tiefe.sperren();
    masse = m->feste_masse.value_or(blende::modell_masse(1920, 1080));
    eingang = m->eingang;
    ausgang = m->ausgang;
  }
  const auto p = sq::spur_anlegen(a.ordner, "0a1b2c3d-0000-4000-8000-00000000be01", video, 1920, 1080, masse.first,
                                  masse.second, 150);
  const auto pf = sq::pfade(a.ordner, p.media_id);
  vesk::Fd spur(::open(pf.spur.c_str(), O_WRONLY | O_CLOEXEC)), klein(::open(pf.klein.c_str(), O_WRONLY | O_CLOEXEC));
  Ort::SessionOptions optionen;  // the runner's own options: CPU provider, defaults
  Ort::Session t_bar(blende::UMGEBUNG.holen(), a.tiefe.c_str(), optionen);
  Ort::Session p_bar(blende::UMGEBUNG.holen(), (a.netz / "model.onnx").c_str(), optionen);
  std::vector<double> verhaeltnisse;
  double summe_block = 0;
  int runde = 0;
  for (auto _ : state) {
    double x = 0, y = 0;
    if (runde++ % 2 == 0) {
      x = block(p, tiefe, personen, spur.get(), klein.get());
      y = bar(t_bar, p_bar, eingang, ausgang, video, masse.first, masse.second);
    } else {
      y = bar(t_bar, p_bar, eingang, ausgang, video, masse.first, masse.second);
      x = block(p, tiefe, personen, spur.get(), klein.get());
    }
    std::fprintf(stderr, "[bench] Block %.2f s (%.1f Bilder/s), bar %.2f s, Verhältnis %.3f\n", x, 150 / x, y, x / y);
    verhaeltnisse.push_back(x / y);
    summe_block += x;
    state.SetIterationTime(x);
  }
  std::sort(verhaeltnisse.begin(), verhaeltnisse.end());
  state.counters["median_verhaeltnis"] = verhaeltnisse[verhaeltnisse.size() / 2];
  state.counters["bilder_je_s"] = 150.0 * double(state.iterations()) / summe_block;
}

}  // namespace

BENCHMARK(BM_SpurBlockGegenBar)->Unit(benchmark::kSecond)->Iterations(5)->UseManualTime();

BENCHMARK_MAIN();
