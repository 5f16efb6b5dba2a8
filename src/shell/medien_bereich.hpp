// The asset scope: which native files the page may load through the local media server. Four
// folders of the application data (`quellen`, `clips`, `musik`, `ton`) and single files that
// the local library releases while the program runs. Every check works on the canonical path
// (symlinks resolved, "." and ".." removed), after percent-decoding, so no spelling of a path can
// leave the allowed places. Thread-safe: releases come from command tasks, checks from the server.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app.hpp"

namespace vesk::shell {

class MedienBereich : public Freigabe {
 public:
  explicit MedienBereich(const std::filesystem::path& daten_ordner);

  void datei_freigeben(const std::filesystem::path& datei) override;

  // The canonical file for a requested path when it exists, is a regular file and lies inside
  // the scope; nullopt otherwise.
  std::optional<std::filesystem::path> erlaubt(const std::filesystem::path& angefragt) const;

 private:
  std::vector<std::filesystem::path> ordner_;  // as configured; canonicalised at each check
  mutable std::mutex sperre_;
  std::set<std::filesystem::path> dateien_;    // canonical
};

// "%2e%2E/a%20b" → "../a b". nullopt for a broken escape or an encoded NUL.
std::optional<std::string> prozent_dekodieren(std::string_view text);
// Escapes everything but unreserved characters and "/" (for addresses the page loads).
std::string prozent_kodieren(std::string_view text);

// One byte range of a Range header, inclusive ends.
struct ByteBereich {
  std::uint64_t von = 0;
  std::uint64_t bis = 0;
};

enum class RangeArt { Ganz, Teil, Unerfuellbar };

struct RangeErgebnis {
  RangeArt art = RangeArt::Ganz;
  ByteBereich bereich;  // for Teil
};

// Reads a Range header ("bytes=0-99", "bytes=100-", "bytes=-500") against a file of `groesse`
// bytes. A missing or malformed header, another unit or several ranges serve the whole file
// (200); a range that starts at or after the end is unsatisfiable (416).
RangeErgebnis range_lesen(std::string_view kopf, std::uint64_t groesse);

}  // namespace vesk::shell
