// Byte streams to and from the mask job's child processes (ffmpeg writers and readers, the
// segmentation service): a buffered writer and an exact-length reader over one pipe end, and
// the wait that turns a failed ffmpeg exit into "ffmpeg (<label>): <its standard error>".
// The process ignores SIGPIPE (`sigpipe_aus`), so writing into a dead child gives the system's
// broken-pipe text instead of ending the program. One owner thread per object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/fd.hpp"
#include "lib/kindprozess.hpp"

namespace vesk::rechengrund {

// Sets SIGPIPE to ignored for the whole process (idempotent).
void sigpipe_aus();

// Writes through a buffer of `kapazitaet` bytes; a chunk larger than the free space goes out
// directly after the buffer. Errors throw `Fehler` with the system's text alone.
class RohrSchreiber {
 public:
  RohrSchreiber(Fd fd, std::size_t kapazitaet);
  RohrSchreiber(RohrSchreiber&&) noexcept = default;
  RohrSchreiber& operator=(RohrSchreiber&&) noexcept = default;
  void schreiben(std::span<const std::uint8_t> daten);
  void leeren();
  // Flushes and closes (the reader at the other end sees the end of its input).
  void schliessen();
  // Best-effort flush, then close; no error.
  void aufgeben() noexcept;
  bool offen() const { return fd_.offen(); }

 private:
  void direkt(const std::uint8_t* p, std::size_t n);
  Fd fd_;
  std::vector<std::uint8_t> puffer_;
  std::size_t belegt_ = 0;
};

// Reads exactly `ziel.size()` bytes. True when complete; false when the stream ended first
// (`gelesen` then tells how far it got). Other errors throw `Fehler` with the system's text.
bool genau_lesen(int fd, std::span<std::uint8_t> ziel, std::size_t* gelesen = nullptr);

// The text of a read that ended before it was complete.
inline constexpr std::string_view DATENENDE = "unerwartetes Ende der Daten";

// The child's standard error, read to its end once (a second call gives ""), trimmed.
std::string fehlertext(kindprozess::Kind& kind);

// Waits for the child: a failed exit throws "ffmpeg (<label>): <fehlertext>".
void warten(kindprozess::Kind& kind, std::string_view label);

}  // namespace vesk::rechengrund
