// The "schnell" mask stage (`maske::rechnen`) on a 10 s 1080p clip with a moving red box, with
// the heavier person stand-in as the large network, against what it cannot avoid: decoding the
// clip once at the working size plus one bare ONNX Runtime run of the same model per frame.
// Reported: both times per clip and their ratio (counter "verhaeltnis" of BM_MaskeSchnell, the
// bare figure measured just before it in the same process).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <onnxruntime_cxx_api.h>

#include "blende/personen.hpp"
#include "blende/umgebung.hpp"
#include "clips/auftrag.hpp"
#include "clips/quelle.hpp"
#include "lib/kindprozess.hpp"
#include "maske/rechnen.hpp"
#include "maske/schluessel.hpp"

namespace {

namespace fs = std::filesystem;
namespace maske = vesk::maske;
using Uhr = std::chrono::steady_clock;

const fs::path MODELLE = fs::path(VESK_BIN).parent_path() / "testmodelle";
const fs::path FFMPEG = fs::path(VESK_BIN) / "ffmpeg";
const fs::path ORDNER = fs::temp_directory_path() / ("vesk-bench-maske-" + std::to_string(::getpid()));
constexpr double SEKUNDEN = 10;
double bar_sekunden = 0;

void laufen(const std::vector<std::string>& args) {
  const auto e = vesk::kindprozess::ausfuehren(FFMPEG, args);
  if (!e.code || *e.code != 0) throw std::runtime_error(e.err);
}

const fs::path& video() {
  static const fs::path pfad = [] {
    fs::create_directories(ORDNER);
    const fs::path p = ORDNER / "rot.mp4";
    laufen({"-v", "error", "-y", "-f", "lavfi", "-i",
            "color=c=gray:s=1920x1080:r=30:d=0.0334,format=yuv444p,"
            "geq=lum='128+50*mod(floor(X/3)+floor(Y/3)\\,2)':cb=128:cr=128,loop=loop=-1:size=1",
            "-f", "lavfi", "-i", "color=c=0xE61414:s=200x450:r=30:d=10,drawgrid=w=6:h=6:t=2:c=0xFF3030",
            "-filter_complex", "[0][1]overlay=x='300+100*t':y=300,format=yuv420p", "-t", "10", "-c:v", "libx264",
            "-crf", "18", "-preset", "ultrafast", p.string()});
    return p;
  }();
  return pfad;
}

vesk::clips::ClipAuftrag auftrag() {
  vesk::clips::ClipAuftrag a;
  a.mark_id = "bench";
  a.quelle_pfad = video().string();
  a.start = 0;
  a.end = SEKUNDEN;
  return a;
}

const vesk::clips::QuelleInfo QUELLE{30, 1920, 1080, SEKUNDEN, false};

double decodieren() {
  const auto m = maske::arbeits_masse(auftrag(), QUELLE);
  const auto t = Uhr::now();
  laufen({"-v", "error", "-nostdin", "-i", video().string(), "-vf",
          "scale=" + std::to_string(m.breite) + ":" + std::to_string(m.hoehe) + ":flags=area,format=rgb24", "-f",
          "rawvideo", "-y", "/dev/null"});
  return std::chrono::duration<double>(Uhr::now() - t).count();
}

void BM_DecodierenUndBar(benchmark::State& state) {
  Ort::SessionOptions optionen;
  Ort::Session sitzung(vesk::blende::UMGEBUNG.holen(),
                       (MODELLE / "birefnet-schwer.mlmodelc" / "model.onnx").c_str(), optionen);
  std::vector<float> eingabe(3 * 1024 * 1024, 0.25f);
  std::array<std::int64_t, 4> form{1, 3, 1024, 1024};
  const char* ein = "bild";
  const char* aus = "maske";
  const auto speicher = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
  const std::size_t bilder = std::size_t(SEKUNDEN * 30);
  for (auto _ : state) {
    const double d = decodieren();
    const auto t = Uhr::now();
    for (std::size_t i = 0; i < bilder; ++i) {
      auto tensor = Ort::Value::CreateTensor<float>(speicher, eingabe.data(), eingabe.size(), form.data(), 4);
      auto ergebnis = sitzung.Run(Ort::RunOptions{nullptr}, &ein, &tensor, 1, &aus, 1);
      benchmark::DoNotOptimize(ergebnis[0].GetTensorData<float>());
    }
    bar_sekunden = d + std::chrono::duration<double>(Uhr::now() - t).count();
    state.SetIterationTime(bar_sekunden);
    state.counters["decodieren_s"] = d;
  }
}

void BM_MaskeSchnell(benchmark::State& state) {
  maske::Personen gross(maske::netz_oeffnen(MODELLE / "birefnet-schwer.mlmodelc"));
  const fs::path klein_ordner = ORDNER / "klein.mlmodelc";
  fs::create_directories(klein_ordner);
  fs::copy_file(MODELLE / "personen.onnx", klein_ordner / "model.onnx", fs::copy_options::overwrite_existing);
  auto& klein = vesk::blende::personen_oeffnen(klein_ordner);
  const auto a = auftrag();
  for (auto _ : state) {
    const auto dateien = maske::dateien(ORDNER, "bench", maske::schluessel(a, QUELLE, maske::MaskeStufe::schnell));
    const auto t = Uhr::now();
    maske::rechnen(a, QUELLE, maske::MaskeStufe::schnell, gross, klein, nullptr, dateien, [](double, const std::string&) {});
    const double s = std::chrono::duration<double>(Uhr::now() - t).count();
    state.SetIterationTime(s);
    if (bar_sekunden > 0) state.counters["verhaeltnis"] = s / bar_sekunden;
    std::error_code egal;
    fs::remove(dateien.maske, egal);
    fs::remove(dateien.roh, egal);
    fs::remove(dateien.zweifel, egal);
  }
}

}  // namespace

BENCHMARK(BM_DecodierenUndBar)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_MaskeSchnell)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code egal;
  fs::remove_all(ORDNER, egal);
  return 0;
}
