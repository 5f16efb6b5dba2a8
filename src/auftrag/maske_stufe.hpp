// Mask quality of a render job or of one part: "schnell" or "genau". Plain value; any thread.
#pragma once

#include <cstddef>

#include "lib/lesen.hpp"

namespace vesk::auftrag {

enum class MaskeStufe { schnell = 0, genau = 1 };

inline const char* stufe_name(MaskeStufe stufe) { return stufe == MaskeStufe::schnell ? "schnell" : "genau"; }

}  // namespace vesk::auftrag

namespace vesk::lesen {

template <>
struct Leser<auftrag::MaskeStufe> {
  static auftrag::MaskeStufe lesen(const json& j) {
    return variante_lesen(j, {"schnell", "genau"}) == 0 ? auftrag::MaskeStufe::schnell : auftrag::MaskeStufe::genau;
  }
};

}  // namespace vesk::lesen
