// The one source file a render checked, held open for the whole render. Every ffmpeg run of the
// render reads it through this process's descriptor ("/proc/<pid>/fd/<n>"): a file moved over the
// source's name or the name deleted while the render runs never puts another file's frames into
// the clip. At the end the name is compared with the held file, so a render whose source changed
// or went away says so instead of answering with a clip of a file that is no longer there.
//
// One owner; the descriptor is closed on destruction (and never inherited: the children open the
// path anew).
#pragma once

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>

#include "lib/fd.hpp"

namespace vesk::clips {

// What tells one file's state from another's: device, inode, size and the last change of content.
struct DateiStand {
  dev_t geraet = 0;
  ino_t knoten = 0;
  off_t groesse = 0;
  timespec geaendert{};
};

class GehalteneQuelle {
 public:
  // Opens `pfad` (a regular file; links followed). Throws "Quelle lesen: …".
  explicit GehalteneQuelle(const std::string& pfad);

  // The path that reads the held file, whatever happens to its name.
  const std::string& lesepfad() const { return lesepfad_; }

  // Throws "Quelle lesen: „<name>“ …" when the name no longer leads to the held file as it was at
  // the start: gone, another file in its place, or its content written over.
  void pruefen() const;

 private:
  std::string pfad_;
  Fd fd_;
  DateiStand anfang_;
  std::string lesepfad_;
};

// The German cause when `jetzt` (nothing: the name is gone) is not the file of `anfang`; nothing
// when it is. Pure.
std::optional<std::string> stand_vergleichen(const DateiStand& anfang, const std::optional<DateiStand>& jetzt);

}  // namespace vesk::clips
