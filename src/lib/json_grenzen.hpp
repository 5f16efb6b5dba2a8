// Limits on JSON from outside (page messages, stored documents): how deep values may nest and how
// large a text may be. Deeper values would overflow the stack of every recursive copy and dump,
// and a small deep value pretty-prints to gigabytes. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vesk::json_grenzen {

inline constexpr std::size_t kTiefe = 64;                      // nested arrays and objects
inline constexpr std::size_t kNachricht = 64u * 1024 * 1024;   // one message of the page
inline constexpr std::size_t kDokument = 64u * 1024 * 1024;    // one stored document

// The nesting depth of a JSON text (brackets outside strings), counted up to `grenze` + 1.
std::size_t text_tiefe(std::string_view text, std::size_t grenze = kTiefe);
// The nesting depth of a value, counted up to `grenze` + 1 (never recurses deeper).
std::size_t wert_tiefe(const nlohmann::json& wert, std::size_t grenze = kTiefe);

// The German cause when a text breaks a limit ("zu tief verschachtelt …", "zu groß …"), else nullopt.
std::optional<std::string> text_pruefen(std::string_view text, std::size_t groesse);
std::optional<std::string> wert_pruefen(const nlohmann::json& wert);

std::string zu_tief();
std::string zu_gross(std::size_t groesse);

}  // namespace vesk::json_grenzen
