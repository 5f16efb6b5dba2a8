// Beat measurement as a user runs it, on a click-and-noise track at 123 BPM (a WAV file, 44.1 kHz
// stereo 16 bit, one minute and ten minutes):
// - vesk: `vesk-befehl takt_messen` on the file, a whole process: start, reading and resampling
//   the file with ffmpeg to 22,050 Hz mono, opening both beat models (the stand-ins of
//   tools/modelle in the data folder's `modelle/`; the beat stand-in has the real model's file
//   size of 80 MB but far less arithmetic) while ffmpeg decodes, tracking the samples as they
//   arrive, the JSON answer;
// - aubio: `aubio beat` (Debian's aubio-tools, a Python program) on the same file, a whole
//   process: interpreter start, reading the WAV, onset and tempo tracking, the beat times;
// - ffmpeg: the decoding step of vesk alone (the same ffmpeg arguments, output read to the end),
//   paired with vesk once more, to show how much of the vesk side it is.
// Each comparison runs in interleaved pairs, the side that goes first alternating (the shared
// pairing loop), VESK_RUNDEN pairs for the one-minute track (default 7) and half as many for ten
// minutes; the output gives medians, the median of the per-pair ratios, the load average, and
// the F-measure of each side against the known beats (±70 ms).
// Second line, as before: the engine alone in memory (`Tamrola::analyze_owned` on the ten-minute
// track at 22,050 Hz with both models already open, with the session options of the command):
// real-time factor and time inside the models.
//
// Run: build with -DVESK_BENCH=ON, then build/bin/bench_takt (models from build/testmodelle).
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <random>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>
#include <onnxruntime_cxx_api.h>

#include "gemeinsam.hpp"
#include "lib/kindprozess.hpp"
#include "rechengrund/sitzung.hpp"
#include "tamrola.hpp"

