// Beat tracking of a 10-minute click-and-noise track with the stand-in models: real-time factor,
// time inside the two models versus time in our code, and the F-measure against the known beats
// (±70 ms). Beside it, `aubio beat` (Debian's aubio-tools) on the same audio, when installed.
//
// Run: build with -DVESK_BENCH=ON, then build/bin/bench_takt (models from build/testmodelle).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>

#include "lib/kindprozess.hpp"
#include "tamrola.hpp"

namespace {

namespace fs = std::filesystem;
using Uhr = std::chrono::steady_clock;

constexpr std::uint32_t RATE = 22050;
constexpr double SEKUNDEN = 600.0;
constexpr double BPM = 123.0;
constexpr double VERSATZ = 0.037;

std::vector<float> spur() {
  std::vector<float> x(static_cast<std::size_t>(SEKUNDEN * RATE));
  std::mt19937 zufall(7);
  std::normal_distribution<float> rauschen(0.0f, 0.01f);
  const double p = 60.0 / BPM;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = double(i) / RATE;
    double v = 0;
    if (t >= VERSATZ) {
      const double u = std::fmod(t - VERSATZ, p), w = std::fmod(t - VERSATZ, 4 * p);
      if (u < 0.03) v += 0.6 * std::sin(2 * std::numbers::pi * 3000 * t) * std::exp(-300 * u);
      if (w < 0.15) v += 0.8 * std::sin(2 * std::numbers::pi * 60 * t) * std::exp(-30 * w);
    }
    x[i] = static_cast<float>(v) + rauschen(zufall);
  }
  return x;
}

std::vector<double> wahre_beats() {
  std::vector<double> b;
  for (double t = VERSATZ; t < SEKUNDEN; t += 60.0 / BPM) b.push_back(t);
  return b;
}

double f_mass(const std::vector<double>& gefunden, const std::vector<double>& wahr) {
  std::size_t treffer = 0, j = 0;
  for (double w : wahr) {
    while (j < gefunden.size() && gefunden[j] < w - 0.07) ++j;
    if (j < gefunden.size() && std::fabs(gefunden[j] - w) <= 0.07) {
      ++treffer;
      ++j;
    }
  }
  if (gefunden.empty() || wahr.empty()) return 0;
  const double p = double(treffer) / gefunden.size(), r = double(treffer) / wahr.size();
  return p + r > 0 ? 2 * p * r / (p + r) : 0;
}

// Times every run of the model it wraps.
struct Gestoppt : tamrola::runtime::Model {
  std::unique_ptr<tamrola::runtime::Model> innen;
  double* sekunden;
  tamrola::runtime::Outputs run(const tamrola::runtime::Inputs& in) override {
    auto t0 = Uhr::now();
    auto aus = innen->run(in);
    *sekunden += std::chrono::duration<double>(Uhr::now() - t0).count();
    return aus;
  }
};

void wav_schreiben(const fs::path& ziel, const std::vector<float>& x) {
  std::ofstream aus(ziel, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { aus.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { aus.write(reinterpret_cast<const char*>(&v), 2); };
  aus.write("RIFF", 4);
  u32(36 + static_cast<std::uint32_t>(x.size() * 2));
  aus.write("WAVEfmt ", 8);
  u32(16), u16(1), u16(1), u32(RATE), u32(RATE * 2), u16(2), u16(16);
  aus.write("data", 4);
  u32(static_cast<std::uint32_t>(x.size() * 2));
  for (float v : x) u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767))));
}

void BM_TaktMessen(benchmark::State& state) {
  const auto x = spur();
  const fs::path modelle = fs::path(VESK_BIN).parent_path() / "testmodelle";
  tamrola::runtime::InterpreterRuntime rt;
  double modell_s = 0;
  auto mel = std::make_unique<Gestoppt>();
  mel->innen = rt.load_model(modelle / "mel_spectrogram.onnx");
  mel->sekunden = &modell_s;
  auto takt = std::make_unique<Gestoppt>();
  takt->innen = rt.load_model(modelle / "tamrola.onnx");
  takt->sekunden = &modell_s;
  tamrola::Tamrola engine(std::move(mel), std::move(takt));
  double gesamt_s = 0, f = 0;
  for (auto _ : state) {
    modell_s = 0;
    std::vector<float> kopie = x;  // the engine takes its buffer over; the copy is not part of the run
    auto t0 = Uhr::now();
    auto a = engine.analyze_owned(std::move(kopie), RATE);
    gesamt_s = std::chrono::duration<double>(Uhr::now() - t0).count();
    f = f_mass(std::vector<double>(a.beats.begin(), a.beats.end()), wahre_beats());
  }
  state.counters["echtzeit_faktor"] = SEKUNDEN / gesamt_s;
  state.counters["modelle_s"] = modell_s;
  state.counters["eigen_s"] = gesamt_s - modell_s;
  state.counters["f_mass"] = f;
}
BENCHMARK(BM_TaktMessen)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_AubioBeat(benchmark::State& state) {
  const fs::path aubio = "/usr/bin/aubio";
  if (!fs::exists(aubio)) {
    state.SkipWithError("aubio nicht installiert (aubio-tools)");
    return;
  }
  const fs::path wav = fs::temp_directory_path() / "vesk-bench-takt.wav";
  wav_schreiben(wav, spur());
  double f = 0, s = 0;
  for (auto _ : state) {
    auto t0 = Uhr::now();
    auto e = vesk::kindprozess::ausfuehren(aubio, {"beat", wav.string()});
    s = std::chrono::duration<double>(Uhr::now() - t0).count();
    std::vector<double> beats;
    std::istringstream ein(e.aus);
    for (double t; ein >> t;) beats.push_back(t);
    f = f_mass(beats, wahre_beats());
  }
  fs::remove(wav);
  state.counters["echtzeit_faktor"] = SEKUNDEN / s;
  state.counters["f_mass"] = f;
}
BENCHMARK(BM_AubioBeat)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
