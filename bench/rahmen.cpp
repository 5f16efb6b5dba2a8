// Person boxes of one 10 s block of a 1080p source (`rahmen::block_rechnen`: decode at the working
// size, 150 person masks with the heavier person stand-in, boxes from the masks) against its parts
// run bare: the same ffmpeg decode read to the end, plus 150 bare ONNX Runtime runs of the same
// model. The ratio of the two is the block's overhead (frame hand-over, mask resampling,
// normalisation, box profiles). Iterations interleave the two measurements.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <onnxruntime_cxx_api.h>

#include "blende/bildstrom.hpp"
#include "blende/modelldateien.hpp"
#include "blende/personen.hpp"
#include "blende/umgebung.hpp"
#include "lib/kindprozess.hpp"
#include "maske/personen.hpp"
#include "rahmen/rahmen.hpp"

#include "gemeinsam.hpp"

namespace {

namespace fs = std::filesystem;
namespace blende = vesk::blende;

const fs::path BIN = VESK_BIN;
const fs::path MODELLE = BIN.parent_path() / "testmodelle";

fs::path quelle() { return vesk::bench::figurenvideo_1080p(); }

fs::path netz_ordner() {
  const fs::path ordner = fs::temp_directory_path() / "vesk-bench-rahmen.mlmodelc";
  fs::create_directories(ordner);
  fs::copy_file(MODELLE / "personen_gross.onnx", ordner / "model.onnx", fs::copy_options::overwrite_existing);
  return ordner;
}

double block(blende::PersonenSperre& personen, const std::string& video) {
  const auto t = std::chrono::steady_clock::now();
  const auto k = vesk::rahmen::block_rechnen(video, 1920, 1080, 150, 0, personen, {});
  benchmark::DoNotOptimize(k.data());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

double bar(Ort::Session& sitzung, const std::string& video) {
  const auto t = std::chrono::steady_clock::now();
  const auto [w, h] = blende::modell_masse(1920, 1080);
  blende::Bildstrom strom({video, 0, 10.0, w, h, 15});
  std::vector<std::uint8_t> bild(std::size_t(w) * h * 3);
  int bilder = 0;
  while (strom.naechstes(bild)) ++bilder;
  strom.beenden(false);
  std::vector<float> eingabe(3 * 1024 * 1024, 0.25f);
  const std::array<std::int64_t, 4> form{1, 3, 1024, 1024};
  const auto speicher = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
  const char* ein = "bild";
  const char* aus = "maske";
  for (int i = 0; i < 150; ++i) {
    auto tensor = Ort::Value::CreateTensor<float>(speicher, eingabe.data(), eingabe.size(), form.data(), 4);
    auto ergebnis = sitzung.Run(Ort::RunOptions{nullptr}, &ein, &tensor, 1, &aus, 1);
    benchmark::DoNotOptimize(ergebnis[0].GetTensorData<float>());
  }
  benchmark::DoNotOptimize(bilder);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void BM_RahmenBlockGegenBar(benchmark::State& state) {
  const std::string video = quelle().string();
  const fs::path ordner = netz_ordner();
  blende::PersonenSperre personen(vesk::maske::netz_oeffnen(ordner));
  Ort::SessionOptions optionen;  // the runner's own options: CPU provider, defaults
  Ort::Session sitzung(blende::UMGEBUNG.holen(), (ordner / "model.onnx").c_str(), optionen);
  double summe_block = 0, summe_bar = 0;
  for (auto _ : state) {
    const double a = block(personen, video);
    const double b = bar(sitzung, video);
    std::fprintf(stderr, "[bench] Block %.2f s, bar %.2f s, Verhältnis %.3f\n", a, b, a / b);
    summe_block += a;
    summe_bar += b;
    state.SetIterationTime(a);
  }
  state.counters["block_s"] = summe_block / double(state.iterations());
  state.counters["bar_s"] = summe_bar / double(state.iterations());
  state.counters["verhaeltnis"] = summe_block / summe_bar;
  fs::remove_all(ordner);
}

}  // namespace

BENCHMARK(BM_RahmenBlockGegenBar)->Unit(benchmark::kSecond)->Iterations(3)->UseManualTime();

BENCHMARK_MAIN();
