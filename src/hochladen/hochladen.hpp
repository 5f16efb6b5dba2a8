// Upload of a rendered clip and its poster to a pre-signed address (HTTP PUT with
// `hochladen-fortschritt` events), the size of a file, and the poster frame of a clip (ffmpeg).
//
// Called from async command tasks; ffmpeg runs on the blocking pool. Only files inside the
// `clips` folder are uploaded or read for a poster. The upload address is never logged: it
// carries its signature.
#pragma once

#include <cstdint>
#include <string>

#include "lib/app.hpp"

namespace vesk::hochladen {

// Progress every 2,097,152 bytes read, when the whole file has been read, and after the answer.
inline constexpr std::uint64_t kFortschrittSchritt = 2 * 1024 * 1024;

std::uint64_t datei_groesse(const App& app, const std::string& pfad);

// Returns the bytes sent (the file's size when the upload started).
std::uint64_t datei_hochladen(const App& app, const std::string& pfad, const std::string& adresse,
                              const std::string& content_type, const std::string& schluessel);

// The poster's path: the clip's path without its trailing ".mp4" endings, plus ".jpg".
std::string poster_pfad(const std::string& clip_pfad);
// The seek time: max(dauer × 0.1, 0); a duration that is not finite counts as 0.
double poster_zeit(double dauer_s);

// Writes the poster next to the clip and returns its path.
std::string poster_erzeugen(const App& app, const std::string& clip_pfad, double dauer_s);

}  // namespace vesk::hochladen
