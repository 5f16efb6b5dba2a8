/*
 * Measures how deeply JSON nests, in raw text before parsing or in a built value, and turns a
 * broken limit into the German cause. Both measurements stop once the limit is exceeded, so their
 * results are exact only up to it.
 */
#include "lib/json_grenzen.hpp"

#include <algorithm>

namespace vesk::json_grenzen {

std::size_t text_tiefe(std::string_view text, std::size_t grenze) {
  std::size_t tiefe = 0, hoechste = 0;
  bool in_text = false, maskiert = false;
  for (char c : text) {
    if (in_text) {
      // The character after a backslash is skipped, so an escaped quote does not end the string.
      if (maskiert) maskiert = false;
      else if (c == '\\') maskiert = true;
      else if (c == '"') in_text = false;
      continue;
    }
    if (c == '"') {
      in_text = true;
    } else if (c == '[' || c == '{') {
      hoechste = std::max(hoechste, ++tiefe);
      if (hoechste > grenze) return hoechste;
    } else if ((c == ']' || c == '}') && tiefe > 0) {
      --tiefe;
    }
  }
  return hoechste;
}

std::size_t wert_tiefe(const nlohmann::json& wert, std::size_t grenze) {
  if (!wert.is_structured()) return 0;
  if (grenze == 0) return 1;
  std::size_t innen = 0;
  for (const auto& kind : wert) {
    innen = std::max(innen, wert_tiefe(kind, grenze - 1));
    // Further children cannot change the result, which is already grenze + 1: with grenze 2,
    // [[[[]]]] gives 3.
    if (innen >= grenze) break;
  }
  return innen + 1;
}

std::string zu_tief() { return "zu tief verschachtelt (mehr als " + std::to_string(kTiefe) + " Ebenen)"; }

std::string zu_gross(std::size_t groesse) {
  return "zu groß (mehr als " + std::to_string(groesse / (1024 * 1024)) + " MiB)";
}

std::optional<std::string> text_pruefen(std::string_view text, std::size_t groesse) {
  if (text.size() > groesse) return zu_gross(groesse);
  if (text_tiefe(text) > kTiefe) return zu_tief();
  return std::nullopt;
}

std::optional<std::string> wert_pruefen(const nlohmann::json& wert) {
  if (wert_tiefe(wert) > kTiefe) return zu_tief();
  return std::nullopt;
}

}  // namespace vesk::json_grenzen
