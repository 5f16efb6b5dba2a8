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

// A float written as Rust-style decimal text ("12.48", "-3", "1e3", "inf"); nothing for any other
// text, white space included.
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
