// The local-file registry: video and music files from the user's disk, each under an id of the
// same form as a platform media id, kept in `lokal.json` in the application-data folder.
//
// Every read-modify-write of `lokal.json` holds `SPERRE()` (a blocking mutex, never held across a
// dialog); readers take no lock, since every write replaces the file by a rename. A `lokal.json`
// that cannot be read counts as an empty list, and is kept aside under a side name before the
// next write replaces it, so nothing is lost. Times are milliseconds since the Unix epoch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/app.hpp"

namespace vesk::lokal {

namespace fs = std::filesystem;

struct LokaleDatei {
  std::string id;
  std::string pfad;
  std::string name;
  std::string art;  // "video" or "musik"
  std::uint64_t zuletzt = 0;
  bool vorhanden = false;
  // Taken off the list: kept only so that opening the same file again gives back its id (and with
  // it its marks and projects). Stored as "vergessen": true; never sent to the page.
  bool vergessen = false;
};

void to_json(nlohmann::ordered_json& j, const LokaleDatei& d);

std::mutex& SPERRE();

fs::path verzeichnis_pfad(const App& app);
// Never fails: any failure reads as an empty list. Forgotten entries are part of the list.
std::vector<LokaleDatei> lesen_aus(const fs::path& pfad);
// Through "lokal.json.teil" and a rename; an unreadable file in the way is kept aside first.
void schreiben_nach(const fs::path& pfad, const std::vector<LokaleDatei>& liste);
std::uint64_t jetzt_ms();
std::string neue_id(std::string_view pfad);
LokaleDatei aufnehmen(std::vector<LokaleDatei>& liste, const std::string& pfad, const std::string& art,
                      std::uint64_t zeit_ms);
void freigeben(const App& app, const fs::path& pfad);
// Whether `pfad` names a regular file that is there (links followed): what `vorhanden` means.
bool regulaere_datei(const std::string& pfad);

struct Bereit {
  std::string pfad;
  std::uint64_t groesse = 0;
};
// The registered file of `media_id` (scope granted), nullopt when the id is not registered.
std::optional<Bereit> bereitstellen(const App& app, const std::string& media_id);

// Commands.
std::vector<LokaleDatei> liste(const App& app, const std::string& art);
LokaleDatei wieder(const App& app, const std::string& media_id);
void vergessen(const App& app, const std::string& media_id);

}  // namespace vesk::lokal
