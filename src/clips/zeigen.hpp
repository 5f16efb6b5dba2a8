// "Im Finder zeigen": shows a file selected in the desktop's file manager through the shell's
// opener (never opens the file itself). Runs on the thread that delivers the command.
#pragma once

#include <string>

#include "lib/app.hpp"

namespace vesk::clips {

// Reveals only regular files inside the data folder or chosen by the person in this run (picked in
// the open dialog and still on the list, or saved there); a path that only `lokal.json` names is
// not enough. Throws `Fehler` otherwise, when the path does not exist or the opener refuses.
void im_finder_zeigen(const App& app, const std::string& pfad);

}  // namespace vesk::clips
