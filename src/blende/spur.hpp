// The focus track of one clip straight from its source range: one focus map (karte.hpp) per frame
// at 15 frames per second, written as the headerless plane file "clips/<mark_id>.spur.y" next to
// the profile "clips/<mark_id>.spur.json" that lets a repeated request reuse the track. Progress
// goes out as "blende-fortschritt" {mark_id, phase ("modell", "bilder", "cache"), bild, gesamt}.
//
// `blende_spur` runs on an async task; the computation runs on the blocking pool and holds the
// depth model's lock, then the person network's lock, for its whole run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "blende/karte.hpp"
#include "blende/modell.hpp"
#include "blende/personen.hpp"
#include "lib/app.hpp"
#include "lib/lesen.hpp"

namespace vesk::blende {

inline constexpr std::uint32_t SPUR_FPS = 15;
inline constexpr double SPUR_HOECHSTE_ZEIT = 24.0 * 3600.0;  // seconds: no clip range reaches beyond a day
inline constexpr std::string_view SPUR_ABLEITUNG = "tiefe+personen@birefnet-lite-1024+glatt+objektiv+abstand";

struct SpurAuftrag {
  std::string mark_id;
  std::string quelle_pfad;
  double start = 0;  // seconds in the source
  double end = 0;
  std::uint32_t breite = 0;  // the source's frame size
  std::uint32_t hoehe = 0;
  std::optional<float> band;  // none: 0.18
};

struct Spur {
  std::string mark_id;
  std::string pfad;
  std::uint32_t breite = 0;  // size of one plane
  std::uint32_t hoehe = 0;
  std::uint32_t fps = SPUR_FPS;
  std::uint32_t bilder = 0;
  std::string beschleuniger;
  double sekunden = 0;  // 0 when reused
  std::uint32_t personen_bilder = 0;
  std::vector<Zweifel> zweifel;
};
void to_json(nlohmann::ordered_json& j, const Spur& s);

struct SpurFortschritt {
  std::string mark_id;
  std::string phase;
  std::uint32_t bild = 0;
  std::uint32_t gesamt = 0;
};
void to_json(nlohmann::ordered_json& j, const SpurFortschritt& f);

// The profile: what the track was made from.
struct SpurSteckbrief {
  std::string quelle_pfad;
  double start = 0;
  double end = 0;
  std::uint32_t breite = 0;
  std::uint32_t hoehe = 0;
  std::uint32_t fps = SPUR_FPS;
  float band = STANDARD_BAND;
  std::uint32_t bilder = 0;
  std::string ableitung;
  std::uint32_t personen_bilder = 0;
  std::vector<Zweifel> zweifel;
};
void to_json(nlohmann::ordered_json& j, const SpurSteckbrief& s);

// The profile at `pfad`; none when it cannot be read or parsed.
std::optional<SpurSteckbrief> steckbrief_lesen(const std::filesystem::path& pfad);

// Whether the track at `spur_pfad` was made from this request: the profile's source, range,
// band, plane size, rate and derivation match and the file holds exactly its planes.
bool spur_wiederverwendbar(const SpurSteckbrief& steckbrief, const std::filesystem::path& spur_pfad,
                           const SpurAuftrag& auftrag, float band, std::uint32_t w, std::uint32_t h);

struct SpurErgebnis {
  std::vector<Zweifel> zweifel;
  std::string beschleuniger;
  std::uint32_t bilder = 0;
  std::uint32_t personen_bilder = 0;
};

using SpurMeldung = std::function<void(std::string_view phase, std::uint32_t bild, std::uint32_t gesamt)>;

struct SpurRechnung {
  std::string quelle_pfad;
  double start = 0;
  double dauer = 0;
  std::uint32_t quelle_breite = 0;
  std::uint32_t quelle_hoehe = 0;
  std::uint32_t breite = 0;  // plane size (the depth model's input size)
  std::uint32_t hoehe = 0;
  float band = STANDARD_BAND;
  std::filesystem::path spur_pfad;
  std::uint32_t gesamt = 0;  // frames expected, for the progress events
};

// Decodes the range once at the plane size and 15 fps and writes one focus map per frame.
// Errors: the reader's start text, the system's text (track file, wait), "Bild lesen: …",
// "Modell gesperrt", "Personen-Modell gesperrt", the models' texts, "ffmpeg (Bilder): …".
SpurErgebnis spur_rechnen(const SpurRechnung& r, ModellSperre& tiefe, PersonenSperre& personen,
                          const SpurMeldung& melden);

// The command: checks, ensures the models, reuses or computes the track.
Spur blende_spur(const App& app, const SpurAuftrag& auftrag);

}  // namespace vesk::blende

namespace vesk::lesen {

template <>
struct Leser<blende::SpurAuftrag> {
  static blende::SpurAuftrag lesen(const json& j);
};

template <>
struct Leser<blende::SpurSteckbrief> {
  static blende::SpurSteckbrief lesen(const json& j);
};

}  // namespace vesk::lesen
