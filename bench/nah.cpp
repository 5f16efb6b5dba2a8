// The close-up stage on a 1080p part, per way (zoom 1.2: directly; 2.5: through the network at
// half size; 4: at quarter size), against its parts run bare: the same frame reader passing its
// frames straight into the same writer (both at 1920×1080 here), then as many bare ONNX Runtime
// runs of the same heavier stand-in network, with the stage's session options, as the way has
// tiles. The sides run in interleaved pairs, alternating which goes first; the figure is the
// median of the per-pair ratios, with both sides' milliseconds per frame.
#include <benchmark/benchmark.h>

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
#include "clips/args.hpp"
#include "auftrag/zeitachse.hpp"
#include "lib/app.hpp"
#include "lib/kindlauf.hpp"
#include "lib/kindprozess.hpp"
#include "rechengrund/rohr.hpp"
#include "nachschaerfen/schreiben.hpp"
#include "nah/stufe.hpp"
#include "nah/weg.hpp"

#include "gemeinsam.hpp"

namespace {

namespace fs = std::filesystem;
namespace nah = vesk::nah;
namespace clips = vesk::clips;
namespace auftrag = vesk::auftrag;
using Uhr = std::chrono::steady_clock;

const fs::path BIN = VESK_BIN;
const fs::path MODELL = BIN.parent_path() / "testmodelle" / "nah_schwer.onnx";
constexpr std::size_t BILDER = 15;
// Stands in for a probe of the file, so it has to agree with what `quelle()` delivers; part
// length, frame sizes and both ffmpeg argument lists are derived from it.
const auftrag::QuelleInfo QUELLE{30, 1920, 1080, 2, false};

fs::path quelle() { return vesk::bench::figurenvideo("bench-nah-1080p.mp4", 2, 600); }

// Builds the one job that both sides share: `stufe` hands it to the stage whole, `bar` takes its
// reader and writer arguments from it, so the two decode and encode alike.
nah::NahJob job_fuer(double faktor, const fs::path& ziel) {
  auftrag::ClipAuftrag a;
  a.mark_id = "bench";
  a.quelle_pfad = quelle().string();
  auftrag::FolgeTeil t;
  t.von = 0.5;
  // 15 frames at 30 fps are half a second, so the part runs from 0.5 to 1.0 s.
  t.bis = 0.5 + double(BILDER) / QUELLE.fps;
  t.nah = true;
  // A single key point at time 0 keeps the zoom constant, so the whole part stays on one way.
  t.zoom = {{0, faktor, 0.45, 0.5}};
  a.folge = std::vector<auftrag::FolgeTeil>{t};
  const auto kopie = nah::teil_kopie(t);
  const auto teil = nah::teil_auftrag(a, 0, kopie);
  const auto [W, H] = auftrag::clip_masse(QUELLE);
  nah::NahJob job;
  std::tie(job.arbeit_breite, job.arbeit_hoehe) = auftrag::arbeits_masse(QUELLE, auftrag::arbeits_zoom(teil));
  job.leser = clips::args_bauen(teil, "", "", QUELLE, clips::Nahbilder{"bt709", "tv"});
  job.clip = ziel;
  // `bench.nah-0.mkv` gives `bench.nah-0.teil.mkv` in the same folder. The writer fills this file;
  // the stage then renames it to `ziel`, which is why `stufe` removes `ziel` and `bar` removes
  // `teil`.
  job.teil = ziel.parent_path() / (ziel.stem().string() + ".teil.mkv");
  job.schreiber = vesk::nachschaerfen::schreib_args(kopie, a.quelle_pfad, W, H, {}, false, job.teil.string(), QUELLE.fps);
  job.zoom = kopie.zoom;
  job.fps = QUELLE.fps;
  job.bilder = BILDER;
  job.W = W;
  job.H = H;
  job.ziel = ziel;
  return job;
}

double stufe(nah::Hochzieher& netz, const nah::NahJob& job) {
  const vesk::App app;
  nah::Fortschritt f{&app, "bench", 0, job.bilder, Uhr::now(), 0, 1};
  // Only the stage itself is timed; setting up the progress record and deleting the result stay
  // outside the clock.
  const double s = vesk::bench::stoppen([&] { nah::rechnen(&netz, job, f); });
  fs::remove(job.ziel);
  return s;
}

// Tiles of one frame on a way.
std::size_t kacheln(int weg, std::uint32_t W, std::uint32_t H) {
  // Way 1 bypasses the network. For the others the way is the divisor: way 2 tiles a 960x540
  // picture, way 4 one of 480x270, with the starts per axis multiplied.
  if (weg == 1) return 0;
  return nah::kachel_anfaenge(W / std::uint32_t(weg)).size() * nah::kachel_anfaenge(H / std::uint32_t(weg)).size();
}

// The reader's frames straight into the writer, then the bare network runs.
double bar(Ort::Session& sitzung, const nah::NahJob& job, int weg) {
  using vesk::kindprozess::Lauf;
  const auto t = Uhr::now();
  const fs::path ffmpeg = BIN / "ffmpeg";
  {
    Lauf leser(ffmpeg, job.leser, Lauf::Art::lesen, "lesen");
    Lauf schreiber(ffmpeg, job.schreiber, Lauf::Art::schreiben, "schreiben");
    // The pipe end moves out of `schreiber` into `aus`, so closing `aus` is what ends the
    // encoder's input.
    vesk::rechengrund::RohrSchreiber aus(vesk::Fd(schreiber.eingabe().freigeben()), 4 * 1024 * 1024);
    std::vector<std::uint8_t> bild(std::size_t(job.arbeit_breite) * job.arbeit_hoehe * 3);
    // The count is tested first, so nothing is read beyond the 15th frame; a short read ends the
    // loop early.
    for (std::size_t i = 0; i < job.bilder && vesk::rechengrund::genau_lesen(leser.ausgabe().get(), bild); ++i)
      aus.schreiben(bild);
    // Order matters: the encoder finishes only once its input is closed, and a reader with frames
    // left could block on a full pipe unless its output is closed before the wait.
    aus.schliessen();
    leser.ausgabe().schliessen();
    leser.warten();
    schreiber.warten();
  }
  std::vector<float> ein(nah::KACHEL_WERTE, 0.25f);
  const std::array<std::int64_t, 4> form{1, 3, nah::KACHEL, nah::KACHEL};
  const auto speicher = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
  const char* ein_name = "bild";
  const char* aus_name = "gross";
  for (std::size_t i = 0; i < kacheln(weg, job.W, job.H) * job.bilder; ++i) {
    // The tensor borrows the memory of `ein` without copying it, so the vector must outlive each
    // run.
    auto tensor = Ort::Value::CreateTensor<float>(speicher, ein.data(), ein.size(), form.data(), 4);
    auto aus = sitzung.Run(Ort::RunOptions{nullptr}, &ein_name, &tensor, 1, &aus_name, 1);
    benchmark::DoNotOptimize(aus[0].GetTensorData<float>());
  }
  fs::remove(job.teil);
  return vesk::bench::sekunden_seit(t);
}

void BM_NahGegenBar(benchmark::State& state) {
  const int weg = int(state.range(0));
  const double faktor = weg == 1 ? 1.2 : weg == 2 ? 2.5 : 4.0;
  const fs::path ordner = fs::temp_directory_path() / "vesk-bench-nah";
  fs::create_directories(ordner);
  const auto job = job_fuer(faktor, ordner / "bench.nah-0.mkv");
  const auto wege = nah::wege_der_bilder(job.zoom, job.bilder, job.arbeit_breite, job.W, job.H, job.fps);
  // Guards the choice of `faktor` above: the first frame must take exactly this way, with no
  // second one mixed in, or the tile count for the bare side would be wrong.
  if (wege.front() != nah::Wege{{weg, 1.0f}}) state.SkipWithError("unerwarteter Weg");
  // `bar` pipes the reader's raw frames unscaled into a writer set up for W x H; with differing
  // sizes the frame boundaries would shift.
  if (job.arbeit_breite != job.W || job.arbeit_hoehe != job.H) state.SkipWithError("Arbeitsgröße ≠ Clipgröße");
  auto netz = nah::Onnx::oeffnen(MODELL, false);
  Ort::Session sitzung(vesk::rechengrund::UMGEBUNG.holen(), MODELL.c_str(), nah::sitzungs_optionen(false));
  const std::string titel = "Ultranah Weg " + std::to_string(weg);
  const std::size_t k = kacheln(weg, job.W, job.H);
  // Both sides capture by reference, so networks and job have to live until the loop is done.
  const vesk::bench::Seite a{
      "Stufe", "nah::rechnen eines 15-Bilder-Teils (Zoom " + std::to_string(faktor).substr(0, 3) +
                   "): Leser 1920x1080, Ausschnitt, " + (k ? std::to_string(k) + " Kacheln je Bild durchs Netz, " : "") +
                   "FFV1 schreiben, umbenennen",
      [&] { return stufe(*netz, job); }};
  const vesk::bench::Seite b{"bar",
                             "derselbe Leser reicht seine Bilder an denselben Schreiber durch, dazu " +
                                 std::to_string(k * job.bilder) +
                                 " blanke Läufe desselben Modells mit den Sitzungsoptionen der Stufe",
                             [&] { return bar(sitzung, job, weg); }};
  for (auto _ : state) {
    const auto p = vesk::bench::paarweise(titel, a, b, vesk::bench::paare());
    vesk::bench::zaehlen(state, p);
    // Medians are seconds for the whole part: 3 s over 15 frames would show as 200 ms.
    state.counters["stufe_ms_je_bild"] = p.median_a * 1000 / double(job.bilder);
    state.counters["bar_ms_je_bild"] = p.median_b * 1000 / double(job.bilder);
  }
  fs::remove_all(ordner);
}

}  // namespace

// The arguments are the ways. One iteration is enough because `paarweise` does the repeating
// itself.
BENCHMARK(BM_NahGegenBar)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

BENCHMARK_MAIN();
