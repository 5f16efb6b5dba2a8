// The input normalisation that the depth and person models were trained with: per channel
// (byte / 255 − mean) / standard deviation, as one lookup table per channel (R, G, B).
#pragma once

#include <array>

namespace vesk::rechengrund {

using NormTabelle = std::array<std::array<float, 256>, 3>;

inline const NormTabelle& normierung() {
  static const NormTabelle tabelle = [] {
    NormTabelle t{};
    const float mittel[3] = {0.485f, 0.456f, 0.406f};
    const float abw[3] = {0.229f, 0.224f, 0.225f};
    for (int k = 0; k < 3; ++k)
      for (int b = 0; b < 256; ++b) t[k][b] = (static_cast<float>(b) / 255.0f - mittel[k]) / abw[k];
    return t;
  }();
  return tabelle;
}

}  // namespace vesk::rechengrund
