/*
 * Derives the data and config folders from the environment, both through xdg_ordner. Nothing is
 * created or checked on disk.
 */
#include "lib/app.hpp"

#include <cstdlib>

namespace vesk {

namespace {

constexpr const char* kKennung = "de.tarvelo.plenvik";

std::filesystem::path xdg_ordner(const char* variable, const char* standard_unter_home) {
  const char* gesetzt = std::getenv(variable);
  // A relative value counts as unset; without HOME as well, the result is an empty path.
  if (gesetzt != nullptr && gesetzt[0] == '/') return std::filesystem::path(gesetzt) / kKennung;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return {};
  return std::filesystem::path(home) / standard_unter_home / kKennung;
}

}  // namespace

std::filesystem::path daten_ordner_aus_umgebung() { return xdg_ordner("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path konfig_ordner_aus_umgebung() { return xdg_ordner("XDG_CONFIG_HOME", ".config"); }

}  // namespace vesk
