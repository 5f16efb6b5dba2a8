// UTF-8 text helpers shared by the modules that check or clean texts from the page: Unicode
// White_Space and control characters, trimming, and lossy conversion of paths (U+FFFD).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::text {

// Code points of `s`; an invalid byte becomes U+FFFD.
std::vector<char32_t> dekodieren(std::string_view s);
std::string kodieren(const std::vector<char32_t>& zeichen);

bool ist_leerraum(char32_t c);    // Unicode White_Space
bool ist_steuerzeichen(char32_t c);  // U+0000–U+001F, U+007F–U+009F

// Removes Unicode white space from both ends.
std::string trimmen(std::string_view s);

// A path as UTF-8 text, invalid sequences replaced by U+FFFD.
std::string pfad_text(const std::filesystem::path& pfad);
// `s` with invalid UTF-8 replaced by U+FFFD.
std::string gueltig(std::string_view s);

// The cause in a tool's standard error (ffmpeg, ffprobe): its last `zeilen` meaningful lines,
// joined by "; ", without the banner, the input and output listings and progress lines. Valid
// UTF-8. The trimmed text itself when no line is left.
std::string werkzeug_ursache(std::string_view fehlerausgabe, std::size_t zeilen = 3);

}  // namespace vesk::text
