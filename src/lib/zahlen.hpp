// Number texts as the render command lines and messages need them. `fest(x, n)` is the fixed
// n-decimal text correctly rounded from the binary value; `kurz(x)` the shortest text that reads
// back exactly, without exponent and without ".0" for whole numbers (2 → "2", 0.125 → "0.125");
// `kurz_punkt(x)` the same with ".0" kept for whole numbers (the JSON form).
#pragma once

#include <string>

namespace vesk {

std::string fest(double wert, int stellen);
std::string kurz(double wert);
std::string kurz_punkt(double wert);

}  // namespace vesk
