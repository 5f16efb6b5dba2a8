// Model files in the application-data folder `modelle`, fetched on first use. `datei_sicherstellen`
// is the one routine every model file goes through (beat models, face detector, enhancement
// networks, zipped model folders): presence by minimum size, addresses tried in order, a partial
// sibling "<stem>.teil", progress events {datei, geladen, gesamt}, one line per failed address
// ("[modell] <file> von <address>: <error>"). Concurrent calls for one target share one transfer (a per-target lock; the second
// caller finds the file present). Blocking; called from async tasks or the blocking pool.
//
// Settings (environment variables; defaults are the shipped values):
// - VESK_MODELL_HOST: base address of the maker's model host (default https://modelle.tarvelo.de);
//   a file's address is the host, "/plenvik/", the file name.
// - VESK_MODELL_MINDEST: when set to a decimal byte count, replaces every model's minimum size
//   (tests serve small stand-ins).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/app.hpp"

namespace vesk::rechengrund {

struct ModellFortschritt {
  std::string datei;
  std::uint64_t geladen = 0;
  std::optional<std::uint64_t> gesamt;
};
void to_json(nlohmann::ordered_json& j, const ModellFortschritt& f);

// Throws "Modell {datei} nicht ladbar: {last error}" when every address failed.
void datei_sicherstellen(const App& app, const std::filesystem::path& ziel, const std::vector<std::string>& adressen,
                         std::string_view ereignis, std::uint64_t mindestgroesse);

// One attempt from one address (a step of `datei_sicherstellen`); throws the attempt's text.
void datei_laden(const App& app, const std::filesystem::path& ziel, const std::string& adresse,
                 std::string_view ereignis, std::uint64_t mindestgroesse);

// The partial sibling: extension replaced by "teil" ("tamrola.onnx" → "tamrola.teil").
std::filesystem::path teil_pfad(const std::filesystem::path& ziel);

// The model host's base address (VESK_MODELL_HOST), without a trailing slash.
std::string modell_host();
// host + "/plenvik/" + name.
std::string modell_adresse(std::string_view datei_name);
// `standard`, or VESK_MODELL_MINDEST when that is set to a number.
std::uint64_t mindestgroesse(std::uint64_t standard);

}  // namespace vesk::rechengrund
