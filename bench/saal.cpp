// The background plate (`saal::rechnen`) on the synthetic 200-frame part of the tests (320 × 180,
// panning background, a walking person and a box that hides its background), with the inpainting
// stand-in, against what it cannot avoid: the same two ffmpeg readers and the writer passing the
// frames through unchanged. The two sides run in five interleaved pairs (`VESK_PAARE` changes the
// count; alternating which goes first); reported are the medians of both and of the per-pair
// ratios, and per frame the features, the matching with the homography (both timed directly on the
// same frames), the filling and the network (from the plate's own statistics).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "../tests/hilfen/saal_szene.hpp"
#include "lib/fehler.hpp"
#include "maske/rohr.hpp"
#include "maske/schluessel.hpp"
#include "maske/speicher.hpp"
#include "saal/rechnen.hpp"

#include "gemeinsam.hpp"

namespace {

namespace fs = std::filesystem;
namespace sz = testhilfe::saal_szene;
using namespace vesk;
using Uhr = bench::Uhr;

const fs::path MODELLE = fs::path(VESK_BIN).parent_path() / "testmodelle";
const fs::path FFMPEG = fs::path(VESK_BIN) / "ffmpeg";
const fs::path ORDNER = fs::temp_directory_path() / ("vesk-bench-saal-" + std::to_string(::getpid()));
constexpr std::size_t BILDER = 200;
constexpr int PAARE = 5;

double seit(Uhr::time_point t) { return bench::sekunden_seit(t); }

void warten_gut(kindprozess::Lauf& k, const char* name) { maske::warten(k, name); }
void warten_gut(kindprozess::Kind& k, const char* name) {
  const auto code = k.warten();
  if (!code || *code != 0) throw Fehler(std::string("ffmpeg (") + name + ") ist fehlgeschlagen");
}

// Readers and writer alone: every frame read, its mask read, the frame written unchanged.
double bar(const maske::Dateien& d, const fs::path& ziel) {
  const auto t = Uhr::now();
  const saal::Masse m{sz::W, sz::H};
  auto bilder = maske::roh_leser(FFMPEG, d.roh, 0, 1'073'741'824, maske::Groesse{m.breite, m.hoehe}, sz::FPS);
  auto masken = kindprozess::starten(FFMPEG, saal::masken_leser_args(d.maske, m), {.eingabe = false});
  auto schreiber_kind = kindprozess::starten(FFMPEG, saal::schreiber_args(m, sz::FPS, ziel),
                                             {.eingabe = true, .ausgabe = false});
  maske::RohrSchreiber schreiber(Fd(schreiber_kind.eingabe().freigeben()), 4 << 20);
  std::vector<std::uint8_t> bild(std::size_t(m.breite) * m.hoehe * 3), maske(std::size_t(m.breite) * m.hoehe);
  while (maske::genau_lesen(bilder.ausgabe().get(), bild)) {
    if (!maske::genau_lesen(masken.ausgabe().get(), maske)) throw Fehler("Maske fehlt");
    schreiber.schreiben(bild);
  }
  schreiber.schliessen();
  warten_gut(bilder, "Bilder");
  warten_gut(masken, "Masken");
  warten_gut(schreiber_kind, "Schreiber");
  return seit(t);
}

// Features and matching with the homography per frame, on the scene's frames in memory.
std::pair<double, double> merkmale_und_treffer(const sz::Szene& szene) {
  double merkmal_s = 0, treffer_s = 0;
  saal::Merkmale vorher;
  for (std::size_t i = 0; i < szene.bilder(); ++i) {
    const auto loch = saal::loch_aus(szene.maske(i), sz::W, sz::H);
    const auto bild = szene.bild(i);
    auto t = Uhr::now();
    auto jetzt = saal::merkmale(saal::grau_aus(bild), loch, sz::W, sz::H);
    merkmal_s += seit(t);
    if (i > 0) {
      t = Uhr::now();
      const auto paare = saal::treffer(vorher, jetzt);
      benchmark::DoNotOptimize(saal::homographie(paare));
      treffer_s += seit(t);
    }
    vorher = std::move(jetzt);
  }
  return {merkmal_s * 1000 / double(szene.bilder()), treffer_s * 1000 / double(szene.bilder())};
}

void BM_Saal(benchmark::State& state) {
  fs::create_directories(ORDNER);
  const sz::Szene szene(BILDER);
  maske::Dateien d;
  d.roh = ORDNER / "b.maske-roh-1.mkv";
  d.maske = ORDNER / "b.maske-1.mkv";
  szene.schreiben(FFMPEG, d.roh, d.maske);
  clips::ClipAuftrag a;
  a.end = double(BILDER) / sz::FPS;
  clips::QuelleInfo q;
  q.fps = sz::FPS;
  q.breite = sz::W;
  q.hoehe = sz::H;
  const fs::path ziel = ORDNER / "b.saal-1.mkv";
  std::vector<double> tafel_ms, netz_ms;
  double netz_anteil = 0;
  const bench::Seite seite_saal{
      "Saal", "saal::rechnen auf 200 Bildern 320x180 mit dem Inpainting-Stellvertreter (Leser, Tafel, Netz, Schreiber)",
      [&] {
        return bench::stoppen([&] {
          const auto s = saal::rechnen(a, q, MODELLE / "lama.mlmodelc", d, ziel, [](double, const std::string&) {});
          tafel_ms.push_back(s.tafel_ms);
          netz_ms.push_back(s.netz_ms);
          netz_anteil = double(s.netz_bilder) / double(s.bilder);
        });
      }};
  const bench::Seite seite_bar{"bar",
                               "dieselben zwei ffmpeg-Leser (Bilder, Masken) und derselbe Schreiber, Bilder "
                               "unverändert durchgereicht",
                               [&] { return bar(d, ORDNER / "b.bar.mkv"); }};
  for (auto _ : state) {
    const auto p = bench::paarweise("Saal gegen bar", seite_saal, seite_bar, bench::paare(PAARE));
    const auto [merkmal_ms, treffer_ms] = merkmale_und_treffer(szene);
    bench::zaehlen(state, p);
    state.counters["saal_ms_je_bild"] = p.median_a * 1000 / BILDER;
    state.counters["bar_ms_je_bild"] = p.median_b * 1000 / BILDER;
    state.counters["merkmale_ms"] = merkmal_ms;
    state.counters["treffer_ms"] = treffer_ms;
    state.counters["fuellen_ms"] = bench::median(tafel_ms) - merkmal_ms - treffer_ms;
    state.counters["netz_ms_je_netzbild"] = bench::median(netz_ms);
    state.counters["netz_anteil_bilder"] = netz_anteil;
  }
}

}  // namespace

BENCHMARK(BM_Saal)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code egal;
  fs::remove_all(ORDNER, egal);
  return 0;
}
