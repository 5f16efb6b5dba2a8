// One 10 s block (150 frames) of a 1080p source through the source track's block computation
// (`spur_quelle::block_rechnen`: decode at the depth model's size, depth, smoothing, person mask,
// focus span and map, both plane writes) with the heavier depth and person stand-ins, against its
// parts run bare on the same frames: the same ffmpeg decode read frame by frame, and per frame one
// bare ONNX Runtime run of each model on the tensor that frame turns into. The bare depth session
// takes the depth model's own options (`blende::sitzungs_optionen`), the bare person session the
// runner's (CPU provider, defaults, no idle spinning). The bare side prepares the tensors
// (normalisation; resize to 1024 × 1024 for the person network) with the clock stopped, so the
// ratio is the block's whole overhead. Five interleaved pairs (`VESK_PAARE` changes the count),
// alternating which side goes first; the figure is the median of the per-pair ratios, with the
// frames per second of the block.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <onnxruntime_cxx_api.h>

#include "blende/bildstrom.hpp"
#include "blende/modell.hpp"
#include "rechengrund/normierung.hpp"
#include "personen/personen.hpp"
#include "rechengrund/umgebung.hpp"
#include "lib/fd.hpp"
#include "rechengrund/onnx_optionen.hpp"
#include "personen/netz.hpp"
#include "spur_quelle/block.hpp"

#include "gemeinsam.hpp"

