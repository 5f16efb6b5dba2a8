// The page's project document of a mark (`clips/<markId>.projekt.json`) and effects document of
// a source (`quellen/<mediaId>.effekte.json`): opaque JSON objects stored pretty with sorted keys.
//
// Sync commands, any thread. Saves of one document are serialised; a stored document that is not
// valid JSON, or whose `version` is not one this build writes (1), is kept under a side name
// before a save replaces it.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "lib/app.hpp"

namespace vesk::projekt {

// null when never saved.
nlohmann::json projekt_laden(const App& app, const std::string& mark_id);
// `beiseite`: keep the stored document aside before replacing it, even when it reads as version 1
// (the page could not use it).
void projekt_speichern(const App& app, const std::string& mark_id, const nlohmann::json& projekt,
                       bool beiseite = false);

nlohmann::json quelle_effekte_laden(const App& app, const std::string& media_id);
void quelle_effekte_speichern(const App& app, const std::string& media_id, const nlohmann::json& effekte);

}  // namespace vesk::projekt
