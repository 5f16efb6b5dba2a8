// The plate's foundations per frame: grey frame, hole mask (persons plus a margin), disc
// dilation, corner features outside the hole with 256-bit binary descriptors, mutual nearest-
// neighbour matching by Hamming distance, and the homography from one frame to the next by RANSAC
// with a least-squares refit. Everything works at the plate's working size w × h.
//
// Deterministic: the descriptor's test pairs and the RANSAC draws come from fixed-seed xorshift64
// generators, so the same frames give the same homographies. Pure functions; the test-pair table
// is built once per process (thread-safe first use). Any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "saal/projektion.hpp"

namespace vesk::saal {

// One byte per pixel, row-major; binary masks hold 1 = set, 0 = clear (readers test bit 0).
using Ebene = std::vector<std::uint8_t>;

struct Ecke {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  float wert = 0;  // corner score
};

struct Deskriptor {
  std::array<std::uint64_t, 4> bits{};  // 256 test results, test i in word i / 64, bit i % 64
  Ecke ecke;
};

// The features of one frame, in the order the corners were taken.
using Merkmale = std::vector<Deskriptor>;

// Two points of the 31 × 31 descriptor patch (0…30 each; 15, 15 is the corner).
struct Testpaar {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const Testpaar&) const = default;
};

// A corner of the earlier frame and its match in the later one.
struct Punktpaar {
  Punkt a;
  Punkt b;
};

// Y = (77·R + 150·G + 29·B) >> 8 of an RGB frame of w·h·3 bytes.
Ebene grau_aus(std::span<const std::uint8_t> rgb);

// Pixels within radius r (dx² + dy² ≤ r²) of a set pixel, clipped to the image.
Ebene weiten(std::span<const std::uint8_t> maske, std::uint32_t w, std::uint32_t h, std::int64_t r);

// Person mask (0 background, above 8 person) → hole mask, dilated by max(round(6·w/540), 1).
Ebene loch_aus(std::span<const std::uint8_t> person, std::uint32_t w, std::uint32_t h);

// FAST-9 corners (threshold 18) at least 20 pixels from every edge and clear of the hole grown
// by max(round(8·w/540), 1), best first, at most one per 8 × 8 cell and 1500 in all, with their
// descriptors.
Merkmale merkmale(std::span<const std::uint8_t> grau, std::span<const std::uint8_t> loch, std::uint32_t w,
                  std::uint32_t h);

// The first `anzahl` test pairs of the fixed generator.
std::vector<Testpaar> testpaare(std::size_t anzahl);
// The process-wide table of the first 256.
const std::array<Testpaar, 256>& TESTPAARE();

// Hamming distance of two descriptors.
int abstand(const Deskriptor& a, const Deskriptor& b);

// Mutual nearest neighbours within distance 60, in the order of `a`.
std::vector<Punktpaar> treffer(const Merkmale& a, const Merkmale& b);

// The transform from the earlier to the later frame, or none (fewer than 25 pairs or inliers).
std::optional<Projektion> homographie(std::span<const Punktpaar> paare);

// The eight coefficients of the least-squares fit (h33 = 1) through the normal equations, or none
// when the system is singular. Exposed for tests.
std::optional<Matrix3> ausgleich(std::span<const Punktpaar> paare);

// The xorshift64 step shared by the fixed-seed generators.
inline std::uint64_t xorshift(std::uint64_t& zustand) {
  zustand ^= zustand << 13;
  zustand ^= zustand >> 7;
  zustand ^= zustand << 17;
  return zustand;
}

}  // namespace vesk::saal
