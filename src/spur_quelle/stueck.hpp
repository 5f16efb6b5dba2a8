// Ranges of a source in seconds (`Stueck`), their check, and the mapping of clip frames onto the
// frames of a 15 fps focus track (`spur_abschnitte`). Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/lesen.hpp"

namespace vesk::spur_quelle {

inline constexpr double SPUR_FPS = 15.0;
inline constexpr std::uint32_t OHNE_GRENZE = 4294967295u;
// The latest source time a piece may reach, as for a render: 24 hours.
inline constexpr double HOECHSTE_SEKUNDE = 24.0 * 3600.0;

struct Stueck {
  double von = 0;  // seconds in the source
  double bis = 0;
};

// Nothing when valid, else the German text of the first fault ("Kein Stück gewählt",
// "Stück {n}: Ende muss hinter dem Anfang liegen"). Order and overlap are not checked here.
std::optional<std::string> stuecke_pruefen(const std::vector<Stueck>& stuecke);

// A source range played at `tempo` (1, or < 1 for a slowed piece).
struct TempoStueck {
  double von = 0;
  double bis = 0;
  double tempo = 1.0;
};

// One section of a clip's focus track: clip frame k reads track frame `quell_start` + k·`quell_schritt`.
struct SpurAbschnitt {
  double quell_start = 0;         // track frames (15 fps)
  double quell_schritt = 1.0;     // track frames per clip frame
  std::uint32_t clip_bilder = 0;  // clip frames
};

// `spur_bilder` is the frame count of the source track (OHNE_GRENZE: no limit).
std::vector<SpurAbschnitt> spur_abschnitte(const std::vector<TempoStueck>& stuecke, std::uint32_t spur_bilder);

}  // namespace vesk::spur_quelle

namespace vesk::lesen {

template <>
struct Leser<spur_quelle::Stueck> {
  static spur_quelle::Stueck lesen(const json& j);
};

}  // namespace vesk::lesen
