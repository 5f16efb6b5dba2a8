// Source probing: what a video file holds (rate, displayed size, duration, sound), asked of the
// packaged ffprobe afresh on every call. The parser is a pure function of ffprobe's JSON answer.
// Any thread; the probe blocks on the blocking pool.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "auftrag/quelle.hpp"
#include "lib/app.hpp"

namespace vesk::clips {

// A 64-bit float from its decimal text: one optional sign, then digits with an optional point and an
// optional exponent ("12.48", "-3", "+.5", "1e3", "2E-4"), or "inf", "infinity" or "nan" in any
// letter case. A value beyond the float range reads as infinity with its sign, one too small for
// the smallest step as 0. Nothing for any other text: white space, hexadecimal, "N/A", "".
std::optional<double> f64_text(std::string_view text);

// An ffprobe rate "num/den": num ÷ den when both parse and are > 0, else nothing.
std::optional<double> bruch(const std::optional<std::string>& text);

// `QuelleInfo` from ffprobe's "-show_streams -show_format" JSON. Throws `Fehler` with the JSON
// reader's text, or "Keine Videospur".
auftrag::QuelleInfo quelle_info_aus_json(std::string_view ausgabe);

// Probes `pfad` with the packaged ffprobe (read as a local file, never another protocol).
auftrag::QuelleInfo quelle_info(const App& app, const std::string& pfad);
auftrag::QuelleInfo quelle_info_mit(const std::filesystem::path& ffprobe, const std::string& pfad);

}  // namespace vesk::clips
