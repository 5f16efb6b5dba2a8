// Faces of one 10 s block of a 1080p source (`gesichter::block_rechnen`: decode at the read size,
// per frame the crop of the frame's person box into the detector's 640 × 640 input, one detector
// run, the candidates mapped back and sorted) against its parts run bare: the same ffmpeg decode
// read frame by frame and per frame one run of the same detector session on the input that frame
// turns into (the crop prepared with the clock stopped). The detector stand-in is light, so the
// block is mostly decoding; what the ratio shows is how much the detector's session costs the
// decode beside it. Interleaved pairs (`VESK_PAARE`, default 5), alternating which side goes
// first; the figure is the median of the per-pair ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "blende/bildstrom.hpp"
#include "gesichter/gesichter.hpp"
#include "rahmen/rahmen.hpp"

#include "gemeinsam.hpp"

namespace {

namespace fs = std::filesystem;
namespace gs = vesk::gesichter;

const fs::path BIN = VESK_BIN;
const fs::path MODELL = BIN.parent_path() / "testmodelle" / "yunet-2023mar.onnx";
constexpr std::uint32_t BILDER = vesk::rahmen::BLOCK_BILDER;
// Where the figure video's person stands in its first seconds: the box every frame gets.
constexpr vesk::rahmen::Kasten KASTEN{0.1f, 0.25f, 0.4f, 0.9f};

double block(gs::YuNet& netz, const std::string& video, const std::vector<std::optional<vesk::rahmen::Kasten>>& k) {
  return vesk::bench::stoppen([&] {
    const auto listen = gs::block_rechnen(video, 1920, 1080, BILDER, 0, k, netz);
    benchmark::DoNotOptimize(listen.data());
  });
}

// Decode and one detector run a frame; each frame's input is prepared while the clock is stopped.
double bar(gs::YuNet& netz, const std::string& video) {
  using vesk::bench::Uhr;
  const auto [w, h] = gs::lese_masse(1920, 1080);
  const gs::Ausschnitt a = gs::ausschnitt(KASTEN, w, h);
  std::vector<std::uint8_t> bild(std::size_t(w) * h * 3);
  std::vector<float> eingabe;
  double zeit = 0, vorbereiten = 0;
  auto t = Uhr::now();
  vesk::blende::Bildstrom strom({video, 0, 10.0, w, h, vesk::rahmen::FPS});
  for (std::uint32_t i = 0; i < BILDER && strom.naechstes(bild); ++i) {
    zeit += vesk::bench::sekunden_seit(t);
    vorbereiten += vesk::bench::stoppen([&] { gs::eingabe_fuellen(bild, a, eingabe); });
    t = Uhr::now();
    benchmark::DoNotOptimize(netz.finden(eingabe).data());
  }
  strom.beenden(true);
  zeit += vesk::bench::sekunden_seit(t);
  std::fprintf(stderr, "[bench] bar: Eingaben vorbereiten (nicht gezählt) %.3f s\n", vorbereiten);
  return zeit;
}

void BM_GesichterBlockGegenBar(benchmark::State& state) {
  const std::string video = vesk::bench::figurenvideo_1080p().string();
  gs::YuNet netz = gs::YuNet::oeffnen(MODELL);
  const std::vector<std::optional<vesk::rahmen::Kasten>> kaesten(BILDER, KASTEN);
  const vesk::bench::Seite a{"Block",
                             "gesichter::block_rechnen: Block 0 (150 Bilder, 15/s) der 1080p-Figurenquelle, "
                             "Decodieren, je Bild Ausschnitt des Personenkastens auf 640x640, Detektor, "
                             "Zurückrechnen, Auswahl",
                             [&] { return block(netz, video, kaesten); }};
  const vesk::bench::Seite b{"bar",
                             "dasselbe Decodieren Bild für Bild + je Bild ein Lauf derselben Detektor-Sitzung auf "
                             "der Eingabe dieses Bildes; die Eingabe bereitet die Messung bei angehaltener Uhr",
                             [&] { return bar(netz, video); }};
  for (auto _ : state) {
    const auto p = vesk::bench::paarweise("Gesichter gegen bar", a, b, vesk::bench::paare());
    vesk::bench::zaehlen(state, p);
    state.counters["block_bilder_s"] = BILDER / p.median_a;
  }
}

}  // namespace

BENCHMARK(BM_GesichterBlockGegenBar)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

BENCHMARK_MAIN();
