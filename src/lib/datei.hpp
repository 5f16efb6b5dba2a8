// The one way the program opens a file it reads: links followed, only a regular file (a named pipe
// or a device would block a read or never end), the size checked before reading and every read
// bounded. Any thread; no state.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/fd.hpp"

namespace vesk::datei {

// The German cause when `pfad` exists and is something other than a regular file (links
// followed): "„<pfad>“ ist keine reguläre Datei". Nullopt for a regular file or a missing path.
std::optional<std::string> nicht_regulaer(const std::filesystem::path& pfad);

// Opens `pfad` for reading without ever waiting on a named pipe. Nullopt when it does not exist;
// throws Fehler with the cause otherwise: not a regular file, or the system's text.
std::optional<Fd> oeffnen(const std::filesystem::path& pfad);

// Opens like `oeffnen`, a missing file being an error too: throws Fehler("<schritt>: <cause>"),
// the cause for a missing file "„<pfad>“ gibt es nicht".
Fd oeffnen(const std::filesystem::path& pfad, std::string_view schritt);

// Opens `pfad` for writing, `art` adding open flags (O_CREAT, O_TRUNC; new files get mode 0644),
// without ever waiting on a named pipe; only a regular file. Throws Fehler("<schritt>: <cause>").
Fd schreibend_oeffnen(const std::filesystem::path& pfad, int art, std::string_view schritt);

// The whole file, at most `grenze` bytes. Nullopt when it does not exist; throws Fehler with the
// cause otherwise: not a regular file, "zu groß (mehr als <n> MiB)", or the system's text.
std::optional<std::string> lesen(const std::filesystem::path& pfad, std::size_t grenze);

// Reads at most `grenze` bytes from an open file; throws like `lesen`.
std::string lesen(const Fd& fd, std::size_t grenze);

}  // namespace vesk::datei
