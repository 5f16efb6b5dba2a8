/*
 * Checks the cut pieces of a job and lays tempo pieces out as sections of a track that runs at
 * SPUR_FPS. The layout walks the pieces in order and carries the clip length and the number of
 * frames emitted so far, so each section depends on those before it.
 */
#include "auftrag/stueck.hpp"

#include <algorithm>
#include <cmath>

namespace vesk::auftrag {

namespace {

// Equal ends count as an error too, since a piece must have a positive length.
bool bereich_fehler(double von, double bis) {
  return !std::isfinite(von) || !std::isfinite(bis) || von < 0 || !(bis > von);
}

// Saturating conversion to an unsigned 32-bit frame count (NaN and negatives give 0).
std::uint32_t als_u32(double wert) {
  // Written as a negation so that NaN, which fails every comparison, also ends here; casting it
  // would be undefined.
  if (!(wert > 0)) return 0;
  if (wert >= 4294967295.0) return OHNE_GRENZE;
  return static_cast<std::uint32_t>(wert);
}

double nicht_nan(double wert) { return std::isnan(wert) ? 0.0 : wert; }

}  // namespace

std::optional<std::string> stuecke_pruefen(const std::vector<Stueck>& stuecke) {
  if (stuecke.empty()) return "Kein Stück gewählt";
  for (std::size_t i = 0; i < stuecke.size(); ++i) {
    if (bereich_fehler(stuecke[i].von, stuecke[i].bis))
      return "Stück " + std::to_string(i + 1) + ": Ende muss hinter dem Anfang liegen";
  }
  return std::nullopt;
}

std::vector<SpurAbschnitt> spur_abschnitte(const std::vector<TempoStueck>& stuecke, std::uint32_t spur_bilder) {
  std::vector<SpurAbschnitt> abschnitte;
  double laenge = 0;
  std::uint32_t v = 0;  // clip frames emitted so far
  for (const auto& stueck : stuecke) {
    const double a = std::max(nicht_nan(stueck.von), 0.0);
    const double b = std::max(nicht_nan(stueck.bis), 0.0);
    if (b <= a) continue;
    // A tempo outside 0…1, or NaN, is laid out at normal speed.
    const double schritt = (stueck.tempo > 0 && stueck.tempo < 1) ? stueck.tempo : 1.0;
    laenge += (b - a) / schritt;
    // The end is rounded from the running total, not per piece, so rounding errors do not add up.
    // The small deduction absorbs float noise: 10.0000000001 frames give 10, not 11.
    const std::uint32_t ende = als_u32(std::ceil(SPUR_FPS * laenge - 0.000001));
    const std::uint32_t n = std::max(ende, v) - v;
    if (schritt < 1) {
      if (SPUR_FPS * a >= static_cast<double>(spur_bilder) || n == 0) continue;
      abschnitte.push_back({SPUR_FPS * a, schritt, n});
      v = std::max(ende, v);
    } else {
      const std::uint32_t f = als_u32(std::floor(SPUR_FPS * a));
      // Added in 64 bits so that a saturated `f` or `n` cannot wrap before the cap is applied.
      const std::uint64_t summe = static_cast<std::uint64_t>(f) + n;
      const std::uint32_t e = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(spur_bilder, std::min<std::uint64_t>(summe, OHNE_GRENZE)));
      if (e <= f) continue;
      abschnitte.push_back({static_cast<double>(f), 1.0, e - f});
      // Advances by the frames really emitted, which the track's end may have cut short.
      v += e - f;
    }
  }
  return abschnitte;
}

}  // namespace vesk::auftrag

namespace vesk::lesen {

auftrag::Stueck Leser<auftrag::Stueck>::lesen(const json& j) {
  return satz_lesen<auftrag::Stueck>(
      j, "Stueck", {feld("von", &auftrag::Stueck::von), feld("bis", &auftrag::Stueck::bis)});
}

}  // namespace vesk::lesen
