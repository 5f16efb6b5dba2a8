// The sound of a range as ffmpeg decodes it: ffmpeg runs with its standard output read by a
// thread of its own, which keeps every byte (ffmpeg never waits on a full pipe while the reader of
// the samples computes), and the samples are handed on as 32-bit floats while ffmpeg still
// decodes. Destroying a stream that has not reached its end kills ffmpeg and waits for the thread.
#pragma once

#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/kindprozess.hpp"
#include "ton/kind.hpp"

namespace vesk::takt {

class Tonstrom {
 public:
  // Starts the program (ffmpeg writing little-endian f32 to standard output). Throws
  // `kindprozess::StartFehler`.
  Tonstrom(const std::filesystem::path& programm, const std::vector<std::string>& argumente);
  Tonstrom(const Tonstrom&) = delete;
  Tonstrom& operator=(const Tonstrom&) = delete;
  ~Tonstrom();

  // The samples decoded since the last call, waiting for some; empty once the output has closed
  // and all were handed on (a trailing partial group of 4 bytes is dropped).
  std::vector<float> naechste();
  // After the output has closed: the program's exit code and standard error, once it is reaped.
  // Throws `ton::LeseFehler` when reading failed.
  ton::KindErgebnis ende();

 private:
  void lesen();

  kindprozess::Kind kind_;
  std::mutex sperre_;
  std::condition_variable neu_;
  std::string bytes_;  // read, not handed on yet
  std::string rest_;   // a partial group of 4 bytes from the last hand-on
  std::string err_;
  std::exception_ptr fehler_;
  bool zu_ = false;
  std::thread leser_;
};

}  // namespace vesk::takt
