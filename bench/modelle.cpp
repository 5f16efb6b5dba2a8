// Per-frame cost of the depth inference (`blende::tiefe`) and of the person mask
// (`blende::personen_maske`) against a bare ONNX Runtime run of the same model in the same process,
// with stand-ins of the real models' input sizes (294 × 518 depth, 1024 × 1024 person mask) and a
// few convolutions each. Both sides see the same picture: one frame (at 5 s) of the shared 1080p
// figure video at the depth model's working size. The wrapper gets that RGB frame and does its own
// preparation (normalised planes; for the mask also the resize to 1024 × 1024) and read-back; the
// bare side gets the tensor that frame turns into, prepared once outside the timed part, and times
// `Session::Run` alone, on a session with the wrapper's options. The sides run in 15 interleaved
// pairs (`VESK_PAARE` changes the count; alternating order) after one untimed warm-up run each; the
// figure is the median of the per-pair ratios, i.e. the wrappers' overhead.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <onnxruntime_cxx_api.h>

#include "blende/personenmaske.hpp"
#include "blende/bildstrom.hpp"
#include "blende/modell.hpp"
#include "blende/modelldateien.hpp"
#include "rechengrund/normierung.hpp"
#include "personen/personen.hpp"
#include "rechengrund/umgebung.hpp"
#include "lib/fehler.hpp"
#include "rechengrund/onnx_optionen.hpp"
#include "personen/netz.hpp"

#include "gemeinsam.hpp"

