// The colour description of a source and the ffmpeg argument lists of the enhancement stages'
// frame pipes. A stage decodes a range of the source (or an already processed part) into raw RGB24
// frames on a pipe, changes them, and encodes them into a lossless intermediate file that the
// render later uses in place of the source. Every YUV↔RGB conversion uses the source's own matrix
// and range, and the intermediate file carries the source's colour tags, so an enhanced part
// matches the untouched parts next to it.
//
// Raw pipe frames: RGB24, R, G, B per pixel, rows top to bottom, no padding, W·H·3 bytes, back to
// back. The builders are pure; `farbe_der_quelle` blocks on ffprobe (blocking pool only).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "auftrag/auftrag.hpp"

namespace vesk::zwischenbilder {

struct Farbe {
  std::string matrix = "bt709";  // "bt709", "bt601", "bt2020", "smpte240m", "fcc"
  std::string bereich = "tv";    // "pc" (full range) or "tv" (limited range)
  // Output options tagging an intermediate file; always ends with ("-color_range", bereich).
  std::vector<std::pair<std::string, std::string>> kennzeichen{{"-color_range", "tv"}};
};

// The description from ffprobe's JSON answer ("-show_streams" of the first video stream).
// Throws "Keine Videospur" when "streams" is missing, no array or empty.
Farbe farbe_aus_probe(const nlohmann::json& antwort);

// Probes the source with the packaged ffprobe. Throws the sidecar lookup's text, "ffprobe: …",
// the JSON reader's own text or "Keine Videospur". Blocking.
Farbe farbe_der_quelle(const std::string& quelle_pfad);

// `farbe_der_quelle` on the blocking pool for an owned copy of the path; the stages' colour job.
Farbe farbe_job(std::string quelle_pfad);

// Reads the range [von, bis] of the part from the source as N frames of W×H RGB24, at the source
// rate `fps` (0 or less: no half-frame offset, 30 fps), shrunk so neither side exceeds `kante`.
// The source is opened as a `file:` address, so no text of its path can name another protocol.
std::vector<std::string> lese_args(const auftrag::FolgeTeil& teil, const std::string& quelle_pfad, std::uint32_t kante,
                                   std::uint32_t breite, std::uint32_t hoehe, const Farbe& farbe, std::uint32_t bilder,
                                   double fps);

// Reads N frames of an intermediate file that already holds the part at the working size.
std::vector<std::string> lese_args_geschaerft(const std::string& pfad, const Farbe& farbe, std::uint32_t bilder);

// Writes raw W×H RGB24 frames from standard input at `rate` into `ziel` (FFV1, the source's tags).
std::vector<std::string> schreib_args(std::uint32_t breite, std::uint32_t hoehe, const Farbe& farbe,
                                      const std::filesystem::path& ziel, double rate);

}  // namespace vesk::zwischenbilder
