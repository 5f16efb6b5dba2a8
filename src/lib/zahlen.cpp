/*
 * Formats doubles through std::to_chars, so the decimal point does not depend on the locale;
 * infinities and NaN become words before the conversion.
 */
#include "lib/zahlen.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace vesk {

namespace {

std::string nicht_endlich(double wert) {
  if (std::isnan(wert)) return "NaN";
  return wert < 0 ? "-inf" : "inf";
}

}  // namespace

std::string fest(double wert, int stellen) {
  if (!std::isfinite(wert)) return nicht_endlich(wert);
  std::array<char, 400> puffer{};
  auto [ende, fehler] =
      std::to_chars(puffer.data(), puffer.data() + puffer.size(), wert, std::chars_format::fixed, stellen);
  // The largest double has 309 digits before the point, which leaves room for about 89 decimals; a
  // longer result makes to_chars fail and gives an empty text.
  if (fehler != std::errc{}) return {};
  return std::string(puffer.data(), ende);
}

std::string kurz(double wert) {
  if (!std::isfinite(wert)) return nicht_endlich(wert);
  // Catches negative zero as well, which would otherwise come out as "-0".
  if (wert == 0) return "0";
  std::array<char, 400> puffer{};
  auto [ende, fehler] =
      std::to_chars(puffer.data(), puffer.data() + puffer.size(), wert, std::chars_format::fixed);
  if (fehler != std::errc{}) return {};
  return std::string(puffer.data(), ende);
}

std::string kurz_punkt(double wert) {
  std::string text = kurz(wert);
  if (std::isfinite(wert) && text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace vesk
