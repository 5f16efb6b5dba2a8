// Helpers for the compact analysis files (person boxes, faces, track profiles): strict parsing
// that refuses a repeated key, 32-bit float values written in their shortest decimal form, the
// shared head of the block files, and writing through a temporary sibling. Any thread; no state.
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

// The whole file as text (`datei::lesen` up to the document limit); none when it cannot be read.
std::optional<std::string> text_lesen(const std::filesystem::path& pfad);

// The whole file strictly parsed (`streng_parsen`); none when it cannot be read or parsed.
std::optional<nlohmann::json> datei_lesen(const std::filesystem::path& pfad);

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
// How a string that is not valid UTF-8 is written: refused, or with U+FFFD in place of each bad byte.
enum class Utf8 { streng, ersetzen };
// `wert` as compact text, stored as by `ablegen`; a value that cannot be written as text (only
// with `Utf8::streng`) throws the library's text.
void json_ablegen(const std::filesystem::path& ziel, const nlohmann::ordered_json& wert, std::string_view schreiben,
                  std::string_view ablegen, Utf8 utf8 = Utf8::streng);

// The head of a block file of a source (person boxes, faces), `D` being the file's record:
// version, media_id, quelle_pfad, fps, bilder, block_bilder and bloecke_fertig, in that order.
template <class D>
void kopf_schreiben(nlohmann::ordered_json& j, const D& d) {
  j["version"] = d.version;
  j["media_id"] = d.media_id;
  j["quelle_pfad"] = d.quelle_pfad;
  j["fps"] = d.fps;
  j["bilder"] = d.bilder;
  j["block_bilder"] = d.block_bilder;
  j["bloecke_fertig"] = d.bloecke_fertig;
}

// Reads the head into `d`: false when a field is missing or of another kind.
template <class D>
bool kopf_lesen(const nlohmann::json& j, D& d) {
  const auto version = feld_u32(j, "version");
  const auto media_id = feld_text(j, "media_id");
  const auto pfad = feld_text(j, "quelle_pfad");
  const auto fps = feld_u32(j, "fps");
  const auto bilder = feld_u32(j, "bilder");
  const auto block_bilder = feld_u32(j, "block_bilder");
  if (!version || !media_id || !pfad || !fps || !bilder || !block_bilder) return false;
  const auto fertig = j.find("bloecke_fertig");
  if (fertig == j.end() || !fertig->is_array()) return false;
  d.version = *version;
  d.media_id = *media_id;
  d.quelle_pfad = *pfad;
  d.fps = *fps;
  d.bilder = *bilder;
  d.block_bilder = *block_bilder;
  for (const auto& f : *fertig) {
    if (!f.is_boolean()) return false;
    d.bloecke_fertig.push_back(f.get<bool>());
  }
  return true;
}

}  // namespace vesk::json_datei
