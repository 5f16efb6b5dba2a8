// Temporary files a render or a document is written to before it is renamed into place: a fresh
// name of its own per run ("<stem>.teil-<random><ending>"), created empty with O_EXCL|O_NOFOLLOW,
// so no other process (an orphaned ffmpeg of an earlier run) writes into it and no planted link is
// followed. The owner removes the file unless it was renamed away. Every file written whole and
// renamed into place goes through here.
//
// A file with a fresh name carries its owner's lock (flock) while the owner keeps it open: until
// it is written whole (`sichern`), renamed or dropped. A program that died leaves its files
// without a lock, and `verwaist_entfernen` tells them from files in use, also in another program.
#pragma once

#include <filesystem>
#include <string_view>

#include "lib/fd.hpp"

namespace vesk {

// Tag: the temporary file is made by another writer (an ffmpeg child), not by TeilDatei.
struct Uebernehmen {};

class TeilDatei {
 public:
  // Creates "<ziel without its ending>.teil-<16 hex digits><endung>" next to `ziel`. Throws
  // Fehler with the system's text.
  TeilDatei(const std::filesystem::path& ziel, std::string_view endung);
  // Takes `pfad` itself as the temporary name (for files whose temporary name others know):
  // whatever lies there (a left-over of an earlier run, a planted link) is removed first, then the
  // file is created as above. Throws Fehler with the system's text.
  explicit TeilDatei(const std::filesystem::path& pfad);
  // Owns the file another writer makes under `pfad`: creates nothing, removes it unless renamed.
  TeilDatei(const std::filesystem::path& pfad, Uebernehmen) : pfad_(pfad) {}
  TeilDatei(const TeilDatei&) = delete;
  TeilDatei& operator=(const TeilDatei&) = delete;
  ~TeilDatei();

  const std::filesystem::path& pfad() const { return pfad_; }
  // Writes `inhalt` as the file's whole content and flushes it to disk. Throws Fehler with the
  // system's text.
  void schreiben(std::string_view inhalt);
  // For a file that arrives in pieces: appends one piece; `sichern` flushes the file to disk and
  // closes it. Throw Fehler with the system's text.
  void anhaengen(std::string_view stueck);
  void sichern();
  // The file stays when its owner goes without renaming it (a broken download keeps what came).
  void behalten() { behalten_ = true; }
  // Renames the file over `ziel` (a link there is replaced, not followed) and flushes the folder.
  // Throws Fehler with the system's text, after "<praefix>: " when one is given.
  void ablegen(const std::filesystem::path& ziel, std::string_view praefix = {});

 private:
  std::filesystem::path pfad_;
  Fd fd_;  // open from creation until written or renamed
  bool abgelegt_ = false;
  bool behalten_ = false;
};

// Writes `inhalt` as the whole file `ziel` through a TeilDatei at `teil` (flushed, renamed, folder
// flushed). Throws Fehler "<schreiben>: <system's text>" when the temporary file cannot be written,
// "<ablegen>: <system's text>" when the rename fails; an empty prefix leaves the text alone.
void ganz_ablegen(const std::filesystem::path& ziel, const std::filesystem::path& teil, std::string_view inhalt,
                  std::string_view schreiben, std::string_view ablegen);

// Removes `pfad` when it is a regular file that no owner holds (see above); true when removed.
// Call it only on names of temporary files whose owner keeps them open while in use.
bool verwaist_entfernen(const std::filesystem::path& pfad);

}  // namespace vesk
