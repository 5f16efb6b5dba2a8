// The application-data folders, id checks, per-key download locks and the extension of a
// download address. Stateless except the lock table; any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "lib/app.hpp"

namespace vesk::ablage {

// `name` is one of "quellen", "musik", "clips", "ton", "modelle", "lokal"; created on demand on
// every call, so a folder deleted while the program runs comes back.
std::filesystem::path ablage_ordner(const App& app, std::string_view name);

// Throws "Ungültige <feld>" unless `id` is 36 bytes of hex digits and hyphens.
void nur_uuid(std::string_view id, std::string_view feld = "media_id");

// One mutex per key for the life of the process; callers hold it across a whole download.
std::shared_ptr<std::mutex> sperre_fuer(const std::string& schluessel);

// The lower-case extension of the address's last path segment, or `standard`.
std::string endung_aus_url(std::string_view adresse, std::string_view standard);

}  // namespace vesk::ablage
