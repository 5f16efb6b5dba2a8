// The "schnell" mask stage (`maske::rechnen`) on a 4 s 1080p clip with a moving red box (a shorter
// clip than a real one keeps three pairs within a few minutes), with the heavier person stand-in as
// the large network, against what it cannot avoid on the same frames: decoding the clip once at the
// working size, read frame by frame, plus one bare ONNX Runtime run of the same model (same session
// options) per frame on the tensor of that frame (the whole frame resized to 1024 × 1024 and
// normalised while the clock is stopped). The stage's own work beyond that — the frame store, the
// small network's pair search, the crop plan, the second decode for the fine crops, preparing each
// crop for the network, the masks' writing — is its overhead. Three interleaved pairs (`VESK_PAARE`
// changes the count), alternating which side goes first; the figure is the median of the per-pair
// ratios.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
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
#include "lib/onnx_optionen.hpp"
#include "maske/rechnen.hpp"
#include "maske/rohr.hpp"
#include "maske/schluessel.hpp"

#include "gemeinsam.hpp"

namespace {

namespace fs = std::filesystem;
namespace maske = vesk::maske;
namespace bench = vesk::bench;
using Uhr = bench::Uhr;

const fs::path MODELLE = fs::path(VESK_BIN).parent_path() / "testmodelle";
const fs::path FFMPEG = fs::path(VESK_BIN) / "ffmpeg";
const fs::path ORDNER = fs::temp_directory_path() / ("vesk-bench-maske-" + std::to_string(::getpid()));
constexpr double SEKUNDEN = 4;
constexpr int PAARE = 3;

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
            "-f", "lavfi", "-i", "color=c=0xE61414:s=200x450:r=30:d=4,drawgrid=w=6:h=6:t=2:c=0xFF3030",
            "-filter_complex", "[0][1]overlay=x='300+100*t':y=300,format=yuv420p", "-t", "4", "-c:v", "libx264",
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

// Decode and bare runs; the tensor of each frame is prepared while the clock is stopped.
double bar(Ort::Session& sitzung) {
  const auto m = maske::arbeits_masse(auftrag(), QUELLE);
  const std::array<std::int64_t, 4> form{1, 3, 1024, 1024};
  const char* ein = "bild";
  const char* aus = "maske";
  const auto speicher = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
  std::vector<std::uint8_t> bild(std::size_t(m.breite) * m.hoehe * 3);
  std::vector<float> eingabe;
  double zeit = 0, vorbereiten = 0;
  auto t = Uhr::now();
  vesk::kindprozess::Lauf leser(
      FFMPEG,
      {"-v", "error", "-nostdin", "-i", video().string(), "-vf",
       "scale=" + std::to_string(m.breite) + ":" + std::to_string(m.hoehe) + ":flags=area,format=rgb24", "-f",
       "rawvideo", "pipe:1"},
      vesk::kindprozess::Richtung::lesen, "Decodieren");
  while (maske::genau_lesen(leser.ausgabe().get(), bild)) {
    zeit += bench::sekunden_seit(t);
    vorbereiten += bench::stoppen([&] { maske::ebenen_aus(bild, m.breite, m.hoehe, eingabe); });
    t = Uhr::now();
    auto tensor = Ort::Value::CreateTensor<float>(speicher, eingabe.data(), eingabe.size(), form.data(), 4);
    auto ergebnis = sitzung.Run(Ort::RunOptions{nullptr}, &ein, &tensor, 1, &aus, 1);
    benchmark::DoNotOptimize(ergebnis[0].GetTensorData<float>());
  }
  maske::warten(leser, "Decodieren");
  zeit += bench::sekunden_seit(t);
  std::fprintf(stderr, "[bench] bar: Tensoren vorbereiten (nicht gezählt) %.3f s\n", vorbereiten);
  return zeit;
}

double stufe(maske::Personen& gross, vesk::blende::PersonenSperre& klein) {
  const auto a = auftrag();
  const auto dateien = maske::dateien(ORDNER, "bench", maske::schluessel(a, QUELLE, maske::MaskeStufe::schnell));
  const double s = bench::stoppen([&] {
    maske::rechnen(a, QUELLE, maske::MaskeStufe::schnell, gross, klein, nullptr, dateien,
                   [](double, const std::string&) {});
  });
  std::error_code egal;
  fs::remove(dateien.maske, egal);
  fs::remove(dateien.roh, egal);
  fs::remove(dateien.zweifel, egal);
  return s;
}

void BM_MaskeSchnellGegenBar(benchmark::State& state) {
  maske::Personen gross(maske::netz_oeffnen(MODELLE / "birefnet-schwer.mlmodelc"));
  const fs::path klein_ordner = ORDNER / "klein.mlmodelc";
  fs::create_directories(klein_ordner);
  fs::copy_file(MODELLE / "personen.onnx", klein_ordner / "model.onnx", fs::copy_options::overwrite_existing);
  auto& klein = vesk::blende::personen_oeffnen(klein_ordner);
  Ort::SessionOptions optionen;  // the network layer's options: CPU provider, defaults, no idle spinning
  vesk::onnx::ohne_warteschleife(optionen);
  Ort::Session sitzung(vesk::blende::UMGEBUNG.holen(), (MODELLE / "birefnet-schwer.mlmodelc" / "model.onnx").c_str(),
                       optionen);
  const std::size_t bilder = std::size_t(SEKUNDEN * 30);
  const bench::Seite a{"Maske",
                       "maske::rechnen, Stufe schnell, " + std::to_string(bilder) +
                           " Bilder 1920x1080: Decodieren, Bilderspeicher, Paarsuche mit dem kleinen Netz, "
                           "Ausschnitt, feine Ausschnitte, großes Netz je Bild, Masken schreiben",
                       [&] { return stufe(gross, klein); }};
  const bench::Seite b{"bar",
                       "dasselbe Decodieren in Arbeitsgröße Bild für Bild + je Bild ein blanker Lauf des großen "
                       "Netzes (gleiche Sitzungsoptionen) auf dem Tensor dieses Bildes; den Tensor bereitet die "
                       "Messung bei angehaltener Uhr",
                       [&] { return bar(sitzung); }};
  for (auto _ : state) {
    const auto p = bench::paarweise("Maske schnell gegen bar", a, b, bench::paare(PAARE));
    bench::zaehlen(state, p);
    state.counters["maske_ms_je_bild"] = p.median_a * 1000 / double(bilder);
    state.counters["bar_ms_je_bild"] = p.median_b * 1000 / double(bilder);
  }
}

}  // namespace

BENCHMARK(BM_MaskeSchnellGegenBar)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code egal;
  fs::remove_all(ORDNER, egal);
  return 0;
}
