/*
 * Builds a runnable shell script, creating its folder first and overwriting a file already there.
 */
#include "hilfen/skript.hpp"

#include <fstream>

namespace testhilfe {

std::filesystem::path skript(const std::filesystem::path& ordner, const std::string& name, const std::string& koerper) {
  std::filesystem::create_directories(ordner);
  const auto pfad = ordner / name;
  {
    // The inner scope closes the stream first: Linux refuses to run a file still open for writing
    // (ETXTBSY).
    std::ofstream aus(pfad, std::ios::binary | std::ios::trunc);
    aus << "#!/bin/sh\n" << koerper;
  }
  std::filesystem::permissions(pfad, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec);
  return pfad;
}

}  // namespace testhilfe
