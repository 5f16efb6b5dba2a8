// Resizing 8-bit pictures with the triangle (bilinear) filter, one axis after the other
// (horizontal first, the intermediate rounded to 8 bits). On an axis that shrinks, the filter's
// support widens by the scale factor, so every source pixel counts (no aliasing); on one that
// grows it is plain linear interpolation. Pixel centres sit at +0.5; the edges are not extended:
// weights falling outside the picture are dropped and the rest renormalised. Weights are fixed
// point with 22 fractional bits, rounded half up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vesk {

// `pixel` holds `breite` × `hoehe` pixels of `kanaele` interleaved bytes, row by row. Empty when
// the target is empty; an empty source gives a zero-filled target.
std::vector<std::uint8_t> dreieck_skalieren(std::span<const std::uint8_t> pixel, std::size_t breite,
                                            std::size_t hoehe, std::size_t kanaele, std::size_t ziel_breite,
                                            std::size_t ziel_hoehe);

}  // namespace vesk