namespace {

namespace fs = std::filesystem;
using vesk::bench::Uhr;

constexpr std::uint32_t RATE_ENGINE = 22050;
constexpr std::uint32_t RATE_DATEI = 44100;
constexpr double BPM = 123.0;
constexpr double VERSATZ = 0.037;

const fs::path BIN = VESK_BIN;
const fs::path ORDNER = BIN.parent_path() / "bench-takt";

std::vector<float> spur(double sekunden, std::uint32_t rate) {
  std::vector<float> x(static_cast<std::size_t>(sekunden * rate));
  std::mt19937 zufall(7);
  std::normal_distribution<float> rauschen(0.0f, 0.01f);
  const double p = 60.0 / BPM;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = double(i) / rate;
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

std::vector<double> wahre_beats(double sekunden) {
  std::vector<double> b;
  for (double t = VERSATZ; t < sekunden; t += 60.0 / BPM) b.push_back(t);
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

// 16-bit PCM, the same signal on both channels.
void wav_schreiben(const fs::path& ziel, const std::vector<float>& x, std::uint32_t rate) {
  std::ofstream aus(ziel, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { aus.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { aus.write(reinterpret_cast<const char*>(&v), 2); };
  const auto bytes = static_cast<std::uint32_t>(x.size() * 4);
  aus.write("RIFF", 4);
  u32(36 + bytes);
  aus.write("WAVEfmt ", 8);
  u32(16), u16(1), u16(2), u32(rate), u32(rate * 4), u16(4), u16(16);
  aus.write("data", 4);
  u32(bytes);
  for (float v : x) {
    const auto s = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767)));
    u16(s), u16(s);
  }
}

// The data folder the command reads its models from, with the stand-ins in it; the model host
// points at a closed loopback port, so nothing is fetched.
void daten_einrichten() {
  const fs::path modelle = ORDNER / "daten" / "de.tarvelo.plenvik" / "modelle";
  fs::create_directories(modelle);
  for (const char* name : {"mel_spectrogram.onnx", "tamrola.onnx"})
    fs::copy_file(BIN.parent_path() / "testmodelle" / name, modelle / name, fs::copy_options::overwrite_existing);
  setenv("XDG_DATA_HOME", (ORDNER / "daten").c_str(), 1);
  setenv("VESK_MODELL_HOST", "https://127.0.0.1:9", 1);
  setenv("VESK_TAKT_AUSWEICH", "https://127.0.0.1:9", 1);
  setenv("VESK_MODELL_MINDEST", "10", 1);
}

// What one run of a side found besides its time.
struct Befund {
  std::vector<double> f;
  std::vector<double> modell_ms;  // "[takt] Modell geöffnet in N ms", vesk only
};

vesk::kindprozess::Ergebnis pruefen(const char* was, vesk::kindprozess::Ergebnis e) {
  if (e.code != 0) {
    std::fprintf(stderr, "%s gescheitert: %s%s\n", was, e.aus.c_str(), e.err.c_str());
    std::exit(1);
  }
  return e;
}

double vesk_lauf(const fs::path& wav, double sekunden, Befund& b) {
  const std::string auftrag = nlohmann::json{{"quellePfad", wav.string()}, {"start", 0}, {"end", sekunden}}.dump();
  vesk::kindprozess::Ergebnis e;
  const double s = vesk::bench::stoppen([&] { e = vesk::kindprozess::ausfuehren(BIN / "vesk-befehl", {"takt_messen", auftrag}); });
  pruefen("vesk-befehl takt_messen", e);
  const auto j = nlohmann::json::parse(e.aus, nullptr, false);
  if (j.is_discarded() || !j.contains("ok")) pruefen("vesk-befehl takt_messen", {1, e.aus, e.err});
  b.f.push_back(f_mass(j["ok"]["beats"].get<std::vector<double>>(), wahre_beats(sekunden)));
  std::smatch m;
  if (std::regex_search(e.err, m, std::regex(R"(Modell geöffnet in (\d+) ms)"))) b.modell_ms.push_back(std::stod(m[1]));
  return s;
}

double aubio_lauf(const fs::path& wav, double sekunden, Befund& b) {
  vesk::kindprozess::Ergebnis e;
  const double s = vesk::bench::stoppen([&] { e = vesk::kindprozess::ausfuehren("/usr/bin/aubio", {"beat", wav.string()}); });
  pruefen("aubio beat", e);
  std::vector<double> beats;
  std::istringstream ein(e.aus);
  for (double t; ein >> t;) beats.push_back(t);
  b.f.push_back(f_mass(beats, wahre_beats(sekunden)));
  return s;
}

// The decoding step of takt_messen on its own: the same ffmpeg arguments, the output read the same way.
double ffmpeg_lauf(const fs::path& wav, double sekunden) {
  vesk::kindprozess::Ergebnis e;
  const double s = vesk::bench::stoppen([&] {
    e = vesk::kindprozess::ausfuehren(BIN / "ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-ss", "0", "-t",
                                                     std::to_string(sekunden + 3.0), "-i", "file:" + wav.string(), "-vn",
                                                     "-ac", "1", "-ar", "22050", "-f", "f32le", "pipe:1"});
  });
  pruefen("ffmpeg", e);
  return s;
}

void ganze_befehle(double sekunden, int paare, bool mit_aubio) {
  const fs::path wav = ORDNER / ("klick-" + std::to_string(int(sekunden)) + "s.wav");
  wav_schreiben(wav, spur(sekunden, RATE_DATEI), RATE_DATEI);
  const std::string titel = "Takt " + std::to_string(int(sekunden)) + " s";
  Befund bv, ba, bv2;
  const vesk::bench::Seite vesk_seite{
      "vesk-befehl takt_messen",
      "ganzer Prozess: Start, ffmpeg dekodiert auf 22.050 Hz mono, beide Stand-in-Modelle öffnen, Tracking, JSON",
      [&] { return vesk_lauf(wav, sekunden, bv); }};
  std::printf("%.0f s WAV (%.1f MB, 44,1 kHz Stereo, 16 Bit), %d Paare, Median:\n", sekunden, fs::file_size(wav) / 1e6,
              paare);
  if (mit_aubio) {
    const auto p = vesk::bench::paarweise(
        titel, vesk_seite,
        {"aubio beat", "ganzer Prozess: Python-Start, WAV lesen, Onset- und Tempo-Tracking, Schlagzeiten",
         [&] { return aubio_lauf(wav, sekunden, ba); }},
        paare);
    std::printf("  vesk-befehl takt_messen %6.3f s (%4.0f× Echtzeit), davon Modelle öffnen %.0f ms, F-Maß %.2f\n",
                p.median_a, sekunden / p.median_a, vesk::bench::median(bv.modell_ms), vesk::bench::median(bv.f));
    std::printf("  aubio beat              %6.3f s (%4.0f× Echtzeit), F-Maß %.2f\n", p.median_b, sekunden / p.median_b,
                vesk::bench::median(ba.f));
    std::printf("  vesk / aubio: Median der Verhältnisse je Paar %.3f; Last %s … %s\n", p.median_verhaeltnis,
                p.last_anfang.c_str(), p.last_ende.c_str());
  }
  const vesk::bench::Seite vesk_nochmal{vesk_seite.name, vesk_seite.umfasst, [&] { return vesk_lauf(wav, sekunden, bv2); }};
  const auto d = vesk::bench::paarweise(
      titel + " Dekodieren", vesk_nochmal,
      {"ffmpeg", "nur der Dekodierschritt von takt_messen (dieselben Argumente, Ausgabe gelesen)",
       [&] { return ffmpeg_lauf(wav, sekunden); }},
      paare);
  std::printf("  davon Dekodieren (ffmpeg allein) %.3f s = %.0f %% von vesk-befehl (Median je Paar); Last %s … %s\n",
              d.median_b, 100.0 / d.median_verhaeltnis, d.last_anfang.c_str(), d.last_ende.c_str());
  fs::remove(wav);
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

// A model opened as the command opens it: a pool thread per core the process may use, idle ones
// blocking, the file mapped.
std::unique_ptr<tamrola::runtime::Model> sitzung(const fs::path& pfad) {
  cpu_set_t kerne;
  CPU_ZERO(&kerne);
  const int n = ::sched_getaffinity(0, sizeof kerne, &kerne) == 0 ? CPU_COUNT(&kerne) : 0;
  return tamrola::runtime::session_model(
      vesk::rechengrund::sitzung_oeffnen(pfad, "Takt-Modell", {.threads = n, .abgebildet = true}, {}));
}

void im_speicher(double sekunden, int runden) {
  const auto x = spur(sekunden, RATE_ENGINE);
  const fs::path modelle = BIN.parent_path() / "testmodelle";
  double modell_s = 0;
  auto mel = std::make_unique<Gestoppt>();
  mel->innen = sitzung(modelle / "mel_spectrogram.onnx");
  mel->sekunden = &modell_s;
  auto takt = std::make_unique<Gestoppt>();
  takt->innen = sitzung(modelle / "tamrola.onnx");
  takt->sekunden = &modell_s;
  tamrola::Tamrola engine(std::move(mel), std::move(takt));
  std::vector<double> gesamt, modelle_s;
  double f = 0;
  for (int r = 0; r < runden; ++r) {
    modell_s = 0;
    std::vector<float> kopie = x;  // the engine takes its buffer over; the copy is not part of the run
    const auto t0 = Uhr::now();
    auto a = engine.analyze_owned(std::move(kopie), RATE_ENGINE);
    gesamt.push_back(std::chrono::duration<double>(Uhr::now() - t0).count());
    modelle_s.push_back(modell_s);
    f = f_mass(std::vector<double>(a.beats.begin(), a.beats.end()), wahre_beats(sekunden));
  }
  std::printf("Nur die Engine im Speicher (Tamrola::analyze_owned, %.0f s bei 22.050 Hz, Modelle schon offen, ohne "
              "Dekodieren), %d Läufe, Median:\n  %.3f s (%.0f× Echtzeit), davon in den Modellen %.3f s, F-Maß %.2f\n",
              sekunden, runden, vesk::bench::median(gesamt), sekunden / vesk::bench::median(gesamt), vesk::bench::median(modelle_s), f);
}

}  // namespace

int main() {
  const char* r = std::getenv("VESK_RUNDEN");
  const int runden = r ? std::max(1, std::atoi(r)) : 7;
  fs::create_directories(ORDNER);
  daten_einrichten();
  const bool mit_aubio = fs::exists("/usr/bin/aubio");
  std::printf("Takt: vesk = vesk-befehl takt_messen als ganzer Prozess (Start, ffmpeg dekodiert auf 22.050 Hz mono, "
              "beide Stand-in-Modelle öffnen, Tracking, JSON); aubio = aubio beat als ganzer Prozess (Python-Start, "
              "WAV lesen, Tracking); dieselbe WAV-Datei (44,1 kHz Stereo, 16 Bit) für beide; in Paaren, abwechselnd "
              "die eine und die andere Seite zuerst.%s\n",
              mit_aubio ? "" : " aubio fehlt (aubio-tools), nur vesk.");
  ganze_befehle(60, runden, mit_aubio);
  ganze_befehle(600, std::max(1, runden / 2), mit_aubio);
  im_speicher(600, 3);
  fs::remove_all(ORDNER);  // the data folder holds an 80 MB model copy
  return 0;
}
