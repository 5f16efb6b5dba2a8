// Mask quality of a render job or of one part: "schnell" or "genau". Plain value; any thread.
#pragma once

#include <cstddef>

#include "lib/lesen.hpp"

namespace vesk::maske {

enum class MaskeStufe { schnell = 0, genau = 1 };

inline const char* stufe_name(MaskeStufe stufe) { return stufe == MaskeStufe::schnell ? "schnell" : "genau"; }

}  // namespace vesk::maske

namespace vesk::lesen {

template <>
struct Leser<maske::MaskeStufe> {
  static maske::MaskeStufe lesen(const json& j) {
    return variante_lesen(j, {"schnell", "genau"}) == 0 ? maske::MaskeStufe::schnell : maske::MaskeStufe::genau;
  }
};

}  // namespace vesk::lesen