namespace {

namespace fs = std::filesystem;
namespace blende = vesk::blende;
namespace sq = vesk::spur_quelle;
namespace personen = vesk::personen;
namespace rechengrund = vesk::rechengrund;

const fs::path BIN = VESK_BIN;
const fs::path MODELLE = BIN.parent_path() / "testmodelle";

constexpr int PAARE = 5;
constexpr std::uint32_t BILDER = 150;

struct Aufbau {
  fs::path ordner = fs::temp_directory_path() / "vesk-bench-spur";
  fs::path netz = ordner / "birefnet-lite.mlmodelc";
  // Named like the landscape model file, so the runtime takes its fixed 518 × 294 input.
  fs::path tiefe = ordner / "depth-anything-v2-small-518x294.onnx";
  Aufbau() {
    fs::create_directories(netz);
    fs::copy_file(MODELLE / "personen_gross.onnx", netz / "model.onnx", fs::copy_options::overwrite_existing);
    fs::copy_file(MODELLE / "tiefe_gross.onnx", tiefe, fs::copy_options::overwrite_existing);
  }
  ~Aufbau() { fs::remove_all(ordner); }
};

double block(const sq::QuellSteckbrief& p, blende::ModellSperre& tiefe, personen::PersonenSperre& personen, int spur,
             int klein) {
  return vesk::bench::stoppen([&] {
    const auto e = sq::block_rechnen(p, 0, tiefe, personen, spur, klein);
    benchmark::DoNotOptimize(e.kaesten.data());
  });
}

// The depth model's input of an RGB24 frame: planar R, G, B through the normalisation table.
void tiefe_eingabe(const std::vector<std::uint8_t>& bild, std::vector<float>& eingabe) {
  const auto& tabelle = rechengrund::normierung();
  const std::size_t n = bild.size() / 3;
  eingabe.resize(3 * n);
  for (std::size_t p = 0; p < n; ++p)
    for (std::size_t k = 0; k < 3; ++k) eingabe[k * n + p] = tabelle[k][bild[3 * p + k]];
}

struct Bar {
  Ort::Session& tiefe;
  Ort::Session& personen;
  std::string eingang, ausgang;  // the depth model's
  std::uint32_t w, h;
};

void laufen(Ort::Session& s, const char* ein, const char* aus, std::vector<float>& eingabe,
            const std::array<std::int64_t, 4>& form) {
  const auto speicher = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
  auto tensor = Ort::Value::CreateTensor<float>(speicher, eingabe.data(), eingabe.size(), form.data(), 4);
  auto ergebnis = s.Run(Ort::RunOptions{nullptr}, &ein, &tensor, 1, &aus, 1);
  benchmark::DoNotOptimize(ergebnis[0].GetTensorData<float>());
}

// Decode and bare runs; the tensors of each frame are prepared while the clock is stopped.
double bar(const Bar& b, const std::string& video) {
  using vesk::bench::Uhr;
  std::vector<std::uint8_t> bild(std::size_t(b.w) * b.h * 3);
  std::vector<float> t_ein, p_ein;
  double zeit = 0, vorbereiten = 0;
  auto t = Uhr::now();
  blende::Bildstrom strom({video, 0, 10.0, b.w, b.h, 15});
  for (std::uint32_t i = 0; i < BILDER && strom.naechstes(bild); ++i) {
    zeit += vesk::bench::sekunden_seit(t);
    vorbereiten += vesk::bench::stoppen([&] {
      tiefe_eingabe(bild, t_ein);
      vesk::personen::ebenen_aus(bild, b.w, b.h, p_ein);
    });
    t = Uhr::now();
    laufen(b.tiefe, b.eingang.c_str(), b.ausgang.c_str(), t_ein, {1, 3, b.h, b.w});
    laufen(b.personen, "bild", "maske", p_ein, {1, 3, 1024, 1024});
  }
  strom.beenden(true);
  zeit += vesk::bench::sekunden_seit(t);
  std::fprintf(stderr, "[bench] bar: Tensoren vorbereiten (nicht gezählt) %.3f s\n", vorbereiten);
  return zeit;
}

void BM_SpurBlockGegenBar(benchmark::State& state) {
  const std::string video = vesk::bench::figurenvideo_1080p().string();
  Aufbau a;
  auto& tiefe = blende::modell_oeffnen(a.tiefe);
  personen::PersonenSperre personen(vesk::personen::netz_oeffnen(a.netz));
  blende::Masse masse;
  std::string eingang, ausgang;
  {
    auto m = tiefe.sperren();
    masse = m->feste_masse.value_or(blende::modell_masse(1920, 1080));
    eingang = m->eingang;
    ausgang = m->ausgang;
  }
  const auto p = sq::spur_anlegen(a.ordner, "0a1b2c3d-0000-4000-8000-00000000be01", video, 1920, 1080, masse.first,
                                  masse.second, 150);
  const auto pf = sq::pfade(a.ordner, p.media_id);
  vesk::Fd spur(::open(pf.spur.c_str(), O_WRONLY | O_CLOEXEC)), klein(::open(pf.klein.c_str(), O_WRONLY | O_CLOEXEC));
  const Ort::SessionOptions t_optionen = blende::sitzungs_optionen();
  Ort::Session t_bar(rechengrund::UMGEBUNG.holen(), a.tiefe.c_str(), t_optionen);
  Ort::SessionOptions p_optionen;  // the runner's own options: CPU provider, defaults, no idle spinning
  vesk::rechengrund::ohne_warteschleife(p_optionen);
  Ort::Session p_bar(rechengrund::UMGEBUNG.holen(), (a.netz / "model.onnx").c_str(), p_optionen);
  const Bar b{t_bar, p_bar, eingang, ausgang, masse.first, masse.second};
  const vesk::bench::Seite seite_a{
      "Block",
      "spur_quelle::block_rechnen: Block 0 (150 Bilder, 15/s) der 1080p-Figurenquelle bei 518x294, Decodieren, je "
      "Bild Tiefe (Normierung, Modell, Abtastung), Glätten, Personenmaske (Skalieren, Normierung, Netz, "
      "Zurückskalieren), Kasten, Fokuskarte, beide Ebenen schreiben",
      [&] { return block(p, tiefe, personen, spur.get(), klein.get()); }};
  const vesk::bench::Seite seite_b{
      "bar",
      "dasselbe Decodieren Bild für Bild + je Bild ein blanker Lauf des Tiefenmodells (dieselben Sitzungsoptionen "
      "wie die Stufe) und des Personennetzes (Optionen des Netz-Läufers) auf den Tensoren dieses Bildes; die "
      "Tensoren bereitet die Messung bei angehaltener Uhr",
      [&] { return bar(b, video); }};
  for (auto _ : state) {
    const auto paare =
        vesk::bench::paarweise("Tiefenspur-Block gegen bar", seite_a, seite_b, vesk::bench::paare(PAARE));
    vesk::bench::zaehlen(state, paare);
    state.counters["block_bilder_s"] = BILDER / paare.median_a;
  }
}

}  // namespace

BENCHMARK(BM_SpurBlockGegenBar)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

BENCHMARK_MAIN();
