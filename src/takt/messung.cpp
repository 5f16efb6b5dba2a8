#include "takt/messung.hpp"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>

#include <onnxruntime_cxx_api.h>

#include "fehler.hpp"
#include "lib/fehler.hpp"
#include "lib/protokoll.hpp"
#include "lib/text.hpp"
#include "lib/zahlen.hpp"
#include "rechengrund/sitzung.hpp"
#include "sidecar/sidecar.hpp"
#include "takt/tonstrom.hpp"
#include "tamrola.hpp"
#include "ton/kind.hpp"

namespace vesk::takt {

namespace {

// The engine with its lock. A C++ mutex cannot be poisoned; `gestoert` plays that part: it is set
// when an analysis ends with anything other than the engine's own error (the engine may then be
// half-way through a run), and every later measurement is refused.
struct Messer {
  std::mutex sperre;
  bool gestoert = false;
  std::unique_ptr<tamrola::Tamrola> engine;
};

std::mutex messer_fuellen;
std::shared_ptr<Messer> MESSER;

const rechengrund::ModellErwartung MEL_ERWARTUNG{{{"audio_pcm", {ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT}, 2}},
                                                 {{"mel_spectrogram", {ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT}, 3}}};
// The beat model's outputs have two accepted names each; the engine looks them up when it reads them.
const rechengrund::ModellErwartung TAKT_ERWARTUNG{{{"spectrogram", {ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT}, 3}}, {}};

// Through the program's one session opener: inputs and outputs checked at open time; one pool
// thread per core the process may use, idle ones blocking (ffmpeg decodes beside the tracking);
// the file parsed where it is mapped (the beat model is 80 MB in one file).
std::unique_ptr<tamrola::runtime::Model> modell_oeffnen(const std::filesystem::path& pfad,
                                                        const rechengrund::ModellErwartung& erwartung) {
  return tamrola::runtime::session_model(rechengrund::sitzung_oeffnen(
      pfad, "Takt-Modell", {.threads = 0, .abgebildet = true}, erwartung));
}

}  // namespace

std::unique_ptr<tamrola::Tamrola> engine_oeffnen(const std::filesystem::path& mel, const std::filesystem::path& takt) {
  try {
    auto mel_modell = modell_oeffnen(mel, MEL_ERWARTUNG);
    return std::make_unique<tamrola::Tamrola>(std::move(mel_modell), modell_oeffnen(takt, TAKT_ERWARTUNG));
  } catch (const Fehler&) {
    throw;
  } catch (const std::exception& e) {
    throw Fehler(std::string("Takt-Modell öffnen: ") + e.what());
  }
}

namespace {

std::shared_ptr<Messer> messer_holen(const std::filesystem::path& mel, const std::filesystem::path& takt) {
  {
    std::lock_guard lock(messer_fuellen);
    if (MESSER) return MESSER;
  }
  auto beginn = std::chrono::steady_clock::now();
  auto neu = std::make_shared<Messer>();
  neu->engine = engine_oeffnen(mel, takt);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - beginn);
  melden("[takt]", "Modell geöffnet in " + std::to_string(ms.count()) + " ms");
  std::lock_guard lock(messer_fuellen);
  if (!MESSER) MESSER = std::move(neu);
  return MESSER;
}

// Feeds the engine the samples while ffmpeg decodes them. `pruefen` gets the number of samples
// once the stream has ended and throws when there is nothing to track (its `Fehler` is not the
// engine's failure); then the engine finishes.
tamrola::BeatAnalysis analysieren(Messer& messer, Tonstrom& strom, const std::function<void(std::size_t)>& pruefen) {
  std::unique_lock lock(messer.sperre);
  if (messer.gestoert) throw Fehler("Takt-Modell gesperrt");
  try {
    tamrola::Analysis analyse = messer.engine->begin(RATE);
    std::size_t anzahl = 0;
    for (auto samples = strom.naechste(); !samples.empty(); samples = strom.naechste()) {
      anzahl += samples.size();
      analyse.push(samples);
    }
    pruefen(anzahl);
    return analyse.finish();
  } catch (const tamrola::Error& e) {
    throw Fehler(std::string("Taktmessung: ") + e.what());
  } catch (const Fehler&) {
    throw;
  } catch (...) {
    messer.gestoert = true;
    throw;
  }
}

// True when ffprobe finds no sound stream in the file.
bool ohne_ton(const std::string& pfad) {
  try {
    auto ffprobe = sidecar::sidecar_pfad("ffprobe");
    auto e = ton::kind_ausfuehren(ffprobe,
                                  {"-v", "error", "-select_streams", "a", "-show_entries", "stream=index", "-of",
                                   "csv=p=0", kindprozess::datei_adresse(pfad)},
                                  true);
    return e.code == 0 && text::trimmen(e.aus).empty();
  } catch (const std::exception&) {
    return false;
  }
}

const char* KEIN_TON = "In diesem Bereich ist kein Ton — ohne Ton lässt sich kein Takt messen.";

}  // namespace

