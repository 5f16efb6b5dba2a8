/*
 * Locates a block's frames within a track and shrinks a full plane to a quarter of its width and
 * height, each small pixel averaging up to 4 × 4 source pixels.
 */
#include <algorithm>

#include "spur_quelle/block.hpp"

namespace vesk::spur_quelle {

BlockLage block_lage(const QuellSteckbrief& profil, std::uint32_t block) {
  BlockLage lage;
  lage.erstes = std::uint64_t(block) * profil.block_bilder;
  // With 40 frames per block and 100 in total, block 2 starts at 80 and gets the remaining 20.
  if (lage.erstes < profil.bilder)
    lage.n = static_cast<std::uint32_t>(std::min<std::uint64_t>(profil.block_bilder, profil.bilder - lage.erstes));
  return lage;
}

std::vector<std::uint8_t> klein_bild(std::span<const std::uint8_t> karte, std::uint32_t breite, std::uint32_t hoehe) {
  const std::uint32_t kb = (breite + 3) / 4;
  const std::uint32_t kh = (hoehe + 3) / 4;
  std::vector<std::uint8_t> aus(std::size_t(kb) * kh);
  for (std::uint32_t y = 0; y < kh; ++y) {
    const std::uint32_t y1 = std::min(4 * y + 4, hoehe);
    for (std::uint32_t x = 0; x < kb; ++x) {
      const std::uint32_t x1 = std::min(4 * x + 4, breite);
      std::uint32_t summe = 0;
      for (std::uint32_t r = 4 * y; r < y1; ++r) {
        const std::uint8_t* zeile = karte.data() + std::size_t(r) * breite;
        for (std::uint32_t c = 4 * x; c < x1; ++c) summe += zeile[c];
      }
      const std::uint32_t anzahl = (y1 - 4 * y) * (x1 - 4 * x);
      // Edge cells divide by the pixels they really cover, and adding half the count rounds to
      // nearest: 10 over 4 pixels gives (10 + 2) / 4 = 3.
      aus[std::size_t(y) * kb + x] = static_cast<std::uint8_t>((summe + anzahl / 2) / anzahl);
    }
  }
  return aus;
}

}  // namespace vesk::spur_quelle
