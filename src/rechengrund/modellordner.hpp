// Zipped model folders in `modelle` ("birefnet-lite.mlmodelc", "lama.mlmodelc", the segmentation
// runtime): complete when their marker file exists; otherwise the archive is fetched from the
// model host ("/plenvik/<zip>", progress on "modell-fortschritt"), unpacked with libzip into a
// temporary sibling "<folder>.auspacken.teil" and moved into place once the marker is there, and deleted.
// Whatever the archive holds, nothing is created or opened outside the unpack folder: entries that
// are absolute, contain "..", lie deeper than im_ordner::MAX_TIEFE steps, lie below a link, and
// links whose target could lead out are refused, and a refused archive leaves nothing of itself
// behind. Links that stay inside the folder are kept.
// One fetch and unpack per folder at a time, also across processes: a lock file "<folder>.sperre"
// beside the archive (flock; removed by its holder), the second caller waits and then finds the
// folder. Blocking; the unpacking runs on the blocking pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app.hpp"
#include "lib/fehler.hpp"

namespace vesk::rechengrund {

// The marker of a model folder on Linux: the network it carries.
inline constexpr std::string_view MODELL_MARKE = "model.onnx";

// Limits of one unpacking: the bytes written in all and the number of entries; the free space at
// the target, asked of the file system when not given (tests give it).
struct ZipGrenzen {
  std::uint64_t bytes = 4ull * 1024 * 1024 * 1024;
  std::uint64_t eintraege = 10000;
  std::optional<std::uint64_t> frei = std::nullopt;
};

// The archive itself is at fault: refused, not readable as a zip archive, or its data damaged.
struct ArchivFehler : Fehler {
  using Fehler::Fehler;
};

// Said after the cause when the archive itself was at fault and has been deleted.
inline constexpr std::string_view NEU_LADEN = " — das Archiv war beschädigt und wird bei der nächsten Nutzung neu geladen";
// Said after the cause when the fault lay elsewhere (space, the system) and the archive stays.
inline constexpr std::string_view ARCHIV_BLEIBT = " — das Archiv bleibt und wird bei der nächsten Nutzung wieder ausgepackt";

// The unpacking fails with "<schritt> auspacken: <cause><what next>", `schritt` being the archive's
// path when empty. When the archive is at fault (an `ArchivFehler`: refused, not a zip archive,
// damaged data, a wrong checksum, without "<ordner_name>/<marke>" — cause "<ordner_name>/<marke>
// fehlt im Archiv" —, with the marker a folder — "<ordner_name>/<marke> ist keine Datei"), the
// archive is deleted, so the next call fetches it again, and NEU_LADEN follows; otherwise (too
// little free space, a system error) it stays and ARCHIV_BLEIBT follows. `grenzen` are the unpack
// limits (tests pass small ones).
std::filesystem::path ordner_sicherstellen(const App& app, std::string_view ordner_name, std::string_view zip_name,
                                           std::string_view marke, std::uint64_t groesse,
                                           std::string_view schritt = {}, const ZipGrenzen& grenzen = {});

// A folder `ordner_sicherstellen` handed out whose model cannot be opened counts as missing from
// now on: it is removed, so the next `ordner_sicherstellen` fetches it again. Folders it did not
// hand out (a folder named by the environment, a test's folder) are left alone; returns whether
// the folder was removed.
bool ordner_verwerfen(const std::filesystem::path& ordner);

// Unpacks `zip` into `ziel`, which must not exist yet (its parents are created); throws the
// unpacker's cause text (no prefix), and then `ziel` is gone again. Every name is checked before
// anything is made ("unsicherer Eintrag „<name>“" for absolute, "..", backslash names; "Eintrag
// „<name>“ liegt tiefer als <MAX_TIEFE> Stufen"; "Eintrag „<name>“: Name länger als 255 Bytes"),
// and so are the limits, against the sizes the archive declares ("mehr als <n> Einträge im
// Archiv", "Archiv entpackt größer als <n> MiB"): all these throw `ArchivFehler`. Then the declared
// size against the free space ("<n> MB nötig, aber nur <m> MB frei", a plain Fehler). While
// writing, the real bytes are counted: an entry larger than declared or the sum past the limit
// throws `ArchivFehler`. Entries are made in the archive's order, each through the folder above it
// without following links: an entry below a link is refused ("Eintrag unter einem Verweis
// abgelehnt: „<name>“"), and so is a name that comes twice ("Eintrag „<name>“ kommt doppelt vor").
// Files keep the permission bits the archive records, less the process's umask (never set-uid,
// set-gid or sticky). A symbolic link is kept when its target obeys `im_ordner::bleibt_innen`
// from its folder; otherwise the archive is refused ("Verweis aus dem Ordner abgelehnt: „<link>“ →
// „<target>“"). libzip's and the system's failures read as German sentences with their own text
// in parentheses; libzip's count as the archive's fault, the system's do not.
void zip_auspacken(const std::filesystem::path& zip, const std::filesystem::path& ziel, const ZipGrenzen& grenzen = {});

// Throws the refusal above (an `ArchivFehler`) for the first symbolic link under `ordner` whose
// target could lead out of `ordner`.
void verweise_pruefen(const std::filesystem::path& ordner);

}  // namespace vesk::rechengrund
