// The bridge's wire format, GTK-free: what the page posts ({id, cmd, args} as JSON text) and the
// scripts that carry answers and events back into the page. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vesk::shell {

struct Nachricht {
  std::int64_t id = 0;
  std::string befehl;
  nlohmann::json args;  // an object unless the page sent something else; {} when absent
  std::optional<std::string> fehler;  // the message breaks a limit: answer this, run nothing
};

// nullopt for anything that is not such a message (no id, a non-integer id, no command text).
// A message larger or deeper than the limits keeps its id and command, loses its arguments and
// carries the German error in `fehler`.
std::optional<Nachricht> nachricht_lesen(std::string_view text);

// A JSON value as a JavaScript expression (invalid UTF-8 replaced, U+2028/U+2029 escaped).
std::string js_wert(const nlohmann::ordered_json& wert);

std::string antwort_skript(std::int64_t id, const nlohmann::ordered_json& wert);
std::string fehler_skript(std::int64_t id, const std::string& text);
// A bytes answer: the page fetches the bytes once under `marke` (see bytes_ablage.hpp).
std::string bytes_skript(std::int64_t id, const std::string& marke);
std::string ereignis_skript(std::string_view name, const nlohmann::ordered_json& nutzlast);

}  // namespace vesk::shell
