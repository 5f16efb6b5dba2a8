// Zip archives for tests, made with libzip: files with optional Unix modes and symbolic links.
#pragma once

#include <cstdint>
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

// Rewrites, in the archive at `pfad`, a field of every entry in both its headers (the local one
// and the central directory's), to build archives that lie or are damaged.
enum class ZipFeld { crc, groesse };  // CRC-32; declared uncompressed size
void zip_feld_setzen(const std::filesystem::path& pfad, ZipFeld feld, std::uint32_t wert);

// A tree `tiefe` folders deep below `wurzel` ("d/d/…"), with a file and a side folder every 100
// levels and, at the bottom, a link to `draussen`: a work folder a killed unpack could leave.
void tiefer_baum(const std::filesystem::path& wurzel, int tiefe, const std::filesystem::path& draussen);

// The soft limit of open files lowered for a test's span (the ordinary 1,024 or less).
struct DateiGrenze {
  explicit DateiGrenze(unsigned long weich);
  ~DateiGrenze();
  DateiGrenze(const DateiGrenze&) = delete;
  DateiGrenze& operator=(const DateiGrenze&) = delete;
  unsigned long alt_weich = 0;
};

// Everything below `ordner`, links not followed: each relative path with its kind ("ordner",
// "datei <size>", "verweis → <target>", "sonst"), to compare a folder tree before and after.
std::map<std::string, std::string> baum(const std::filesystem::path& ordner);

}  // namespace testhilfe
