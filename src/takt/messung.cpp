#include "takt/messung.hpp"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <mutex>

#include "fehler.hpp"
#include "lib/fehler.hpp"
#include "lib/protokoll.hpp"
#include "lib/text.hpp"
#include "lib/zahlen.hpp"
#include "sidecar/sidecar.hpp"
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

std::shared_ptr<Messer> messer_holen(const std::filesystem::path& mel, const std::filesystem::path& takt) {
  {
    std::lock_guard lock(messer_fuellen);
    if (MESSER) return MESSER;
  }
  auto beginn = std::chrono::steady_clock::now();
  auto neu = std::make_shared<Messer>();
  try {
    tamrola::runtime::InterpreterRuntime laufzeit;
    neu->engine = std::make_unique<tamrola::Tamrola>(laufzeit, mel, takt);
  } catch (const std::exception& e) {
    throw Fehler(std::string("Takt-Modell öffnen: ") + e.what());
  }
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - beginn);
  melden("[takt]", "Modell geöffnet in " + std::to_string(ms.count()) + " ms");
  std::lock_guard lock(messer_fuellen);
  if (!MESSER) MESSER = std::move(neu);
  return MESSER;
}

tamrola::BeatAnalysis analysieren(Messer& messer, std::vector<float> samples) {
  std::unique_lock lock(messer.sperre);
  if (messer.gestoert) throw Fehler("Takt-Modell gesperrt");
  try {
    return messer.engine->analyze_owned(std::move(samples), RATE);
  } catch (const tamrola::Error& e) {
    throw Fehler(std::string("Taktmessung: ") + e.what());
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
  // The models open while ffmpeg decodes: neither needs the other, and opening them takes about
  // as long as decoding a short title.
  auto messer_bald = std::async(std::launch::async, [&] { return messer_holen(mel_modell, takt_modell); });
  std::vector<std::string> args{"-hide_banner", "-loglevel", "error", "-nostdin", "-ss", fest(von, 4), "-t",
                                fest((end + 3.0) - von, 4), "-i", kindprozess::datei_adresse(pfad), "-vn", "-ac", "1",
                                "-ar", "22050", "-f", "f32le", "pipe:1"};
  ton::KindErgebnis e;
  try {
    e = ton::kind_ausfuehren(ffmpeg, args, true);
  } catch (const ton::StartFehler& f) {
    throw Fehler(std::string("ffmpeg starten: ") + f.what());
  } catch (const ton::LeseFehler& f) {
    throw Fehler(std::string("ffmpeg lesen: ") + f.what());
  }
  if (e.code != 0) {
    // A file without any sound stream is the user's case of "no sound", not a decoder failure.
    if (ohne_ton(pfad)) throw Fehler(KEIN_TON);
    throw Fehler("ffmpeg (Ton lesen): " + text::werkzeug_ursache(e.err));
  }
  auto samples = pcm_lesen(e.aus);
  std::string().swap(e.aus);
  if (samples.size() < RATE) throw Fehler(KEIN_TON);
  const double dauer = static_cast<double>(samples.size()) / RATE;

  auto messer = messer_bald.get();
  auto analyse = analysieren(*messer, std::move(samples));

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
