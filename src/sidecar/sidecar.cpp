/*
 * Resolves the path of a helper executable by probing a few folders in order and returning the
 * first hit. The running program's own path, read from /proc/self/exe, fixes the first two
 * folders; a build-time setting supplies the last.
 */
#include "sidecar/sidecar.hpp"

#include <system_error>
#include <vector>

#include "lib/fehler.hpp"

#ifndef VESK_BINARIES_DIR
#define VESK_BINARIES_DIR ""
#endif
#ifndef VESK_ZIEL
#define VESK_ZIEL "x86_64-unknown-linux-gnu"
#endif

namespace vesk::sidecar {

std::string mit_ziel(std::string_view name) { return std::string(name) + "-" + VESK_ZIEL; }

std::filesystem::path sidecar_pfad_fuer(std::string_view name, const std::filesystem::path& programm,
                                        const std::filesystem::path& entwicklung) {
  const std::filesystem::path ordner = programm.parent_path();
  if (ordner.empty()) throw Fehler("Kein Programmordner");
  std::vector<std::filesystem::path> suche{ordner};
  // The root folder is its own parent, so the second test keeps it from being searched twice.
  if (ordner.has_parent_path() && ordner.parent_path() != ordner) suche.push_back(ordner.parent_path());
  if (!entwicklung.empty()) suche.push_back(entwicklung);
  for (const auto& stelle : suche) {
    for (const auto& kandidat : {stelle / name, stelle / mit_ziel(name)}) {
      // A missing entry sets the error code as well, so the returned status is not needed.
      std::error_code fehler;
      (void)std::filesystem::status(kandidat, fehler);  // follows links, any kind of entry
      if (!fehler) return kandidat;
    }
  }
  throw Fehler(std::string(name) + " nicht gefunden neben " + ordner.string());
}

std::filesystem::path sidecar_pfad(std::string_view name) {
  std::error_code fehler;
  const std::filesystem::path programm = std::filesystem::read_symlink("/proc/self/exe", fehler);
  if (fehler) throw Fehler(fehler.message());
  return sidecar_pfad_fuer(name, programm, VESK_BINARIES_DIR);
}

}  // namespace vesk::sidecar
