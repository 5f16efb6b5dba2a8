// The command dispatcher: the one table of commands between page and native side. It sits above
// every module (it calls their handlers); `lib/` below it imports none of them.
//
// `ausfuehren` looks a call up by its exact name, reads its arguments by key (the shell's own
// errors for a missing key, a wrong type or a bytes payload), runs the handler at once (sync) or as
// a detached task (async) and answers through `antworten` exactly once. Called by the GTK shell on
// its main thread and by `vesk-befehl`; the dispatcher keeps no state.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/app.hpp"
#include "lib/fehler.hpp"
#include "lib/lesen.hpp"

namespace vesk {

using json = nlohmann::json;            // what the page sent: objects in ascending key order
using ojson = nlohmann::ordered_json;   // what we answer: records keep their declared key order
using Bytes = std::vector<std::uint8_t>;

// What the page sent: normally a JSON object of named arguments; the shell can also deliver bytes.
using Nutzlast = std::variant<json, Bytes>;
// What a handler answers: compact JSON, or raw bytes (one command).
using Wert = std::variant<ojson, Bytes>;

struct Antwort {
  bool ok = true;
  Wert wert;           // when ok
  std::string fehler;  // when not ok: the text the page's call fails with
};

namespace detail {
template <class T>
inline constexpr bool ist_optional = false;
template <class T>
inline constexpr bool ist_optional<std::optional<T>> = true;
}  // namespace detail

class Aufruf {
 public:
  Aufruf(const App& app, std::string befehl, Nutzlast nutzlast)
      : app(app), befehl(std::move(befehl)), nutzlast(std::move(nutzlast)) {}

  // Reads argument `schluessel` as T. Read arguments one statement at a time, in the order of the
  // table: the first argument that cannot be read decides the error.
  template <class T>
  T arg(std::string_view schluessel) const {
    const json* wert = roh(schluessel, detail::ist_optional<T>);
    if constexpr (detail::ist_optional<T>) {
      if (wert == nullptr) return std::nullopt;
    }
    try {
      return lesen::Leser<T>::lesen(*wert);
    } catch (const lesen::Fehlbild& e) {
      throw Fehler(ungueltig(schluessel, e.what()));
    }
  }

  const App& app;
  const std::string befehl;
  const Nutzlast nutzlast;

 private:
  // The value under the key; nullptr for an absent or null optional. Throws the shell's errors.
  const json* roh(std::string_view schluessel, bool optional) const;
  std::string ungueltig(std::string_view schluessel, const std::string& beschreibung) const;
};

enum class Modus { Sync, Async };

struct Befehl {
  std::string_view name;
  Modus modus;
  Wert (*ausfuehren)(const Aufruf&);
};

// The whole table, in the order the commands are registered.
const std::vector<Befehl>& befehls_tabelle();

// Returns false when the name is not in the table; nothing runs and `antworten` is not called.
bool ausfuehren(const App& app, std::string_view name, Nutzlast nutzlast,
                std::function<void(Antwort)> antworten);

// The shell's text for a name that is not in the table.
std::string unbekannter_befehl(std::string_view name);

}  // namespace vesk
