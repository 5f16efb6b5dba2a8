// The native file dialogs of the local library: picking a video or music file to register it,
// and saving a finished clip out of `clips/` to a place of the user's choice.
//
// Called from async command tasks; the dialogs themselves run on the blocking pool through
// `App::dialoge` (the GTK shell runs them on its main thread; `vesk-befehl` answers them from a
// file). `lokal::SPERRE()` is taken only after the dialog has closed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app.hpp"
#include "lokal/lokal.hpp"

namespace vesk::lokal {

// nullopt when the user cancels. `art` is "video" or "musik".
std::optional<LokaleDatei> oeffnen(const App& app, const std::string& art);

// The path the clip was saved to; nullopt when the user cancels.
std::optional<std::string> datei_sichern(const App& app, const std::string& pfad, const std::string& vorschlag);

// Whether `datei` (a canonical path) is a file the person chose: one of the registry's files, or
// one that `datei_sichern` saved in this run of the program.
bool gewaehlt(const App& app, const std::filesystem::path& datei);

// A safe file name from the page's suggestion, always ending in ".mp4" (any case).
std::string dateiname(std::string_view vorschlag);

}  // namespace vesk::lokal
