// A download into a file: the body streams into a partial file next to the target, which is
// flushed to disk and renamed over the target only when the body arrived complete. A broken
// transfer leaves the partial file as far as it came (the next attempt starts it afresh).
// Used by every download with progress (sources, music, model files).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "netz/netz.hpp"

namespace vesk::netz {

struct Laden {
  std::string adresse;
  std::filesystem::path teil;  // the partial file, created or truncated once the head says 2xx
  std::filesystem::path ziel;
  // Prefix of the error texts before the head arrived ("<vor_kopf>HTTP 404 Not Found",
  // "<vor_kopf><transport error>") and after it (the body broke off: "<nach_kopf><transport error>").
  std::string vor_kopf;
  std::string nach_kopf;
  // A body shorter than this is deleted: "Download unvollständig (<n> Bytes)".
  std::uint64_t mindestgroesse = 0;
  // Called whenever more than `schritt` bytes arrived since the last call; `gesamt` is the
  // announced length, when there was one.
  std::uint64_t schritt = 2'000'000;
  std::function<void(std::uint64_t geladen, std::optional<std::uint64_t> gesamt)> fortschritt;
};

// Downloads `auftrag.adresse` into `auftrag.ziel` and returns the byte count. Throws Fehler with
// the texts above, or the system's text when the file cannot be written or renamed.
std::uint64_t in_datei_laden(const Laden& auftrag);

}  // namespace vesk::netz
