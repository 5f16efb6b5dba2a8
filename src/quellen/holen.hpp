// Download of sources and music by media id into `quellen/` and `musik/` of the application-data
// folder, with `quelle-fortschritt` events. A local file of the registry answers for its id
// without any download.
//
// Runs inside the async command tasks (blocking calls are fine there). One download per
// "<folder>/<id>" at a time: a second caller waits for the first and then finds the file present.
// The body goes to "<id>.teil" and is renamed into place only when it arrived complete; a partial
// file stays behind after a failure and is truncated by the next attempt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/app.hpp"

namespace vesk::quellen {

struct Quelle {
  std::string media_id;
  std::string pfad;
  std::uint64_t groesse = 0;
};

void to_json(nlohmann::ordered_json& j, const Quelle& q);

// Progress is sent every 2,097,152 bytes and once at the end.
inline constexpr std::uint64_t kFortschrittSchritt = 2 * 1024 * 1024;

Quelle datei_holen(const App& app, const std::string& media_id, const std::string& adresse,
                   std::string_view ordner, std::string_view standard_endung);

// The target file when it is present (size above 0), without lock or download.
std::optional<Quelle> vorhanden(const App& app, std::string_view ordner, const std::string& media_id,
                                const std::string& adresse, std::string_view standard_endung);

// Commands.
Quelle quelle_laden(const App& app, const std::string& media_id, const std::string& adresse);
Quelle musik_laden(const App& app, const std::string& media_id, const std::string& adresse);
std::optional<Quelle> quelle_vorhanden(const App& app, const std::string& media_id, const std::string& adresse);

}  // namespace vesk::quellen
