// Zipped model folders in `modelle` ("birefnet-lite.mlmodelc", "lama.mlmodelc", the segmentation
// runtime): complete when their marker file exists; otherwise the archive is fetched from the
// model host ("/plenvik/<zip>", progress on "modell-fortschritt"), unpacked with libzip into a
// temporary sibling "<folder>.auspacken.teil" and moved into place once the marker is there, and deleted.
// Entries that are absolute, contain "..", or are symbolic links are refused: nothing is written
// outside the target. One call per folder at a time (a per-folder lock). Blocking; the unpacking
// runs on the blocking pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/app.hpp"

namespace vesk::rechengrund {

// The marker of a model folder on Linux: the network it carries.
inline constexpr std::string_view MODELL_MARKE = "model.onnx";

// The unpacking fails with "<schritt> auspacken: <cause>", `schritt` being the archive's path
// when empty; an archive without "<ordner_name>/<marke>" with the cause "<ordner_name>/<marke> fehlt
// im Archiv". The archive then stays for the next try.
std::filesystem::path ordner_sicherstellen(const App& app, std::string_view ordner_name, std::string_view zip_name,
                                           std::string_view marke, std::uint64_t groesse,
                                           std::string_view schritt = {});

// Limits of one unpacking: the bytes written in all and the number of entries.
struct ZipGrenzen {
  std::uint64_t bytes = 4ull * 1024 * 1024 * 1024;
  std::uint64_t eintraege = 10000;
};

// Unpacks `zip` into `ziel` (created); throws the unpacker's cause text (no prefix). An archive
// over a limit fails once the limit is passed; a `ziel` this call created is removed on failure.
// Files keep the permission bits the archive records (without set-uid, set-gid and sticky);
// symbolic links are kept when their target, followed to its end, stays inside `ziel`, and
// refuse the archive otherwise ("Verweis aus dem Ordner abgelehnt: „<link>“ → „<target>“").
void zip_auspacken(const std::filesystem::path& zip, const std::filesystem::path& ziel, const ZipGrenzen& grenzen = {});

// Throws the refusal above for the first symbolic link under `ordner` whose target, followed to
// its end, lies outside `ordner` or cannot be followed.
void verweise_pruefen(const std::filesystem::path& ordner);

}  // namespace vesk::rechengrund
