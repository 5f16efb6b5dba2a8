// Crop windows of the sharpening: which part of each frame the network sees. From the person boxes
// of a source's framing file (`rahmen::RahmenDatei`, 15 boxes per second) a run of output frames
// gets one common window size and a per-frame window centre that follows the persons smoothly;
// a window wider or taller than the network's 768-pixel tile is covered by overlapping tiles.
//
// Pure functions on caller-owned data; any thread. Pixels of the working frame; times in seconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "rahmen/rahmen.hpp"

namespace vesk::nachschaerfen {

// The side of the network's square tile in pixels.
inline constexpr std::size_t KACHEL = 768;

// A crop window in pixels of the working frame: inside the frame; all windows of one run share
// `breite` and `hoehe` (multiples of 8, or the frame's own width or height where it limits them).
struct Kasten {
  std::size_t x = 0;
  std::size_t y = 0;
  std::size_t breite = 0;
  std::size_t hoehe = 0;
  bool operator==(const Kasten&) const = default;
};

// One window per output frame i of n (source time start + i / fps), or none when no frame has a
// person box within one second of the framing grid (`box_fps` boxes per second) or the frame has
// no area.
std::optional<std::vector<Kasten>> kaesten(const std::vector<std::optional<rahmen::Kasten>>& boxen, std::size_t n,
                                           std::size_t breite, std::size_t hoehe, double box_fps, double start_s,
                                           double fps);

// Gaussian smoothing with sigma in samples; ends repeat the first and last value. Fewer than two
// values or sigma below 0.5 come back unchanged.
std::vector<double> glaetten(const std::vector<double>& werte, double sigma);

// Starts of the tiles along one axis of a window `laenge` pixels long: one tile at 0 up to 768,
// else tiles overlapping by at least 64 pixels, the last ending exactly at `laenge`.
std::vector<std::size_t> kachel_anfaenge(std::size_t laenge);

// SipHash-1-3 (zero key) of the list: its length, then x, y, breite, hoehe of every window, each
// as a 64-bit little-endian number.
std::uint64_t kaesten_hash(const std::vector<Kasten>& liste);

}  // namespace vesk::nachschaerfen
