// Reading command arguments and job records from JSON.
//
// `Leser<T>::lesen(json)` reads one value and throws `lesen::Fehlbild` with the description of a
// mismatch ("invalid type: string \"x\", expected f64", "missing field `start`", …); the dispatcher
// puts the argument's key and the command in front of it. Records are read with `satz_lesen`:
// a record is a JSON object (keys visited in ascending byte order, unknown keys skipped, then the
// first missing required key in declaration order reported) or a JSON array of its values in
// declaration order. Fields that are absent keep the default member initialiser of the record.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vesk::lesen {

using json = nlohmann::json;

// Description of why a JSON value does not fit the type that was asked for.
struct Fehlbild : std::runtime_error {
  explicit Fehlbild(const std::string& text) : std::runtime_error(text) {}
};

// The found value as the mismatch texts name it: null, boolean `true`, integer `5`,
// floating point `2.5`, string "x", sequence, map.
std::string gefunden(const json& wert);
[[noreturn]] void falscher_typ(const json& wert, std::string_view erwartet);

template <class T>
struct Leser;

template <>
struct Leser<double> {
  static double lesen(const json& j);
};
template <>
struct Leser<float> {
  static float lesen(const json& j);
};
template <>
struct Leser<std::uint32_t> {
  static std::uint32_t lesen(const json& j);
};
template <>
struct Leser<bool> {
  static bool lesen(const json& j);
};
template <>
struct Leser<std::string> {
  static std::string lesen(const json& j);
};
template <>
struct Leser<json> {
  static json lesen(const json& j) { return j; }
};

template <class T>
struct Leser<std::optional<T>> {
  static std::optional<T> lesen(const json& j) {
    if (j.is_null()) return std::nullopt;
    return Leser<T>::lesen(j);
  }
};

template <class T>
struct Leser<std::vector<T>> {
  static std::vector<T> lesen(const json& j) {
    if (!j.is_array()) falscher_typ(j, "a sequence");
    std::vector<T> liste;
    liste.reserve(j.size());
    for (const auto& element : j) liste.push_back(Leser<T>::lesen(element));
    return liste;
  }
};

// How a record field behaves when its key is missing.
enum class Art {
  Pflicht,         // missing key is an error, also in the array form
  Frei,            // missing key keeps the default, also at the end of the array form
  FreiAberInReihe  // missing key keeps the default in the object form, but the array form must hold it
};

template <class R>
struct Feld {
  std::string_view name;
  Art art;
  std::function<void(R&, const json&)> setzen;
};

template <class R, class T>
Feld<R> feld(std::string_view name, T R::*mitglied, Art art = Art::Pflicht) {
  return {name, art, [mitglied](R& satz, const json& j) { satz.*mitglied = Leser<T>::lesen(j); }};
}

// Reads record `R` named `satzname` ("ClipAuftrag") from an object or array.
template <class R>
R satz_lesen(const json& j, std::string_view satzname, const std::vector<Feld<R>>& felder) {
  R satz{};
  const std::string erwartet = "struct " + std::string(satzname);
  if (j.is_object()) {
    std::vector<bool> gesehen(felder.size(), false);
    for (const auto& [schluessel, wert] : j.items()) {  // std::map: ascending byte order
      for (std::size_t i = 0; i < felder.size(); ++i) {
        if (felder[i].name != schluessel) continue;
        felder[i].setzen(satz, wert);
        gesehen[i] = true;
        break;
      }
    }
    for (std::size_t i = 0; i < felder.size(); ++i) {
      if (!gesehen[i] && felder[i].art == Art::Pflicht)
        throw Fehlbild("missing field `" + std::string(felder[i].name) + "`");
    }
    return satz;
  }
  if (j.is_array()) {
    for (std::size_t i = 0; i < felder.size(); ++i) {
      if (i < j.size()) {
        felder[i].setzen(satz, j[i]);
      } else if (felder[i].art != Art::Frei) {
        throw Fehlbild("invalid length " + std::to_string(i) + ", expected " + erwartet + " with " +
                       std::to_string(felder.size()) + " elements");
      }
    }
    if (j.size() > felder.size())
      throw Fehlbild("invalid length " + std::to_string(j.size()) + ", expected fewer elements in array");
    return satz;
  }
  falscher_typ(j, erwartet);
}

// Reads a unit variant: the JSON string of its name, or an object with exactly that one key
// whose value is null. Returns the index into `namen`.
std::size_t variante_lesen(const json& j, std::initializer_list<std::string_view> namen);

}  // namespace vesk::lesen
