// A frame read (see bilder.hpp) for jobs that read whole frames to the end: ffmpeg's standard
// error is drained on a thread of its own while the frames are read, keeping only its last 8 KiB,
// so a chatty ffmpeg can neither block on a full pipe nor fill the memory. Destroying the reader
// kills an ffmpeg that still runs, then collects the drain thread. Blocking; one owner.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "blende/bilder.hpp"

namespace vesk::blende {

class BildLeser {
 public:
  // Starts ffmpeg: the lookup's text or "ffmpeg starten: …".
  explicit BildLeser(const BilderAuftrag& auftrag);
  ~BildLeser();
  BildLeser(const BildLeser&) = delete;
  BildLeser& operator=(const BildLeser&) = delete;

  // Fills `ziel` with the next bytes of the stream: true when complete, false when the stream
  // ended first. Other read errors throw the system's text.
  bool lesen(std::span<std::uint8_t> ziel);

  // Closes the output and waits for ffmpeg: its exit code (none: ended by a signal). A failed
  // wait throws the system's text.
  std::optional<int> beenden();

  // ffmpeg's standard error as far as kept, valid UTF-8, trimmed (complete after `beenden`).
  std::string fehler_text();

 private:
  void abfluss_beenden();
  kindprozess::Kind kind_;
  std::mutex sperre_;
  std::string ende_;  // the last bytes of standard error
  std::thread abfluss_;
};

}  // namespace vesk::blende