namespace {

namespace fs = std::filesystem;
namespace blende = vesk::blende;
namespace bench = vesk::bench;
namespace personen = vesk::personen;
namespace rechengrund = vesk::rechengrund;

const fs::path MODELLE = fs::path(VESK_BIN).parent_path() / "testmodelle";
constexpr int PAARE = 15;
constexpr int LAEUFE = 2;  // runs of one side per pair: short sides see the same machine

// One RGB24 frame of the figure video at 5 s, at breite × hoehe.
std::vector<std::uint8_t> bild(std::uint32_t breite, std::uint32_t hoehe) {
  blende::Bildstrom strom({bench::figurenvideo_1080p().string(), 5.0, std::nullopt, breite, hoehe, std::nullopt});
  std::vector<std::uint8_t> rgb(std::size_t(breite) * hoehe * 3);
  if (!strom.naechstes(rgb)) throw vesk::Fehler("Bild lesen: " + strom.fehler_text());
  strom.beenden(true);
  return rgb;
}

// The depth model's input for an RGB24 frame, as `blende::tiefe` prepares it: planar R, G, B
// through the normalisation table.
std::vector<float> tiefe_tensor(const std::vector<std::uint8_t>& rgb) {
  const std::size_t n = rgb.size() / 3;
  const auto& tabelle = rechengrund::normierung();
  std::vector<float> t(3 * n);
  for (std::size_t p = 0; p < n; ++p) {
    for (std::size_t k = 0; k < 3; ++k) t[k * n + p] = tabelle[k][rgb[3 * p + k]];
  }
  return t;
}

// Seconds of `LAEUFE` bare runs on one input.
double bar(Ort::Session& sitzung, const std::string& ein, const std::string& aus, std::vector<float>& eingabe,
           const std::array<std::int64_t, 4>& form) {
  const auto speicher = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
  const char* e = ein.c_str();
  const char* a = aus.c_str();
  return bench::stoppen([&] {
    for (int i = 0; i < LAEUFE; ++i) {
      auto tensor = Ort::Value::CreateTensor<float>(speicher, eingabe.data(), eingabe.size(), form.data(), 4);
      auto ergebnis = sitzung.Run(Ort::RunOptions{nullptr}, &e, &tensor, 1, &a, 1);
      benchmark::DoNotOptimize(ergebnis[0].GetTensorData<float>());
    }
  });
}

void paar_zaehlen(benchmark::State& state, const bench::Paare& p) {
  bench::zaehlen(state, p);
  state.counters["wrapper_ms"] = p.median_a * 1000 / LAEUFE;
  state.counters["bar_ms"] = p.median_b * 1000 / LAEUFE;
}

void BM_TiefeGegenBar(benchmark::State& state) {
  setenv("PLENVIK_COREML", "cpu", 1);
  const fs::path datei = MODELLE / "tiefe_gross.onnx";
  auto& sperre = blende::modell_oeffnen(datei);
  auto modell = sperre.sperren();
  // The stand-in's shape is 294 × 518, the working size of a 1080p source.
  const auto masse = blende::modell_masse(1920, 1080);
  const std::uint32_t w = masse.first, h = masse.second;
  const auto rgb = bild(w, h);
  auto eingabe = tiefe_tensor(rgb);
  // The wrapper's session options (blende::modell_oeffnen on the CPU provider).
  const Ort::SessionOptions optionen = blende::sitzungs_optionen();
  Ort::Session sitzung(rechengrund::UMGEBUNG.holen(), datei.c_str(), optionen);
  const std::array<std::int64_t, 4> form{1, 3, h, w};
  const bench::Seite wrapper{"tiefe",
                             std::to_string(LAEUFE) + " x blende::tiefe auf dem RGB-Bild " + std::to_string(w) + "x" +
                                 std::to_string(h) + " (Normierung, Lauf, Auslesen und Min-Max-Normierung)",
                             [&] {
                               return bench::stoppen([&] {
                                 for (int i = 0; i < LAEUFE; ++i) {
                                   benchmark::DoNotOptimize(blende::tiefe(*modell, rgb, w, h));
                                 }
                               });
                             }};
  const bench::Seite blank{"bar",
                           std::to_string(LAEUFE) +
                               " x Session::Run auf dem Tensor desselben Bildes (vorher außerhalb der Zeit "
                               "vorbereitet), gleiche Sitzungsoptionen (Stufe 3, 8 Threads, kein Spinnen im "
                               "Leerlauf)",
                           [&] { return bar(sitzung, modell->eingang, modell->ausgang, eingabe, form); }};
  wrapper.lauf();
  blank.lauf();
  for (auto _ : state) paar_zaehlen(state, bench::paarweise("Tiefe gegen bar", wrapper, blank, bench::paare(PAARE)));
}

void BM_PersonenMaskeGegenBar(benchmark::State& state) {
  const fs::path ordner = fs::temp_directory_path() / "vesk-bench-personen.mlmodelc";
  fs::create_directories(ordner);
  fs::copy_file(MODELLE / "personen_gross.onnx", ordner / "model.onnx", fs::copy_options::overwrite_existing);
  personen::Personen personen(personen::netz_oeffnen(ordner));
  const auto masse = blende::modell_masse(1920, 1080);
  const std::uint32_t w = masse.first, h = masse.second;
  const auto rgb = bild(w, h);
  std::vector<float> eingabe;
  personen::ebenen_aus(rgb, w, h, eingabe);
  // The network layer's session options: CPU provider, defaults, no idle spinning.
  Ort::SessionOptions optionen;
  vesk::rechengrund::ohne_warteschleife(optionen);
  Ort::Session sitzung(rechengrund::UMGEBUNG.holen(), (ordner / "model.onnx").c_str(), optionen);
  const std::array<std::int64_t, 4> form{1, 3, 1024, 1024};
  const bench::Seite wrapper{
      "personen_maske",
      std::to_string(LAEUFE) + " x blende::personen_maske auf dem RGB-Bild " + std::to_string(w) + "x" +
          std::to_string(h) + " (Skalieren auf 1024x1024, Normierung, Lauf, Zurückskalieren, Klemmen)",
      [&] {
        return bench::stoppen([&] {
          for (int i = 0; i < LAEUFE; ++i) {
            benchmark::DoNotOptimize(blende::personen_maske(personen, rgb, w, h, 1920, 1080));
          }
        });
      }};
  const bench::Seite blank{"bar",
                           std::to_string(LAEUFE) +
                               " x Session::Run auf dem Tensor desselben Bildes (vorher außerhalb der Zeit "
                               "vorbereitet), gleiche Sitzungsoptionen (Standard)",
                           [&] { return bar(sitzung, "bild", "maske", eingabe, form); }};
  wrapper.lauf();
  blank.lauf();
  for (auto _ : state)
    paar_zaehlen(state, bench::paarweise("Personenmaske gegen bar", wrapper, blank, bench::paare(PAARE)));
  fs::remove_all(ordner);
}

}  // namespace

BENCHMARK(BM_TiefeGegenBar)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_PersonenMaskeGegenBar)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_MAIN();
