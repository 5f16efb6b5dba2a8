// The marks document of a local file (`lokal/<mediaId>.marks.json`): the page's list of marked
// ranges, stored as an opaque JSON array, pretty with sorted keys. Sync commands, any thread;
// saves of one document are serialised.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/app.hpp"

namespace vesk::lokal {

std::filesystem::path marks_pfad(const App& app, const std::string& media_id);

// An empty array when never saved.
nlohmann::json marks_laden(const App& app, const std::string& media_id);
void marks_speichern(const App& app, const std::string& media_id, const nlohmann::json& marks);

}  // namespace vesk::lokal
