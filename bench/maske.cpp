// The "schnell" mask stage (`maske::rechnen`) on a 4 s 1080p clip with a moving red box (a shorter
// clip than a real one keeps three pairs within a few minutes), with the light person stand-in as
// the small network and the heavier one as the large network, against its floor on the same
// frames: decoding the clip at the working size, read frame by frame, with one bare ONNX Runtime
// run of the small network per frame, then decoding it at the fine size with one bare run of the
// large network per fine crop (the crops the stage plans: boxes, crop plan and fine geometry are
// worked out once before the pairs). Both sessions have the runner's options; each tensor (frame
// or crop resized to 1024 × 1024 and normalised) is prepared while the clock is stopped. The
// stage's own work beyond that — the frame store, preparing each frame and crop for the networks,
// the masks' resampling and writing — is its overhead. Three interleaved
// pairs (`VESK_PAARE` changes the count), alternating which side goes first; the figure is the
// median of the per-pair ratios.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <onnxruntime_cxx_api.h>

#include "personen/personen.hpp"
#include "rechengrund/umgebung.hpp"
#include "auftrag/auftrag.hpp"
#include "auftrag/quelle.hpp"
#include "lib/kindprozess.hpp"
#include "rechengrund/onnx_optionen.hpp"
#include "maske/ausschnitt.hpp"
#include "maske/rechnen.hpp"
#include "rechengrund/rohr.hpp"
#include "auftrag/maske_schluessel.hpp"

#include "gemeinsam.hpp"

