/*
 * Turns JSON values into typed C++ values and throws a Fehlbild when one does not fit, with a text
 * that tells what was found and what was expected. The readers test the JSON type before they
 * fetch the value, so a mismatch is worded by falscher_typ and gefunden and not by the JSON
 * library.
 */
#include "lib/lesen.hpp"

#include <limits>

#include "lib/zahlen.hpp"

namespace vesk::lesen {

namespace {

std::string zitiert(const std::string& text) {
  std::string aus = "\"";
  for (char c : text) {
    // Only quotes and backslashes are escaped; a line break inside the text stays as it is.
    if (c == '"' || c == '\\') aus += '\\';
    aus += c;
  }
  return aus + "\"";
}

std::string namen_liste(std::initializer_list<std::string_view> namen) {
  std::string aus;
  std::size_t i = 0;
  for (auto name : namen) {
    // The last name is joined with "or" and the earlier ones with commas: three names read a, b or
    // c, two read a or b.
    if (i > 0) aus += (i + 1 == namen.size()) ? " or " : ", ";
    aus += "`" + std::string(name) + "`";
    ++i;
  }
  return aus;
}

}  // namespace

std::string gefunden(const json& wert) {
  switch (wert.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (wert.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer: return "integer `" + std::to_string(wert.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned: return "integer `" + std::to_string(wert.get<std::uint64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + kurz_punkt(wert.get<double>()) + "`";
    case json::value_t::string: return "string " + zitiert(wert.get<std::string>());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "bytes";
  }
}

void falscher_typ(const json& wert, std::string_view erwartet) {
  throw Fehlbild("invalid type: " + gefunden(wert) + ", expected " + std::string(erwartet));
}

double Leser<double>::lesen(const json& j) {
  // Integers pass as well: 5 is read as 5.0.
  if (!j.is_number()) falscher_typ(j, "f64");
  return j.get<double>();
}

float Leser<float>::lesen(const json& j) {
  if (!j.is_number()) falscher_typ(j, "f32");
  return static_cast<float>(j.get<double>());
}

std::uint32_t Leser<std::uint32_t>::lesen(const json& j) {
  // Tested first because is_number_integer also holds for unsigned values; one above the int64_t
  // range would otherwise be fetched as a negative number and named wrongly in the error.
  if (j.is_number_unsigned()) {
    auto wert = j.get<std::uint64_t>();
    if (wert > std::numeric_limits<std::uint32_t>::max())
      throw Fehlbild("invalid value: integer `" + std::to_string(wert) + "`, expected u32");
    return static_cast<std::uint32_t>(wert);
  }
  if (j.is_number_integer()) {
    // A document built in the program (not parsed from text) holds 64 as a signed integer.
    const auto wert = j.get<std::int64_t>();
    // Compared in 64 bits before the cast, so -1 is refused here instead of wrapping to
    // 4294967295.
    if (wert < 0 || wert > std::int64_t{std::numeric_limits<std::uint32_t>::max()})
      throw Fehlbild("invalid value: integer `" + std::to_string(wert) + "`, expected u32");
    return static_cast<std::uint32_t>(wert);
  }
  falscher_typ(j, "u32");
}

bool Leser<bool>::lesen(const json& j) {
  if (!j.is_boolean()) falscher_typ(j, "a boolean");
  return j.get<bool>();
}

std::string Leser<std::string>::lesen(const json& j) {
  if (!j.is_string()) falscher_typ(j, "a string");
  return j.get<std::string>();
}

std::size_t variante_lesen(const json& j, std::initializer_list<std::string_view> namen) {
  std::string text;
  if (j.is_object()) {
    if (j.size() != 1) throw Fehlbild("invalid value: map, expected map with a single key");
    // The object {"a": null} names variant a; a value other than null would be a payload, which a
    // unit variant does not carry.
    if (!j.begin().value().is_null()) falscher_typ(j.begin().value(), "unit variant");
    text = j.begin().key();
  } else if (j.is_string()) {
    text = j.get<std::string>();
  } else {
    falscher_typ(j, "string or map");
  }
  std::size_t i = 0;
  for (auto kandidat : namen) {
    // The match is exact, including case, and the index follows the order of namen, so reordering
    // that list changes what callers get back.
    if (kandidat == text) return i;
    ++i;
  }
  throw Fehlbild("unknown variant `" + text + "`, expected " + namen_liste(namen));
}

}  // namespace vesk::lesen
