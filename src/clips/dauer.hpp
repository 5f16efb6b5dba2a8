// The duration of a video file in seconds, asked of the packaged ffprobe. Blocks until ffprobe has
// exited (no time-out); call it from a blocking thread.
#pragma once


#include <filesystem>
#include <string>
#include <string_view>

namespace vesk::clips {

// Finite and > 0, else throws `Fehler` ("ffprobe: …", the JSON reader's text, or
// "Dauer der Quelle nicht lesbar").
double quelle_dauer(const std::string& pfad);
double quelle_dauer_mit(const std::filesystem::path& ffprobe, const std::string& pfad);

// The duration from ffprobe's "-show_streams -show_format" JSON: the container's, else (only when
// the container has none that parses) the first video stream's.
double dauer_aus_json(std::string_view ausgabe);

}  // namespace vesk::clips
