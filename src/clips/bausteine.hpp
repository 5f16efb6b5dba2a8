// Text pieces shared by the filter-graph builders of this module (internal header).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "lib/zahlen.hpp"

namespace vesk::clips::baustein {

// Fit into a long edge of `kante` px, never enlarge, even size, square pixels.
inline std::string skalierung(std::uint32_t kante) {
  const std::string k = std::to_string(kante);
  return "scale=w='min(" + k + ",iw)':h='min(" + k +
         ",ih)':force_original_aspect_ratio=decrease,scale=w='trunc(iw/2)*2':h='trunc(ih/2)*2',setsar=1";
}

// Round half away from zero to four decimals (seek positions).
inline double auf_4(double wert) { return std::round(wert * 10000.0) / 10000.0; }

inline double halbes_bild(double fps) { return fps > 0 ? 0.5 / fps : 0.0; }
inline double arbeits_fps(double fps) { return fps > 0 ? fps : 30.0; }

inline std::uint32_t gerade(double wert) {
  if (!(wert > 0)) return 0;
  return static_cast<std::uint32_t>(wert) & ~1u;
}

// Whole number text of round(x) (halves away from zero), saturated so absurd inputs cannot overflow.
inline std::string ganz(double wert) {
  const double r = std::round(wert);
  if (!(r == r)) return "0";
  return std::to_string(static_cast<long long>(std::clamp(r, -9.0e18, 9.0e18)));
}

// Fade-in and fade-out of a sound of `x` seconds.
inline std::string blenden(double x) {
  return "afade=t=in:d=" + fest(std::min(x / 6, 0.4), 3) + ",afade=t=out:st=" +
         fest(std::max(x - std::min(x / 4, 0.8), 0.0), 3) + ":d=" + fest(std::min(x / 4, 0.8), 3);
}

}  // namespace vesk::clips::baustein