namespace {

namespace fs = std::filesystem;
namespace maske = vesk::maske;
namespace bench = vesk::bench;
namespace auftrag = vesk::auftrag;
namespace personen = vesk::personen;
namespace rechengrund = vesk::rechengrund;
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

vesk::auftrag::ClipAuftrag clip_auftrag() {
  vesk::auftrag::ClipAuftrag a;
  a.mark_id = "bench";
  a.quelle_pfad = video().string();
  a.start = 0;
  a.end = SEKUNDEN;
  return a;
}

const vesk::auftrag::QuelleInfo QUELLE{30, 1920, 1080, SEKUNDEN, false};

// What the floor needs of the stage's plan: the fine decode size and the crop of every frame.
struct Feinplan {
  auftrag::ArbeitsMasse masse;
  maske::FeinMasse fein;
  maske::FeinAusschnitt ausschnitt;
};

std::string skalieren(std::uint32_t breite, std::uint32_t hoehe) {
  return "scale=" + std::to_string(breite) + ":" + std::to_string(hoehe) + ":flags=area,format=rgb24";
}

// `je_bild(frame)` for every frame of the clip decoded at breite × hoehe.
template <class F>
void decodieren(std::uint32_t breite, std::uint32_t hoehe, F&& je_bild) {
  std::vector<std::uint8_t> bild(std::size_t(breite) * hoehe * 3);
  vesk::kindprozess::Lauf leser(
      FFMPEG, {"-v", "error", "-nostdin", "-i", video().string(), "-vf", skalieren(breite, hoehe), "-f", "rawvideo", "pipe:1"},
      vesk::kindprozess::Richtung::lesen, "Decodieren");
  while (rechengrund::genau_lesen(leser.ausgabe().get(), bild)) je_bild(bild);
  rechengrund::warten(leser, "Decodieren");
}

// Once, untimed: the boxes of the small network, the crop plan and the fine crops, as the stage
// works them out.
Feinplan feinplan(personen::PersonenSperre& klein) {
  Feinplan p;
  p.masse = auftrag::arbeits_masse(clip_auftrag(), QUELLE);
  std::vector<std::optional<maske::Kasten>> kaesten;
  {
    auto halter = klein.sperren();
    decodieren(p.masse.breite, p.masse.hoehe, [&](const std::vector<std::uint8_t>& bild) {
      kaesten.push_back(maske::personen_kasten(*halter, bild, p.masse.breite, p.masse.hoehe));
    });
  }
  const auto plan = maske::ausschnitt_planen(kaesten, p.masse.breite, p.masse.hoehe);
  const auto fein = plan.ganz ? std::nullopt
                              : maske::fein_masse(QUELLE.breite, QUELLE.hoehe, p.masse.lang, p.masse.breite, p.masse.hoehe);
  if (!fein) throw std::runtime_error("kein feiner Ausschnitt geplant");
  p.fein = *fein;
  p.ausschnitt = maske::fein_ausschnitt(plan, *fein);
  std::fprintf(stderr, "[bench] Plan: %u×%u, Ausschnitt %zu×%zu, fein %u×%u → %zu×%zu\n", p.masse.breite,
               p.masse.hoehe, plan.breite, plan.hoehe, p.fein.breite, p.fein.hoehe, p.ausschnitt.breite,
               p.ausschnitt.hoehe);
  return p;
}

// One bare run of `sitzung` on the tensor in `eingabe`.
void laufen_lassen(Ort::Session& sitzung, std::vector<float>& eingabe) {
  static const std::array<std::int64_t, 4> form{1, 3, 1024, 1024};
  static const char* ein = "bild";
  static const char* aus = "maske";
  const auto speicher = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
  auto tensor = Ort::Value::CreateTensor<float>(speicher, eingabe.data(), eingabe.size(), form.data(), 4);
  auto ergebnis = sitzung.Run(Ort::RunOptions{nullptr}, &ein, &tensor, 1, &aus, 1);
  benchmark::DoNotOptimize(ergebnis[0].GetTensorData<float>());
}

// Decoding at breite × hoehe with one bare run of `sitzung` per frame on the tensor that
// `vorbereiten(frame, eingabe)` fills while the clock is stopped. Adds the timed seconds to `zeit`
// and the untimed ones to `ungezaehlt`.
template <class V>
void decodieren_und_laufen(std::uint32_t breite, std::uint32_t hoehe, Ort::Session& sitzung, V&& vorbereiten,
                           double& zeit, double& ungezaehlt) {
  std::vector<float> eingabe;
  auto t = Uhr::now();
  decodieren(breite, hoehe, [&](const std::vector<std::uint8_t>& bild) {
    zeit += bench::sekunden_seit(t);
    ungezaehlt += bench::stoppen([&] { vorbereiten(bild, eingabe); });
    t = Uhr::now();
    laufen_lassen(sitzung, eingabe);
  });
  zeit += bench::sekunden_seit(t);
}

// The floor: both decodes with the bare runs of both networks.
double bar(const Feinplan& p, Ort::Session& klein, Ort::Session& gross) {
  double arbeit = 0, fein = 0, ungezaehlt = 0;
  decodieren_und_laufen(
      p.masse.breite, p.masse.hoehe, klein,
      [&](const std::vector<std::uint8_t>& bild, std::vector<float>& eingabe) {
        personen::ebenen_aus(bild, p.masse.breite, p.masse.hoehe, eingabe);
      },
      arbeit, ungezaehlt);
  std::size_t k = 0;
  const auto& a = p.ausschnitt;
  decodieren_und_laufen(
      p.fein.breite, p.fein.hoehe, gross,
      [&](const std::vector<std::uint8_t>& bild, std::vector<float>& eingabe) {
        const auto& l = a.lagen[std::min(k++, a.lagen.size() - 1)];
        const auto crop = maske::ausschneiden(bild, p.fein.breite, 3, l.x, l.y, a.breite, a.hoehe);
        personen::ebenen_aus(crop, std::uint32_t(a.breite), std::uint32_t(a.hoehe), eingabe);
      },
      fein, ungezaehlt);
  std::fprintf(stderr,
               "[bench] bar: Arbeitsgröße + kleines Netz %.3f s, fein + großes Netz %.3f s; Tensoren vorbereiten "
               "(nicht gezählt) %.3f s\n",
               arbeit, fein, ungezaehlt);
  return arbeit + fein;
}

double stufe(personen::Personen& gross, vesk::personen::PersonenSperre& klein) {
  const auto a = clip_auftrag();
  const auto dateien = auftrag::dateien(ORDNER, "bench", auftrag::schluessel(a, QUELLE, auftrag::MaskeStufe::schnell));
  const double s = bench::stoppen([&] {
    maske::rechnen(a, QUELLE, auftrag::MaskeStufe::schnell, gross, klein, nullptr, dateien,
                   [](double, const std::string&) {});
  });
  std::error_code egal;
  fs::remove(dateien.maske, egal);
  fs::remove(dateien.roh, egal);
  fs::remove(dateien.zweifel, egal);
  return s;
}

Ort::Session sitzung(const fs::path& modell) {
  Ort::SessionOptions optionen;  // the network layer's options: CPU provider, defaults, no idle spinning
  vesk::rechengrund::ohne_warteschleife(optionen);
  return Ort::Session(vesk::rechengrund::UMGEBUNG.holen(), modell.c_str(), optionen);
}

void BM_MaskeSchnellGegenBar(benchmark::State& state) {
  personen::Personen gross(personen::netz_oeffnen(MODELLE / "birefnet-schwer.mlmodelc"));
  const fs::path klein_ordner = ORDNER / "klein.mlmodelc";
  fs::create_directories(klein_ordner);
  fs::copy_file(MODELLE / "personen.onnx", klein_ordner / "model.onnx", fs::copy_options::overwrite_existing);
  auto& klein = vesk::personen::personen_oeffnen(klein_ordner);
  Ort::Session bar_klein = sitzung(klein_ordner / "model.onnx");
  Ort::Session bar_gross = sitzung(MODELLE / "birefnet-schwer.mlmodelc" / "model.onnx");
  const Feinplan plan = feinplan(klein);
  const std::size_t bilder = std::size_t(SEKUNDEN * 30);
  const bench::Seite a{"Maske",
                       "maske::rechnen, Stufe schnell, " + std::to_string(bilder) +
                           " Bilder 1920x1080: Decodieren, Bilderspeicher, Paarsuche mit dem kleinen Netz, "
                           "Ausschnitt, feine Ausschnitte, großes Netz je Bild, Masken schreiben",
                       [&] { return stufe(gross, klein); }};
  const bench::Seite b{"bar",
                       "Decodieren in Arbeitsgröße Bild für Bild + je Bild ein blanker Lauf des kleinen Netzes, dann "
                       "Decodieren in feiner Größe + je feinem Ausschnitt ein blanker Lauf des großen Netzes (gleiche "
                       "Sitzungsoptionen); die Tensoren bereitet die Messung bei angehaltener Uhr",
                       [&] { return bar(plan, bar_klein, bar_gross); }};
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
