// Zip archives for tests, made with libzip: files with optional Unix modes and symbolic links.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testhilfe {

struct ZipEintrag {
  std::string name;
  std::string inhalt;        // a link's target when `verweis`
  bool verweis = false;
  unsigned modus = 0;        // Unix permission bits to record (0: none recorded)
};

// Writes the archive to `pfad` and returns its bytes.
std::string zip_bauen(const std::filesystem::path& pfad, const std::vector<ZipEintrag>& eintraege);

// Everything below `ordner`, links not followed: each relative path with its kind ("ordner",
// "datei <size>", "verweis → <target>", "sonst"), to compare a folder tree before and after.
std::map<std::string, std::string> baum(const std::filesystem::path& ordner);

}  // namespace testhilfe
