// Writing the documents the program keeps as JSON files (the local-file list, the marks, project
// and source-effects documents): whole files through a temporary sibling and a rename, so a
// reader sees the old or the new file, never half of one; and keeping a stored file aside under a
// side name before it is replaced, when it could not be read.
//
// Any thread. Writes of one target path are serialised here (one writer at a time per path), so
// two saves of the same document never share the temporary file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vesk::projekt {

namespace fs = std::filesystem;

// The stored form: pretty JSON, two spaces per level, no line break at the end, non-ASCII as UTF-8.
std::string huebsch(const nlohmann::json& wert);
std::string huebsch(const nlohmann::ordered_json& wert);

struct Schreiben {
  fs::path ziel;
  fs::path teil;                      // temporary sibling
  std::string schreiben_praefix;      // "Projektdatei schreiben" → "Projektdatei schreiben: <cause>";
  std::string ablegen_praefix;        // empty: the system's text alone
};

// Writes `inhalt` to `teil` (created or truncated) and renames it over `ziel`. `vorher`, when
// given, runs under the path's write lock just before the write (to keep the old file aside).
// The temporary file is created afresh (never through a link) and flushed before the rename, the
// folder after it. A text over the document limit is refused before anything is written.
void schreiben(const Schreiben& s, std::string_view inhalt, void (*vorher)(const fs::path& ziel) = nullptr);

// Flushes a folder's entries (after a rename into it), so the new name survives a power loss.
void ordner_sichern(const fs::path& ordner);

// Renames `datei` to "<name>.<grund>-<UTC time>" (with "-2", "-3", … when that exists) and logs
// the new name under `tag`. Returns the new path. Throws the system's text when the rename fails.
fs::path beiseite_legen(const fs::path& datei, std::string_view grund, std::string_view tag);

// The whole file as text (`datei::lesen` up to the document limit). nullopt when it does not
// exist; throws the German cause otherwise (not a regular file, too large, the system's text).
std::optional<std::string> datei_lesen(const fs::path& datei);

}  // namespace vesk::projekt

namespace vesk::projekt {

// Parses a stored document: any JSON value, a repeated member keeps its last value. Throws
// `<lesen_praefix>: kein gültiges UTF-8` for text that is not UTF-8 and `<unlesbar_praefix>: Zeile
// <n>, Spalte <m>: kein gültiges JSON` for invalid JSON (a prefix may be empty: the cause alone).
nlohmann::json parsen(const std::string& text, const std::string& lesen_praefix, const std::string& unlesbar_praefix);

}  // namespace vesk::projekt
