// Measuring beats of a file range: decoding with ffmpeg to 22,050 Hz mono floats, tracked by the
// one beat engine of the process (`MESSER`, created on first need while ffmpeg already decodes,
// analyses serialised by its lock) as the samples arrive, and the conversion of its times into
// seconds of the file. Blocking; runs on the blocking pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tamrola {
class Tamrola;
}

namespace vesk::takt {

inline constexpr const char* ENGINE = "tamrola/final0 (tamrola-rs 1.1, lokal)";
inline constexpr std::uint32_t RATE = 22050;

struct Bereich {
  double start_sec = 0;
  double end_sec = 0;
  bool operator==(const Bereich&) const = default;
};

struct TaktMessung {
  std::vector<double> beats;
  std::vector<double> downbeats;
  Bereich measured_range;
  std::uint64_t dauer_ms = 0;
  std::string engine;
  bool operator==(const TaktMessung&) const = default;
};

void to_json(nlohmann::ordered_json& j, const Bereich& b);
void to_json(nlohmann::ordered_json& j, const TaktMessung& m);
// Throws nlohmann's exceptions when a key is missing or has the wrong type.
TaktMessung messung_aus(const nlohmann::json& j);

// Every complete group of 4 bytes is one little-endian f32; a trailing partial group is dropped.
std::vector<float> pcm_lesen(std::string_view bytes);

// Seconds rounded to milliseconds, halves away from zero.
double auf_ms(double sekunden);

// Both models, opened and checked: throws "Takt-Modell öffnen: <cause>".
std::unique_ptr<tamrola::Tamrola> engine_oeffnen(const std::filesystem::path& mel, const std::filesystem::path& takt);

TaktMessung messen(const std::filesystem::path& mel_modell, const std::filesystem::path& takt_modell,
                   const std::string& pfad, double start, double end);

// For tests: put an engine in place of the process's one (nullptr empties it) and clear its
// lock's failed state.
void messer_setzen(std::unique_ptr<tamrola::Tamrola> engine);

}  // namespace vesk::takt
