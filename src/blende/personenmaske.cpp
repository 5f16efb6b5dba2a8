/*
 * Runs the person network at the size modell_masse gives for the source and returns its mask at
 * the size of the frame handed in. A frame of another size is first scaled for the network, and
 * maske_umlegen then lays the result back onto the frame.
 */
#include "blende/personenmaske.hpp"

#include <limits>

#include "blende/modelldateien.hpp"
#include "lib/fehler.hpp"

namespace vesk::blende {

std::vector<float> personen_maske(personen::Personen& personen, std::span<const std::uint8_t> rgb,
                                  std::uint32_t breite, std::uint32_t hoehe, std::uint32_t quelle_breite,
                                  std::uint32_t quelle_hoehe) {
  const auto [w, h] = modell_masse(quelle_breite, quelle_hoehe);
  if (breite == w && hoehe == h) return personen::bild_maske(*personen.netz, personen.eingabe, rgb, breite, hoehe);
  // Two 32-bit sides times 3 can need 66 bits, so the product is formed in 128 bits before it is
  // compared with what size_t can hold.
  const auto noetig = static_cast<unsigned __int128>(breite) * hoehe * 3;
  if (noetig > std::numeric_limits<std::size_t>::max() || rgb.size() < static_cast<std::size_t>(noetig)) {
    throw Fehler("Bildpuffer");
  }
  const auto klein = personen::rgb_skalieren(rgb, breite, hoehe, w, h);
  const auto m = personen::bild_maske(*personen.netz, personen.eingabe, klein, w, h);
  return maske_umlegen(m, w, h, breite, hoehe);
}

std::vector<float> maske_umlegen(const std::vector<float>& maske, std::uint32_t breite, std::uint32_t hoehe,
                                 std::uint32_t ziel_breite, std::uint32_t ziel_hoehe) {
  if (breite == ziel_breite && hoehe == ziel_hoehe) return maske;
  std::vector<float> aus(std::size_t(ziel_breite) * ziel_hoehe);
  for (std::uint64_t y = 0; y < ziel_hoehe; ++y) {
    // Rounds down, so sy stays below hoehe: 2 rows laid onto 5 are read as 0, 0, 0, 1, 1.
    const std::uint64_t sy = y * hoehe / ziel_hoehe;
    for (std::uint64_t x = 0; x < ziel_breite; ++x) {
      const std::uint64_t sx = x * breite / ziel_breite;
      aus[y * ziel_breite + x] = maske[sy * breite + sx];
    }
  }
  return aus;
}

}  // namespace vesk::blende
