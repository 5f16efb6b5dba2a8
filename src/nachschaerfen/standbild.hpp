// The sharpening's still preview (command `schaerfen_standbild`): one frame of a source at a time,
// before and after sharpening its person window at a strength, as two JPEG data URLs, with the
// window and the time the computation took. At most 1920 pixels on the long side.
//
// The command runs as an async task (framing and model download first), the picture work on the
// blocking pool; the network's lock is held only around the network run and the blend.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/app.hpp"
#include "zwischenbilder/farbe.hpp"

namespace vesk::nachschaerfen {

struct Standbild {
  std::string original;  // "data:image/jpeg;base64,…"
  std::string scharf;    // equal to `original` when no window was found
  std::uint32_t breite = 0;
  std::uint32_t hoehe = 0;
  std::optional<std::array<float, 4>> kasten;  // x0, y0, x1, y1 as fractions of the picture
  std::uint64_t millisekunden = 0;
};
void to_json(nlohmann::ordered_json& j, const Standbild& s);

// `zeit` below 0 counts as 0; NaN and infinity are refused ("Standbild: ungültige Zeit").
// `staerke` is clamped to 1…2. Errors pass on as their steps give them.
Standbild schaerfen_standbild(const App& app, const std::string& media_id, const std::string& quelle_pfad, double zeit,
                              double staerke);

// The frame at `zeit` as breite × hoehe RGB24 bytes, converted with the source's colour.
// "ffmpeg (Standbild): …", "Standbild lesen: <ffmpeg's error output>".
std::vector<std::uint8_t> standbild_lesen(const std::string& quelle_pfad, std::uint32_t breite, std::uint32_t hoehe,
                                          const zwischenbilder::Farbe& farbe, double zeit);

// RGB24 as a JPEG (quality 90) data URL; "Standbild-Puffer" when the bytes are too few.
std::string jpeg_url(std::span<const std::uint8_t> rgb, std::uint32_t breite, std::uint32_t hoehe);

}  // namespace vesk::nachschaerfen
