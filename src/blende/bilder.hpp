// The ffmpeg frame reader shared by the analyses: decodes a stretch of a video (or one frame),
// scales it, optionally thins it to a fixed rate, and writes raw RGB24 frames (width × height × 3
// bytes each, rows from the top, no header) to a pipe the caller reads. Returns as soon as ffmpeg
// runs; reading the frames, checking for a short stream, reading the error pipe and waiting are
// the caller's (the returned `Kind` kills and reaps ffmpeg when dropped early). Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/kindprozess.hpp"

namespace vesk::blende {

struct BilderAuftrag {
  std::string pfad;
  double start_s = 0;
  std::optional<double> dauer_s;       // none: exactly one frame at the start
  std::uint32_t breite = 0;            // px of the frames written
  std::uint32_t hoehe = 0;
  std::optional<std::uint32_t> fps;    // none: the source's own rate
};

// The ffmpeg arguments of a frame read.
std::vector<std::string> bilder_args(const BilderAuftrag& auftrag);

// Starts the packaged ffmpeg; standard output and standard error are pipes. Throws `Fehler`
// (the lookup's text, or "ffmpeg starten: …").
kindprozess::Kind bilder_lesen(const BilderAuftrag& auftrag);

// Reads exactly `bytes` bytes from `fd` unless the stream ends first; returns the count read.
std::size_t voll_lesen(int fd, std::uint8_t* ziel, std::size_t bytes);

}  // namespace vesk::blende
