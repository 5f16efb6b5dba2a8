// Zipped model folders in `modelle` ("birefnet-lite.mlmodelc", "lama.mlmodelc", the segmentation
// runtime): complete when their marker file exists; otherwise the archive is fetched from the
// model host ("/plenvik/<zip>", progress on "modell-fortschritt"), unpacked with libzip into a
// temporary sibling "<folder>.auspacken.teil" and moved into place once the marker is there, and deleted.
// Whatever the archive holds, nothing is created or opened outside the unpack folder: entries that
// are absolute or contain "..", entries below a link and links whose target leads out are refused,
// and a refused archive leaves nothing of itself behind. Links that stay inside the folder are kept.
// One call per folder at a time (a per-folder lock). Blocking; the unpacking runs on the blocking pool.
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
// im Archiv", one whose marker is a folder with "<ordner_name>/<marke> ist keine Datei". The
// archive then stays for the next try.
std::filesystem::path ordner_sicherstellen(const App& app, std::string_view ordner_name, std::string_view zip_name,
                                           std::string_view marke, std::uint64_t groesse,
                                           std::string_view schritt = {});

// A folder `ordner_sicherstellen` handed out whose model cannot be opened counts as missing from
// now on: it is removed, so the next `ordner_sicherstellen` fetches it again. Folders it did not
// hand out (a folder named by the environment, a test's folder) are left alone; returns whether
// the folder was removed.
bool ordner_verwerfen(const std::filesystem::path& ordner);

// Limits of one unpacking: the bytes written in all and the number of entries.
struct ZipGrenzen {
  std::uint64_t bytes = 4ull * 1024 * 1024 * 1024;
  std::uint64_t eintraege = 10000;
};

// Unpacks `zip` into `ziel`, which must not exist yet (its parents are created); throws the
// unpacker's cause text (no prefix), and then `ziel` is gone again. An archive over a limit fails
// once the limit is passed. Entries are made in the archive's order, each through the folder above
// it without following links: an entry below a link is refused ("Eintrag unter einem Verweis
// abgelehnt: „<name>“"), and so is a name that comes twice ("Eintrag „<name>“ kommt doppelt vor").
// Files keep the permission bits the archive records (without set-uid, set-gid and sticky).
// A symbolic link is kept when its target, followed through what is on disk when the link is made
// and again once everything is unpacked, never leaves `ziel`; otherwise the archive is refused
// ("Verweis aus dem Ordner abgelehnt: „<link>“ → „<target>“").
void zip_auspacken(const std::filesystem::path& zip, const std::filesystem::path& ziel, const ZipGrenzen& grenzen = {});

// Throws the refusal above for the first symbolic link under `ordner` whose target, followed to
// its end, leaves `ordner` (also on the way) or cannot be followed.
void verweise_pruefen(const std::filesystem::path& ordner);

}  // namespace vesk::rechengrund
