// Path checks for page-supplied paths that must lie inside one of the program's folders.
#pragma once

#include <filesystem>

namespace vesk::ablage {

// Whether `pfad` lies strictly below `ordner`, compared component by component (a sibling folder
// whose name merely begins with the folder's name does not count). Both must be canonical.
inline bool liegt_in(const std::filesystem::path& pfad, const std::filesystem::path& ordner) {
  auto p = pfad.begin();
  for (auto o = ordner.begin(); o != ordner.end(); ++o, ++p) {
    if (p == pfad.end() || *p != *o) return false;
  }
  return p != pfad.end();
}

}  // namespace vesk::ablage
