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

// nullopt when the user cancels. `art` is "video" or "musik". The entry is `vorhanden` only when
// the chosen path is a regular file that is there (not a folder, a pipe or a path that is gone);
// only then is it allowed to the page.
std::optional<LokaleDatei> oeffnen(const App& app, const std::string& art);

// The path the clip was saved to; nullopt when the user cancels.
std::optional<std::string> datei_sichern(const App& app, const std::string& pfad, const std::string& vorschlag);

// Whether `datei` (a canonical path) is a file the person chose in this run of the program: picked
// in the open dialog and not taken off the list since, or saved by `datei_sichern`. Only what the
// person did counts: `lokal.json` is a file anyone may have edited, so its paths are not taken.
bool gewaehlt(const std::filesystem::path& datei);

// The entry `id` was taken off the list: its file no longer counts as chosen.
void nicht_mehr_gewaehlt(const std::string& id);

// A safe file name from the page's suggestion, always ending in ".mp4" (any case).
std::string dateiname(std::string_view vorschlag);

}  // namespace vesk::lokal