void to_json(nlohmann::ordered_json& j, const Bereich& b) {
  j = nlohmann::ordered_json{{"start_sec", b.start_sec}, {"end_sec", b.end_sec}};
}

void to_json(nlohmann::ordered_json& j, const TaktMessung& m) {
  j = nlohmann::ordered_json::object();
  j["beats"] = m.beats;
  j["downbeats"] = m.downbeats;
  j["measured_range"] = m.measured_range;
  j["dauer_ms"] = m.dauer_ms;
  j["engine"] = m.engine;
}

TaktMessung messung_aus(const nlohmann::json& j) {
  TaktMessung m;
  m.beats = j.at("beats").get<std::vector<double>>();
  m.downbeats = j.at("downbeats").get<std::vector<double>>();
  const auto& b = j.at("measured_range");
  m.measured_range = {b.at("start_sec").get<double>(), b.at("end_sec").get<double>()};
  const auto& d = j.at("dauer_ms");
  if (!d.is_number_unsigned()) throw Fehler("dauer_ms");
  m.dauer_ms = d.get<std::uint64_t>();
  m.engine = j.at("engine").get<std::string>();
  return m;
}

std::vector<float> pcm_lesen(std::string_view bytes) {
  std::vector<float> samples(bytes.size() / 4);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    std::uint32_t roh;
    std::memcpy(&roh, bytes.data() + 4 * i, 4);
    if constexpr (std::endian::native == std::endian::big) roh = __builtin_bswap32(roh);
    samples[i] = std::bit_cast<float>(roh);
  }
  return samples;
}

double auf_ms(double sekunden) { return std::round(sekunden * 1000.0) / 1000.0; }

TaktMessung messen(const std::filesystem::path& mel_modell, const std::filesystem::path& takt_modell,
                   const std::string& pfad, double start, double end) {
  const double von = std::isnan(start) || start - 3.0 < 0.0 ? 0.0 : start - 3.0;
  const auto ffmpeg = sidecar::sidecar_pfad("ffmpeg");
  const auto beginn = std::chrono::steady_clock::now();
  std::vector<std::string> args{"-hide_banner", "-loglevel", "error", "-nostdin", "-ss", fest(von, 4), "-t",
                                fest((end + 3.0) - von, 4), "-i", kindprozess::datei_adresse(pfad), "-vn", "-ac", "1",
                                "-ar", "22050", "-f", "f32le", "pipe:1"};
  std::optional<Tonstrom> strom;
  try {
    strom.emplace(ffmpeg, args);
  } catch (const ton::StartFehler& f) {
    throw Fehler(std::string("ffmpeg starten: ") + f.what());
  }
  // The models open while ffmpeg decodes; the engine then tracks what is decoded while ffmpeg
  // decodes the rest.
  auto messer = messer_holen(mel_modell, takt_modell);
  double dauer = 0;
  auto analyse = analysieren(*messer, *strom, [&](std::size_t anzahl) {
    ton::KindErgebnis e;
    try {
      e = strom->ende();
    } catch (const ton::LeseFehler& f) {
      throw Fehler(std::string("ffmpeg lesen: ") + f.what());
    }
    if (e.code != 0) {
      // A file without any sound stream is the user's case of "no sound", not a decoder failure.
      if (ohne_ton(pfad)) throw Fehler(KEIN_TON);
      throw Fehler("ffmpeg (Ton lesen): " + text::werkzeug_ursache(e.err));
    }
    if (anzahl < RATE) throw Fehler(KEIN_TON);
    dauer = static_cast<double>(anzahl) / RATE;
  });

  TaktMessung m;
  for (float t : analyse.beats) m.beats.push_back(auf_ms(von + static_cast<double>(t)));
  for (float t : analyse.downbeats) m.downbeats.push_back(auf_ms(von + static_cast<double>(t)));
  m.measured_range = {auf_ms(von), auf_ms(von + dauer)};
  m.dauer_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - beginn).count());
  m.engine = ENGINE;
  return m;
}

void messer_setzen(std::unique_ptr<tamrola::Tamrola> engine) {
  std::lock_guard lock(messer_fuellen);
  if (!engine) {
    MESSER.reset();
    return;
  }
  MESSER = std::make_shared<Messer>();
  MESSER->engine = std::move(engine);
}

}  // namespace vesk::takt
