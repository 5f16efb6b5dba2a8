// The person mask of a frame as the depth track and the person boxes use it: the person network
// run at the depth model's working size of the source, then laid onto the frame's own size.
// Called under the person network's lock (personen/personen.hpp), on blocking-pool threads.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "personen/netz.hpp"

namespace vesk::blende {

// The frame's person mask at breite × hoehe for a source of quelle_breite × quelle_hoehe: computed
// at the depth model's working size of the source, resampled nearest-neighbour when the frame has
// another size. "Bildpuffer" when the frame is shorter than breite × hoehe × 3.
std::vector<float> personen_maske(personen::Personen& personen, std::span<const std::uint8_t> rgb,
                                  std::uint32_t breite, std::uint32_t hoehe, std::uint32_t quelle_breite,
                                  std::uint32_t quelle_hoehe);

// Nearest-neighbour resampling of a mask from breite × hoehe to ziel_breite × ziel_hoehe.
std::vector<float> maske_umlegen(const std::vector<float>& maske, std::uint32_t breite, std::uint32_t hoehe,
                                 std::uint32_t ziel_breite, std::uint32_t ziel_hoehe);

}  // namespace vesk::blende
