// Entries made and judged strictly inside one folder, through that folder's descriptor: no step of
// a path is ever taken through a symbolic link, and a link's target is judged by what lies on disk
// at that moment, not by its text. The unpacker of zipped model folders builds on it; blocking,
// on the caller's thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/fd.hpp"

namespace vesk::rechengrund::im_ordner {

// The folder `teile` names below `wurzel` (a descriptor), each step created where missing and
// opened without following a link. Throws "Eintrag unter einem Verweis abgelehnt: „<name>“" when a
// step is a link, "Eintrag „<name>“ kommt doppelt vor" when it is something else than a folder;
// `name` is the entry's text for these messages.
Fd ordner_oeffnen(int wurzel, std::span<const std::string> teile, const std::string& name);

// Whether `ziel`, the target of a link in the folder `ort` below `wurzel`, leads to a place inside
// `wurzel`. Links on the way are followed as they are on disk (at most 40, more count as a loop);
// a step above `wurzel` is outside even when later steps would come back. From the first step that
// does not exist on, the rest is read as text: nothing there can be followed.
bool bleibt_innen(int wurzel, std::vector<std::string> ort, std::string_view ziel);

struct Ausweg {
  std::string verweis;  // the link's path below `wurzel`, "/"-separated
  std::string ziel;     // its target as stored
};

// The first link anywhere below `wurzel` whose target does not stay inside; folders are entered
// without following links.
std::optional<Ausweg> erster_ausweg(int wurzel);

}  // namespace vesk::rechengrund::im_ordner
