// The editor's window onto a source track: consecutive frames of the quarter plane as raw bytes,
// frames not computed yet (or past the end) as 255. Blocking; takes no lock (a block rewritten
// meanwhile may come back part old, part new; the page fetches a changed block again).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/app.hpp"

namespace vesk::spur_quelle {

inline constexpr std::uint32_t FENSTER_MAX = 1500;

// anzahl × klein_breite × klein_hoehe bytes from frame von_bild on. The plane is opened only when
// a computed frame is to be read, and each run of computed frames is one seek and one read.
// "Kleine Spur öffnen: …", "Kleine Spur lesen: …", a failed seek with the system's text.
std::vector<std::uint8_t> fenster_lesen(const std::filesystem::path& klein, std::uint32_t klein_breite,
                                        std::uint32_t klein_hoehe, std::uint32_t bilder,
                                        const std::vector<bool>& bloecke_fertig, std::uint32_t block_bilder,
                                        std::uint32_t von_bild, std::uint32_t anzahl);

// The command: checks the id and the count, reads the profile and the window on the blocking pool.
std::vector<std::uint8_t> spur_fenster(const App& app, const std::string& media_id, std::uint32_t von_bild,
                                       std::uint32_t anzahl);

}  // namespace vesk::spur_quelle
