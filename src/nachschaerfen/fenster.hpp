// One crop window of an RGB24 frame through the sharpening network, and the feathered blend of
// the result back into the frame. Frames: row-major RGB24, breite × hoehe × 3 bytes; the window
// must lie inside the frame (`kaesten` guarantees it). Any thread; the caller holds the network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "nachschaerfen/kaesten.hpp"
#include "nachschaerfen/netz.hpp"

namespace vesk::nachschaerfen {

// Tiles of a window: columns of tiles along the width, rows along the height (`kachel_anfaenge`),
// numbered row by row.
std::size_t kachel_zahl(const Kasten& kasten);

// Tile `kachel` of the window as the network takes it (KACHEL_WERTE floats, byte / 255): a window
// narrower or lower than a tile repeats its last column and row.
void kachel_fuellen(std::span<const std::uint8_t> bild, std::size_t breite, const Kasten& kasten, std::size_t kachel,
                    std::span<float> ziel);

// The network's tiles of one window, summed with weights that fall off over the overlaps of
// neighbouring tiles; `summe_teilen` then turns `werte` into the window's planar floats.
struct Fenstersumme {
  Kasten kasten;
  std::vector<float> werte;     // three planes of kasten.hoehe × kasten.breite
  std::vector<float> gewichte;  // one plane
};
// Starts an empty sum for `kasten` (its buffers are kept for the next window).
void summe_anfangen(Fenstersumme& summe, const Kasten& kasten);
// Adds the network's output of tile `kachel`.
void kachel_addieren(Fenstersumme& summe, std::size_t kachel, std::span<const float> aus);
void summe_teilen(Fenstersumme& summe);

// The window through the network in overlapping 768×768 tiles (a smaller window is padded by
// repeating its last row and column; the padding never reaches the result). Planar floats, three
// planes of kasten.hoehe × kasten.breite on the network's scale. The network's errors pass through.
std::vector<float> kasten_schaerfen(Schaerfer& netz, std::span<const std::uint8_t> bild, std::size_t breite,
                                    const Kasten& kasten);

// Blends the sharpened window into the frame: full weight inside, a linear feather of
// max(min(breite, hoehe) · 32 / 1080, 1) pixels on every window side that does not lie on the
// frame's border; `staerke` scales the step from the pixel to the network's value (2 doubles it),
// clamped to 0…255.
void einmischen(std::span<std::uint8_t> bild, std::size_t breite, std::size_t hoehe, const Kasten& kasten,
                std::span<const float> scharf, double staerke);

}  // namespace vesk::nachschaerfen
