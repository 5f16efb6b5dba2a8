// Per-frame cost of the depth inference (`blende::tiefe`) and of the person mask
// (`blende::personen_maske`) against a bare ONNX Runtime run of the same model at the same input
// size in the same process, with stand-ins of the real models' input sizes (294 × 518 depth,
// 1024 × 1024 person mask) and a few convolutions each. The ratio of the two is the wrappers'
// overhead (pre-processing, resampling, normalisation, copies).
#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <random>
#include <vector>

#include <onnxruntime_cxx_api.h>

#include "blende/modell.hpp"
#include "blende/personen.hpp"
#include "blende/umgebung.hpp"
#include "maske/personen.hpp"

namespace {

namespace fs = std::filesystem;
namespace blende = vesk::blende;
namespace maske = vesk::maske;

const fs::path MODELLE = fs::path(VESK_BIN).parent_path() / "testmodelle";

std::vector<std::uint8_t> zufallsbild(std::uint32_t breite, std::uint32_t hoehe) {
  std::vector<std::uint8_t> rgb(std::size_t(breite) * hoehe * 3);
  std::mt19937 zufall(5);
  for (auto& b : rgb) b = std::uint8_t(zufall());
  return rgb;
}

void bar_rechnen(benchmark::State& state, Ort::Session& sitzung, const char* ein, const char* aus,
                 std::array<std::int64_t, 4> form) {
  std::vector<float> eingabe(std::size_t(form[1] * form[2] * form[3]), 0.25f);
  const auto speicher = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
  for (auto _ : state) {
    auto tensor = Ort::Value::CreateTensor<float>(speicher, eingabe.data(), eingabe.size(), form.data(), 4);
    auto ergebnis = sitzung.Run(Ort::RunOptions{nullptr}, &ein, &tensor, 1, &aus, 1);
    benchmark::DoNotOptimize(ergebnis[0].GetTensorData<float>());
  }
}

void BM_TiefeBar(benchmark::State& state) {
  Ort::SessionOptions optionen;
  optionen.SetGraphOptimizationLevel(static_cast<GraphOptimizationLevel>(3));
  optionen.SetIntraOpNumThreads(8);
  Ort::Session sitzung(blende::UMGEBUNG.holen(), (MODELLE / "tiefe_gross.onnx").c_str(), optionen);
  bar_rechnen(state, sitzung, "pixel_values", "predicted_depth", {1, 3, 294, 518});
}

void BM_Tiefe(benchmark::State& state) {
  setenv("PLENVIK_COREML", "cpu", 1);
  auto& sperre = blende::modell_oeffnen(MODELLE / "tiefe_gross.onnx");
  const auto bild = zufallsbild(518, 294);
  auto modell = sperre.sperren();
  for (auto _ : state) benchmark::DoNotOptimize(blende::tiefe(*modell, bild, 518, 294));
}

void BM_PersonenBar(benchmark::State& state) {
  Ort::SessionOptions optionen;
  Ort::Session sitzung(blende::UMGEBUNG.holen(), (MODELLE / "personen_gross.onnx").c_str(), optionen);
  bar_rechnen(state, sitzung, "bild", "maske", {1, 3, 1024, 1024});
}

void BM_PersonenMaske(benchmark::State& state) {
  const fs::path ordner = fs::temp_directory_path() / "vesk-bench-personen.mlmodelc";
  fs::create_directories(ordner);
  fs::copy_file(MODELLE / "personen_gross.onnx", ordner / "model.onnx", fs::copy_options::overwrite_existing);
  maske::Personen personen(vesk::maske::netz_oeffnen(ordner));
  const auto bild = zufallsbild(518, 294);
  for (auto _ : state) benchmark::DoNotOptimize(blende::personen_maske(personen, bild, 518, 294, 1920, 1080));
  fs::remove_all(ordner);
}

}  // namespace

BENCHMARK(BM_TiefeBar)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Tiefe)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_PersonenBar)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_PersonenMaske)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK_MAIN();
