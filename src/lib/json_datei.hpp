// Helpers for the compact analysis files (person boxes, faces): strict parsing that refuses a
// repeated key, 32-bit float values written in their shortest decimal form, and writing through a
// temporary sibling. Any thread; no state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vesk::json_datei {

// The parsed value; none when the text is not JSON, an object repeats a key, or the text breaks
// the depth and size limits of stored documents.
std::optional<nlohmann::json> streng_parsen(std::string_view text);

// The whole file as text; none when it cannot be read.
std::optional<std::string> text_lesen(const std::filesystem::path& pfad);

// The double whose shortest text is the shortest text that reads back as `wert` in 32 bits
// (0.1234f → 0.1234), so a JSON writer prints the float's own short form.
double kurz(float wert);

// A JSON integer that fits a u32, else none.
std::optional<std::uint32_t> als_u32(const nlohmann::json& j);

// The object's key as a u32 or as a string; none when it is missing or of another kind.
std::optional<std::uint32_t> feld_u32(const nlohmann::json& j, const char* schluessel);
std::optional<std::string> feld_text(const nlohmann::json& j, const char* schluessel);

// Writes `daten` to `ziel` with the extension "json" replaced by "json.teil", then renames it
// over `ziel`. Throws "{schreiben}: …" or "{ablegen}: …" with the system's text.
void ablegen(const std::filesystem::path& ziel, std::string_view daten, std::string_view schreiben,
             std::string_view ablegen);

}  // namespace vesk::json_datei
