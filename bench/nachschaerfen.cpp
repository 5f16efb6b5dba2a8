// Sharpening of one 1080p part (`nachschaerfen::rechnen`: ffmpeg reader, the crop window through
// the heavier stand-in network in 768² tiles, blend, ffmpeg FFV1 writer, rename; reading and
// writing overlap the network) against its parts
// run bare: the same reader and writer passing the frames straight through (I/O alone), plus tiles
// × frames bare ONNX Runtime runs of the same model with the runner's session options.
// Milliseconds per frame for both sides; the sides run in interleaved pairs, alternating which
// goes first, and the median of the per-pair ratios is reported.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <onnxruntime_cxx_api.h>

#include "rechengrund/umgebung.hpp"
#include "lib/kindprozess.hpp"
#include "lib/fd.hpp"
#include "rechengrund/onnx_optionen.hpp"
#include "rechengrund/rohr.hpp"
#include "nachschaerfen/kaesten.hpp"
#include "nachschaerfen/netz.hpp"
#include "nachschaerfen/schreiben.hpp"
#include "nachschaerfen/stufe.hpp"
#include "zwischenbilder/farbe.hpp"

#include "gemeinsam.hpp"

namespace {

namespace fs = std::filesystem;
namespace ns = vesk::nachschaerfen;
using Uhr = std::chrono::steady_clock;

const fs::path BIN = VESK_BIN;
const fs::path MODELLE = BIN.parent_path() / "testmodelle";
constexpr std::uint32_t W = 1920, H = 1080;
constexpr double FPS = 30;

// CPU seconds of the process and its reaped children so far.
double cpu_sekunden() {
  double s = 0;
  for (int wer : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage r{};
    getrusage(wer, &r);
    s += double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
  }
  return s;
}

// Runs one side and prints the CPU time it took (all threads and children) next to its wall time.
template <class F>
double mit_cpu(const char* name, std::uint32_t n, F&& f) {
  const double cpu = cpu_sekunden();
  const double s = f();
  std::fprintf(stderr, "[bench] %s: %.0f ms je Bild, CPU %.0f ms je Bild\n", name, s * 1000 / n,
               (cpu_sekunden() - cpu) * 1000 / n);
  return s;
}

fs::path quelle() { return vesk::bench::figurenvideo("bench-nachschaerfen-1080p.mp4", 3, 200); }

// The reader's frames straight into the writer: decode and encode alone.
double nur_ein_und_ausgabe(const ns::Teilauftrag& a, const std::string& video, const vesk::zwischenbilder::Farbe& farbe,
                           std::uint32_t n) {
  const auto t = Uhr::now();
  const fs::path ffmpeg = BIN / "ffmpeg";
  auto leser = vesk::kindprozess::starten(
      ffmpeg, vesk::zwischenbilder::lese_args(a.teil, video, a.grenze, W, H, farbe, n, FPS), {.fehler = false});
  const fs::path ziel = fs::temp_directory_path() / "vesk-bench-nachschaerfen-bar.mkv";
  auto schreiber = vesk::kindprozess::starten(
      ffmpeg, ns::schreib_args(a.teil, video, W, H, farbe, false, ziel.string(), FPS),
      {.eingabe = true, .ausgabe = false, .fehler = false});
  vesk::rechengrund::RohrSchreiber aus(vesk::Fd(schreiber.eingabe().freigeben()), 4 * 1024 * 1024);
  std::vector<std::uint8_t> bild(std::size_t(W) * H * 3);
  while (vesk::rechengrund::genau_lesen(leser.ausgabe().get(), bild)) aus.schreiben(bild);
  aus.schliessen();
  leser.warten();
  schreiber.warten();
  fs::remove(ziel);
  return vesk::bench::sekunden_seit(t);
}

double bare_laeufe(Ort::Session& sitzung, std::size_t laeufe) {
  const auto t = Uhr::now();
  std::vector<float> eingabe(ns::KACHEL_WERTE, 0.25f);
  const std::array<std::int64_t, 4> form{1, 3, 768, 768};
  const auto speicher = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
  const char* ein = "bild";
  const char* aus = "scharf";
  for (std::size_t i = 0; i < laeufe; ++i) {
    auto tensor = Ort::Value::CreateTensor<float>(speicher, eingabe.data(), eingabe.size(), form.data(), 4);
    auto ergebnis = sitzung.Run(Ort::RunOptions{nullptr}, &ein, &tensor, 1, &aus, 1);
    benchmark::DoNotOptimize(ergebnis[0].GetTensorData<float>());
  }
  return vesk::bench::sekunden_seit(t);
}

void BM_NachschaerfenGegenBar(benchmark::State& state) {
  const std::string video = quelle().string();
  const fs::path ordner = MODELLE / "schaerfen_gross.mlmodelc";
  const auto farbe = vesk::zwischenbilder::farbe_der_quelle(video);
  ns::Teilauftrag a;
  a.teil.von = 0.5;
  a.teil.bis = 2.5;
  a.grenze = 1920;
  a.breite = W;
  a.hoehe = H;
  a.staerke = 1.5;
  const std::uint32_t n = ns::bilder_der_datei(a.teil, FPS);
  // A person of 0.25 × 0.6 of the frame: a 608 × 784 window, 1 × 2 tiles per frame.
  const std::vector<std::optional<vesk::rahmen::Kasten>> boxen(60, vesk::rahmen::Kasten{0.3f, 0.25f, 0.55f, 0.85f});
  a.kaesten = *ns::kaesten(boxen, n, W, H, 15, 0.5, FPS);
  const std::size_t kacheln =
      ns::kachel_anfaenge(a.kaesten[0].breite).size() * ns::kachel_anfaenge(a.kaesten[0].hoehe).size();
  a.ziel = fs::temp_directory_path() / "vesk-bench-nachschaerfen.ns-0.mkv";

  ns::NetzSperre netz(ns::coreml::CoreMl::oeffnen(ordner));
  auto halter = netz.sperren();
  Ort::SessionOptions optionen;  // the runner's own options: CPU provider, defaults, no idle spinning
  vesk::rechengrund::ohne_warteschleife(optionen);
  Ort::Session sitzung(vesk::rechengrund::UMGEBUNG.holen(), (ordner / "model.onnx").c_str(), optionen);
  const vesk::App app;
  const vesk::bench::Seite seite_stufe{
      "Stufe",
      "nachschaerfen::rechnen eines 2-s-Teils (60 Bilder 1920x1080): Leser, Fenster " +
          std::to_string(a.kaesten[0].breite) + "x" + std::to_string(a.kaesten[0].hoehe) + " in " +
          std::to_string(kacheln) + " Kacheln durchs Netz, einmischen, FFV1 schreiben, umbenennen",
      [&] {
        return mit_cpu("Stufe", n, [&] {
          ns::Fortschritt f{&app, "bench", 0, n, Uhr::now(), 0, 1};
          const double s = vesk::bench::stoppen([&] { ns::rechnen(halter, a, video, FPS, farbe, false, f); });
          fs::remove(a.ziel);
          return s;
        });
      }};
  const vesk::bench::Seite seite_bar{"bar",
                                     "derselbe Leser reicht seine Bilder an denselben Schreiber durch, dazu " +
                                         std::to_string(kacheln * n) +
                                         " blanke Läufe desselben Modells mit den Sitzungsoptionen des Läufers",
                                     [&] {
                                       return mit_cpu("Ein- und Ausgabe", n, [&] { return nur_ein_und_ausgabe(a, video, farbe, n); }) +
                                              mit_cpu("blankes Netz", n, [&] { return bare_laeufe(sitzung, kacheln * n); });
                                     }};
  for (auto _ : state) {
    const auto p = vesk::bench::paarweise("Nachschärfen gegen bar", seite_stufe, seite_bar, vesk::bench::paare());
    vesk::bench::zaehlen(state, p);
    state.counters["stufe_ms_je_bild"] = p.median_a * 1000 / n;
    state.counters["bar_ms_je_bild"] = p.median_b * 1000 / n;
  }
}

}  // namespace

BENCHMARK(BM_NachschaerfenGegenBar)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

BENCHMARK_MAIN();
