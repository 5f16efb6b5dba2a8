// Slow motion of a 1 s 1080p part at half speed (`zwischenbilder::rechnen`: decode, 25 in-between
// frames with the heavier interpolation stand-in at 1920×1152, encode to FFV1) against its parts
// run bare: the same reader read to its end, the same writer fed 50 frames, and 25 bare ONNX
// Runtime runs of the same model with the same session options on the tensors of the part's first
// two frames (prepared once before any timing). Five interleaved pairs (`VESK_PAARE` changes the
// count), alternating which side goes first; the figure is the median of the per-pair ratios, with
// the in-between frames per second of each side.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cpu_provider_factory.h>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <onnxruntime_cxx_api.h>

#include "rechengrund/umgebung.hpp"
#include "lib/kindlauf.hpp"
#include "lib/kindprozess.hpp"
#include "rechengrund/onnx_optionen.hpp"
#include "rechengrund/rohr.hpp"
#include "zwischenbilder/rife.hpp"
#include "zwischenbilder/zeitlupe.hpp"

#include "gemeinsam.hpp"

namespace {

namespace fs = std::filesystem;
namespace zb = vesk::zwischenbilder;
using vesk::kindprozess::Lauf;

const fs::path BIN = VESK_BIN;
const fs::path MODELL = BIN.parent_path() / "testmodelle" / "rife_schwer.onnx";
constexpr std::uint32_t W = 1920, H = 1080;

// Makes a 3 s test clip at 25 frames per second next to the benchmark binary and reuses it on
// later runs. Because an existing file is returned as it stands, a change to the ffmpeg arguments
// takes effect only once the old clip has been deleted.
fs::path quelle() {
  const fs::path ziel = BIN.parent_path() / "bench-zeitlupe-1080p.mp4";
  if (fs::exists(ziel)) return ziel;
  const auto e = vesk::kindprozess::ausfuehren(
      BIN / "ffmpeg", {"-hide_banner", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=25:d=3", "-c:v",
                       "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", ziel.string()});
  if (e.code != 0) std::fprintf(stderr, "ffmpeg: %s\n", e.err.c_str());
  return ziel;
}

// Seconds 1 to 2 of the clip at tempo 0.5: 1 s of source lasts 2 s in the result, which at 25
// frames per second is 50 frames, 25 of them computed in between. The counts 25 and 50 in the bare
// side and in the counters follow from these values and must change with them.
zb::ZeitlupenJob job(const fs::path& ordner) {
  zb::ZeitlupenJob j;
  j.teil.von = 1;
  j.teil.bis = 2;
  j.teil.tempo = 0.5;
  j.kante = 1920;
  j.breite = W;
  j.hoehe = H;
  j.ziel = ordner / "bench.zl-0.mkv";
  return j;
}

// One timed run of the real stage. The previous round's target is removed before the clock starts,
// so each round begins without it and the deletion is not measured; the network is opened by the
// caller and so does not count either.
double stufe(zb::Rife& netz, const zb::ZeitlupenJob& j, const std::string& video, const zb::Farbe& farbe) {
  std::error_code egal;
  fs::remove(j.ziel, egal);
  const auto t = std::chrono::steady_clock::now();
  const auto e = zb::rechnen(netz, j, video, farbe, 25, {});
  benchmark::DoNotOptimize(e.gerechnet);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The first two frames of the part as the network's tensors, read before any timing.
std::pair<std::vector<float>, std::vector<float>> erste_zwei(const zb::ZeitlupenJob& j, const std::string& video,
                                                             const zb::Farbe& farbe) {
  // One packed RGB-sized frame, 3 bytes per pixel: 1920 × 1080 × 3 = 6,220,800 bytes. The pipe
  // carries no frame boundaries, so this size alone decides where a frame ends.
  std::vector<std::uint8_t> bild(std::size_t(W) * H * 3);
  std::pair<std::vector<float>, std::vector<float>> t;
  Lauf leser(BIN / "ffmpeg", zb::lese_args(j.teil, video, j.kante, W, H, farbe, 26, 25), Lauf::Art::lesen, "lesen");
  for (auto* ziel : {&t.first, &t.second}) {
    if (!vesk::rechengrund::genau_lesen(leser.ausgabe().get(), bild)) break;
    // Width and height are padded to multiples of 128 for the network: 1920 is already 15 × 128,
    // while 1080 grows to 1152 = 9 × 128.
    zb::ebenen(bild, W, H, zb::auf_128(W), zb::auf_128(H), *ziel);
  }
  // Reads the rest of the part and throws it away. A child whose output is no longer read blocks
  // on the full pipe, and the wait below would then not end.
  while (vesk::rechengrund::genau_lesen(leser.ausgabe().get(), bild)) {
  }
  leser.warten();
  return t;
}

// The work of the stage without the stage: read, write and infer strictly one after the other, all
// on one clock that includes starting both ffmpeg processes. The session and the tensors come from
// the caller, so opening the model and preparing the input stay outside the time.
double bar(Ort::Session& sitzung, const zb::ZeitlupenJob& j, const std::string& video, const zb::Farbe& farbe,
           std::vector<float>& a, std::vector<float>& b) {
  const auto t = std::chrono::steady_clock::now();
  const fs::path ffmpeg = BIN / "ffmpeg";
  const std::size_t bytes = std::size_t(W) * H * 3;
  std::vector<std::uint8_t> bild(bytes);
  {
    Lauf leser(ffmpeg, zb::lese_args(j.teil, video, j.kante, W, H, farbe, 26, 25), Lauf::Art::lesen, "lesen");
    // Every frame lands in the same buffer, so only decoding and the pipe are measured. The writer
    // below sends what this loop leaves in it.
    while (vesk::rechengrund::genau_lesen(leser.ausgabe().get(), bild)) {
    }
    leser.warten();
  }
  {
    const fs::path ziel = j.ziel.parent_path() / "bar.mkv";
    Lauf schreiber(ffmpeg, zb::schreib_args(W, H, farbe, ziel, 25), Lauf::Art::schreiben, "schreiben");
    // Takes over the child's input pipe. It has to be closed before the wait, since ffmpeg
    // finishes the file only when its input ends.
    vesk::rechengrund::RohrSchreiber aus(std::move(schreiber.eingabe()), 4u << 20);
    // 50 frames are the 2 s of output at 25 frames per second, the amount the half-speed part
    // comes to.
    for (int i = 0; i < 50; ++i) aus.schreiben(bild);
    aus.schliessen();
    schreiber.warten();
  }
  const std::uint32_t wp = zb::auf_128(W), hp = zb::auf_128(H);
  float tau = 0.5f;
  // The shape has to agree with the padded planes from erste_zwei: 3 × 1152 × 1920 = 6,635,520
  // floats per image. The time step is a single value in a four-dimensional tensor.
  const std::array<std::int64_t, 4> form{1, 3, hp, wp}, zeit{1, 1, 1, 1};
  const auto speicher = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
  const std::array<const char*, 3> ein{"img0", "img1", "timestep"};
  const char* aus_name = "mitte";
  for (int i = 0; i < 25; ++i) {
    // These tensors only wrap the buffers of a, b and tau without copying them, so all three must
    // stay alive and unmoved during Run. Their order must match the names in `ein`.
    std::array<Ort::Value, 3> werte{Ort::Value::CreateTensor<float>(speicher, a.data(), a.size(), form.data(), 4),
                                    Ort::Value::CreateTensor<float>(speicher, b.data(), b.size(), form.data(), 4),
                                    Ort::Value::CreateTensor<float>(speicher, &tau, 1, zeit.data(), 4)};
    auto r = sitzung.Run(Ort::RunOptions{nullptr}, ein.data(), werte.data(), 3, &aus_name, 1);
    benchmark::DoNotOptimize(r[0].GetTensorData<float>());
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Sets up everything both sides share before the first pair: clip, folder, colour data, the
// stage's network, the bare session and its tensors. The two sides capture these locals by
// reference, so they must outlive the loop.
void BM_ZeitlupeGegenBar(benchmark::State& state) {
  const std::string video = quelle().string();
  const fs::path ordner = fs::temp_directory_path() / "vesk-bench-zeitlupe";
  fs::create_directories(ordner);
  const auto j = job(ordner);
  const zb::Farbe farbe = zb::farbe_der_quelle(video);
  zb::Rife netz = zb::Rife::oeffnen(MODELL);
  Ort::SessionOptions optionen;  // the stage's options
  // If these settings drift from those of Rife::oeffnen, the ratio compares session options
  // instead of the stage's own overhead.
  Ort::ThrowOnError(OrtSessionOptionsAppendExecutionProvider_CPU(optionen, 0));
  optionen.DisableCpuMemArena();
  optionen.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
  optionen.SetIntraOpNumThreads(10);
  vesk::rechengrund::ohne_warteschleife(optionen);
  Ort::Session sitzung(vesk::rechengrund::UMGEBUNG.holen(), MODELL.c_str(), optionen);
  auto tensoren = erste_zwei(j, video, farbe);
  const vesk::bench::Seite a{"Zeitlupe",
                             "zwischenbilder::rechnen eines 1-s-Teils bei Tempo 1/2: lesen, 25 Zwischenbilder "
                             "1920x1152, FFV1 schreiben",
                             [&] { return stufe(netz, j, video, farbe); }};
  const vesk::bench::Seite b{"bar",
                             "derselbe Leser bis zum Ende, derselbe Schreiber mit 50 Bildern, 25 blanke Läufe "
                             "desselben Modells mit denselben Sitzungsoptionen auf den Tensoren der ersten zwei "
                             "Bilder des Teils (vorher außerhalb der Zeit vorbereitet)",
                             [&] { return bar(sitzung, j, video, farbe, tensoren.first, tensoren.second); }};
  for (auto _ : state) {
    const auto p = vesk::bench::paarweise("Zeitlupe gegen bar", a, b, vesk::bench::paare(5));
    vesk::bench::zaehlen(state, p);
    // Both sides compute 25 in-between frames, so a median of 2.5 s would give 10 frames per
    // second.
    state.counters["stufe_bilder_s"] = 25.0 / p.median_a;
    state.counters["bar_bilder_s"] = 25.0 / p.median_b;
  }
  // Takes the stage's target and bar.mkv with it; the source clip lies beside the binary and stays
  // for the next run.
  fs::remove_all(ordner);
}

}  // namespace

// One iteration is enough because paarweise repeats the rounds itself. With manual time the
// library reports the time set on the state, not its own measurement around the whole loop.
BENCHMARK(BM_ZeitlupeGegenBar)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

BENCHMARK_MAIN();
