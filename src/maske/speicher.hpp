// The lossless intermediate files of a mask computation, as ffmpeg processes:
//
// - frame store "<mark>.maske-roh-<h>.mkv" and fine crop store "<mark>.maske-fein-<h>.mkv":
//   Matroska, FFV1 level 3 with 4 slices, pixel format bgr0; written from raw rgb24 frames
//   (`roh_schreiber`), read back as exactly the same rgb24 bytes (`roh_leser`);
// - mask video "<mark>.maske-<h>.mkv": Matroska, FFV1 level 3, gray (one byte per pixel), one
//   mask per output frame at the working size (`masken_schreiber`).
//
// The background plate reads the frame store and the mask video after the mask job; the clip
// render reads the mask video. Files are written under "<name>.teil.mkv" and renamed when their
// writer has finished, so a reader never sees half a file under the final name.
// The writers take width × height × 3 (or × 1) bytes per frame on standard input; standard
// output is discarded, standard error is a pipe for `warten`. Any thread; one owner per process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/kindlauf.hpp"

namespace vesk::maske {

using Groesse = std::pair<std::uint32_t, std::uint32_t>;  // (width, height)

std::vector<std::string> roh_schreiber_args(std::uint32_t breite, std::uint32_t hoehe,
                                            const std::filesystem::path& pfad, double fps);
std::vector<std::string> masken_schreiber_args(std::uint32_t breite, std::uint32_t hoehe,
                                               const std::filesystem::path& pfad, double fps);
std::vector<std::string> roh_leser_args(const std::filesystem::path& pfad, std::uint64_t erstes,
                                        std::uint64_t anzahl, std::optional<Groesse> groesse, double fps);

// The children below run with their standard error drained all along (`kindprozess::Lauf`).
// "ffmpeg (Bilderspeicher) starten: …"
kindprozess::Lauf roh_schreiber(const std::filesystem::path& ffmpeg, std::uint32_t breite, std::uint32_t hoehe,
                                const std::filesystem::path& pfad, double fps);
// "ffmpeg (Masken schreiben) starten: …"
kindprozess::Lauf masken_schreiber(const std::filesystem::path& ffmpeg, std::uint32_t breite, std::uint32_t hoehe,
                                   const std::filesystem::path& pfad, double fps);
// "ffmpeg (Bilderspeicher lesen) starten: …". Standard input is the null device.
kindprozess::Lauf roh_leser(const std::filesystem::path& ffmpeg, const std::filesystem::path& pfad,
                            std::uint64_t erstes, std::uint64_t anzahl, std::optional<Groesse> groesse, double fps);

// The path with its extension replaced ("a.maske-1.mkv" + "teil.mkv" → "a.maske-1.teil.mkv").
std::filesystem::path mit_endung(const std::filesystem::path& pfad, const std::string& endung);

}  // namespace vesk::maske
