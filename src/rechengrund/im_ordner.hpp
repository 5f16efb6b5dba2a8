// Entries made and judged strictly inside one folder, through descriptors: no step of a path is
// ever taken through a symbolic link, and a link's target is judged by its text alone, by a rule
// that keeps it inside whatever the other links hold. Every walk holds a few descriptors per level
// at most and costs about the size of what it walks. The unpacker of zipped model folders builds on
// it; blocking, on the caller's thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/fd.hpp"

namespace vesk::rechengrund::im_ordner {

// The most steps (folders and the entry itself) a name below the folder may have. A model folder
// needs a handful; deeper names are refused before anything is made.
inline constexpr std::size_t MAX_TIEFE = 32;

// The steps of a relative "/"-separated name, "." and empty steps left out; views into `name`.
// nullopt when there are more than `hoechstens`.
std::optional<std::vector<std::string_view>> schritte(std::string_view name, std::size_t hoechstens);

// The folders of the entries being made, from `wurzel` (a descriptor) down, kept open: the next
// entry opens only the steps where its folder differs from the one before, so each member's path
// is opened once, at most MAX_TIEFE + 1 descriptors are open, and the memory held is one name's.
class Ordnerkette {
 public:
  explicit Ordnerkette(int wurzel) : wurzel_(wurzel) {}
  // The descriptor of the folder `teile` names, each step created where missing and opened without
  // following a link. Throws `ArchivFehler` "Eintrag unter einem Verweis abgelehnt: „<name>“" when a
  // step is a link, "Eintrag „<name>“ kommt doppelt vor" when it is something else than a folder, and
  // "„<name>“ anlegen: <system_text>" otherwise; `name` is the entry's text.
  int oeffnen(std::span<const std::string_view> teile, std::string_view name);

 private:
  int wurzel_;
  std::vector<std::pair<std::string, Fd>> kette_;
};

// Whether the link target `ziel`, stored in a folder `tiefe` steps below the folder judged, leads
// only to places inside it, whatever the other links there hold: relative, its ".." steps all
// leading and at most `tiefe` of them, then names only. Followed from a real folder, such a target
// climbs through real folders and then descends, and every link it meets on the way obeys the
// same rule, so no resolution ever leaves the folder.
bool bleibt_innen(std::size_t tiefe, std::string_view ziel);

struct Ausweg {
  std::string verweis;  // the link's path below the folder, "/"-separated
  std::string ziel;     // its target as stored
};

// The first link anywhere below `wurzel` whose target does not obey the rule above; folders are
// entered without following links, two descriptors per level. Throws `ArchivFehler` "„<path>“ liegt tiefer als
// <MAX_TIEFE> Stufen" for a folder deeper than that, and the system's text when a folder cannot be read.
std::optional<Ausweg> erster_ausweg(int wurzel);

// Removes `pfad` and everything below it, at any depth, with two descriptors open at a time and
// without following links. Nothing there: nothing to do. Throws Fehler with a German text and the
// system's text in parentheses.
void entfernen(const std::filesystem::path& pfad);

// The German sentence of a system error number, the system's own text in parentheses after it
// ("kein Platz mehr auf dem Datenträger (No space left on device)").
std::string system_text(int fehler);

}  // namespace vesk::rechengrund::im_ordner
