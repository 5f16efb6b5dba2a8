// Person boxes of one 10 s block of a 1080p source (`rahmen::block_rechnen`: decode at the working
// size, 150 person masks with the heavier person stand-in, boxes from the masks) against its parts
// run bare on the same frames: the same ffmpeg decode read frame by frame, and per frame one bare
// ONNX Runtime run of the same model (same session options) on the tensor that frame turns into.
// The bare side prepares that tensor (resize to 1024 × 1024, normalisation) with the clock stopped,
// so the ratio is the block's whole overhead: frame preparation and hand-over, mask resampling, box
// profiles. Three interleaved pairs (`VESK_PAARE` changes the count), alternating which side goes
// first; the figure is the median of the per-pair ratios.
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
#include "personen/personen.hpp"
#include "rechengrund/umgebung.hpp"
#include "lib/kindprozess.hpp"
#include "rechengrund/onnx_optionen.hpp"
#include "personen/netz.hpp"
#include "rahmen/rahmen.hpp"

#include "gemeinsam.hpp"

namespace {

namespace fs = std::filesystem;
namespace blende = vesk::blende;
namespace personen = vesk::personen;
namespace rechengrund = vesk::rechengrund;

const fs::path BIN = VESK_BIN;
const fs::path MODELLE = BIN.parent_path() / "testmodelle";

fs::path quelle() { return vesk::bench::figurenvideo_1080p(); }

fs::path netz_ordner() {
  const fs::path ordner = fs::temp_directory_path() / "vesk-bench-rahmen.mlmodelc";
  fs::create_directories(ordner);
  fs::copy_file(MODELLE / "personen_gross.onnx", ordner / "model.onnx", fs::copy_options::overwrite_existing);
  return ordner;
}

constexpr int PAARE = 3;
constexpr std::uint32_t BILDER = 150;

double block(personen::PersonenSperre& personen, const std::string& video) {
  return vesk::bench::stoppen([&] {
    const auto k = vesk::rahmen::block_rechnen(video, 1920, 1080, BILDER, 0, personen, {});
    benchmark::DoNotOptimize(k.data());
  });
}

// Decode and bare runs; the tensor of each frame is prepared while the clock is stopped.
double bar(Ort::Session& sitzung, const std::string& video) {
  using vesk::bench::Uhr;
  const auto [w, h] = blende::modell_masse(1920, 1080);
  const std::array<std::int64_t, 4> form{1, 3, 1024, 1024};
  const auto speicher = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
  const char* ein = "bild";
  const char* aus = "maske";
  std::vector<std::uint8_t> bild(std::size_t(w) * h * 3);
  std::vector<float> eingabe;
  double zeit = 0, vorbereiten = 0;
  auto t = Uhr::now();
  blende::Bildstrom strom({video, 0, 10.0, w, h, 15});
  for (std::uint32_t i = 0; i < BILDER && strom.naechstes(bild); ++i) {
    zeit += vesk::bench::sekunden_seit(t);
    vorbereiten += vesk::bench::stoppen([&] { vesk::personen::ebenen_aus(bild, w, h, eingabe); });
    t = Uhr::now();
    auto tensor = Ort::Value::CreateTensor<float>(speicher, eingabe.data(), eingabe.size(), form.data(), 4);
    auto ergebnis = sitzung.Run(Ort::RunOptions{nullptr}, &ein, &tensor, 1, &aus, 1);
    benchmark::DoNotOptimize(ergebnis[0].GetTensorData<float>());
  }
  strom.beenden(true);
  zeit += vesk::bench::sekunden_seit(t);
  std::fprintf(stderr, "[bench] bar: Tensoren vorbereiten (nicht gezählt) %.3f s\n", vorbereiten);
  return zeit;
}

void BM_RahmenBlockGegenBar(benchmark::State& state) {
  const std::string video = quelle().string();
  const fs::path ordner = netz_ordner();
  personen::PersonenSperre personen(vesk::personen::netz_oeffnen(ordner));
  Ort::SessionOptions optionen;  // the runner's own options: CPU provider, defaults, no idle spinning
  vesk::rechengrund::ohne_warteschleife(optionen);
  Ort::Session sitzung(rechengrund::UMGEBUNG.holen(), (ordner / "model.onnx").c_str(), optionen);
  const vesk::bench::Seite a{"Block",
                             "rahmen::block_rechnen: Block 0 (150 Bilder, 15/s) der 1080p-Figurenquelle, "
                             "Decodieren, Personenmaske je Bild (Skalieren, Normierung, Netz, Zurückskalieren), "
                             "Kästen",
                             [&] { return block(personen, video); }};
  const vesk::bench::Seite b{"bar",
                             "dasselbe Decodieren Bild für Bild + je Bild ein blanker Lauf desselben Netzes "
                             "(gleiche Sitzungsoptionen) auf dem Tensor dieses Bildes; den Tensor bereitet die "
                             "Messung bei angehaltener Uhr",
                             [&] { return bar(sitzung, video); }};
  for (auto _ : state) {
    const auto p = vesk::bench::paarweise("Personenkästen gegen bar", a, b, vesk::bench::paare(PAARE));
    vesk::bench::zaehlen(state, p);
    state.counters["block_bilder_s"] = BILDER / p.median_a;
  }
  fs::remove_all(ordner);
}

}  // namespace

BENCHMARK(BM_RahmenBlockGegenBar)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

BENCHMARK_MAIN();
