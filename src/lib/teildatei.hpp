// Temporary files a render or a document is written to before it is renamed into place: a fresh
// name of its own per run ("<stem>.teil-<random><ending>"), created empty with O_EXCL|O_NOFOLLOW,
// so no other process (an orphaned ffmpeg of an earlier run) writes into it and no planted link is
// followed. The owner removes the file unless it was renamed away.
#pragma once

#include <filesystem>
#include <string_view>

namespace vesk {

class TeilDatei {
 public:
  // Creates "<ziel without its ending>.teil-<16 hex digits><endung>" next to `ziel`. Throws
  // Fehler with the system's text.
  TeilDatei(const std::filesystem::path& ziel, std::string_view endung);
  TeilDatei(const TeilDatei&) = delete;
  TeilDatei& operator=(const TeilDatei&) = delete;
  ~TeilDatei();

  const std::filesystem::path& pfad() const { return pfad_; }
  // Renames the file over `ziel` (a link there is replaced, not followed) and flushes the folder.
  // Throws Fehler with the system's text.
  void ablegen(const std::filesystem::path& ziel);

 private:
  std::filesystem::path pfad_;
  bool abgelegt_ = false;
};

}  // namespace vesk
