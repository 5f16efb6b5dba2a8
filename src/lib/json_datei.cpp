/*
 * Reads and writes stored JSON documents. Reading goes from file to text to a strictly checked
 * value, with an empty optional for failure at each step; writing goes from value to compact text
 * to a temporary file that replaces the target, and failures are thrown as Fehler.
 */
#include "lib/json_datei.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

#include "lib/datei.hpp"
#include "lib/fehler.hpp"
#include "lib/json_grenzen.hpp"
#include "lib/teildatei.hpp"

namespace vesk::json_datei {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::optional<json> streng_parsen(std::string_view text) {
  // Runs before the parser, so no value deeper than the limit is ever built.
  if (json_grenzen::text_pruefen(text, json_grenzen::kDokument)) return std::nullopt;
  // One key set per open object: a repeated key at any depth makes the file unreadable.
  std::vector<std::set<std::string>> offen;
  bool doppelt = false;
  json::parser_callback_t pruefen = [&](int, json::parse_event_t ereignis, json& wert) {
    switch (ereignis) {
      case json::parse_event_t::object_start:
        offen.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!offen.empty()) offen.pop_back();
        break;
      case json::parse_event_t::key:
        // A key already in the innermost set makes insert return false: {"a":1,"a":2} sets the
        // flag, {"a":{"a":1}} does not, because the inner object has its own set.
        if (!offen.empty() && !offen.back().insert(wert.get<std::string>()).second) doppelt = true;
        break;
      default:
        break;
    }
    return true;
  };
  json wert = json::parse(text.begin(), text.end(), pruefen, false);
  if (wert.is_discarded() || doppelt) return std::nullopt;
  return wert;
}

std::optional<std::string> text_lesen(const fs::path& pfad) {
  try {
    return datei::lesen(pfad, json_grenzen::kDokument);
  } catch (const Fehler&) {
    return std::nullopt;
  }
}

std::optional<json> datei_lesen(const fs::path& pfad) {
  const auto text = text_lesen(pfad);
  if (!text) return std::nullopt;
  return streng_parsen(*text);
}

double kurz(float wert) {
  if (!std::isfinite(wert)) return static_cast<double>(wert);
  char puffer[64];
  // This overload gives the fewest digits that read back as the same float. A plain cast of 0.1f
  // would print as 0.10000000149011612; going through the text 0.1 gives the double 0.1.
  const auto [ende, fehler] = std::to_chars(puffer, puffer + sizeof puffer, wert);
  if (fehler != std::errc()) return static_cast<double>(wert);
  double d = 0;
  std::from_chars(puffer, ende, d);
  return d;
}

std::optional<std::uint32_t> als_u32(const json& j) {
  if (j.is_number_unsigned()) {
    const auto v = j.get<std::uint64_t>();
    if (v <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(v);
    return std::nullopt;
  }
  // The parser stores non-negative integers as unsigned, so this branch serves negative values,
  // which give none, and signed values set in code. A float such as 1.0 is neither kind and gives
  // none too.
  if (j.is_number_integer()) {
    const auto v = j.get<std::int64_t>();
    if (v >= 0 && v <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(v);
  }
  return std::nullopt;
}

std::optional<std::uint32_t> feld_u32(const json& j, const char* schluessel) {
  auto it = j.find(schluessel);
  if (it == j.end()) return std::nullopt;
  return als_u32(*it);
}

std::optional<std::string> feld_text(const json& j, const char* schluessel) {
  auto it = j.find(schluessel);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void ablegen(const fs::path& ziel, std::string_view daten, std::string_view schreiben, std::string_view ablegen) {
  fs::path teil = ziel;
  // A target boxen.json is first written as boxen.json.teil in the same directory.
  teil.replace_extension("json.teil");
  ganz_ablegen(ziel, teil, daten, schreiben, ablegen);
}

void json_ablegen(const fs::path& ziel, const nlohmann::ordered_json& wert, std::string_view schreiben,
                  std::string_view ablegen_text, Utf8 utf8) {
  using Umgang = nlohmann::ordered_json::error_handler_t;
  std::string daten;
  try {
    // Indent -1 puts everything on one line; false keeps non-ASCII characters as UTF-8 instead of
    // escaping them.
    daten = wert.dump(-1, ' ', false, utf8 == Utf8::ersetzen ? Umgang::replace : Umgang::strict);
  } catch (const std::exception& e) {
    throw Fehler(e.what());
  }
  ablegen(ziel, daten, schreiben, ablegen_text);
}

}  // namespace vesk::json_datei
