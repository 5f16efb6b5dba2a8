// Byte streams to and from the mask job's child processes (ffmpeg writers and readers, the
// segmentation service): a buffered writer and an exact-length reader over one pipe end, both
// with an optional deadline, and the wait that turns a failed ffmpeg exit into
// "ffmpeg (<label>): <its standard error>".
// The process ignores SIGPIPE (`sigpipe_aus`), so writing into a dead child gives the system's
// broken-pipe text instead of ending the program. One owner thread per object.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/fd.hpp"
#include "lib/kindlauf.hpp"

namespace vesk::maske {

// Sets SIGPIPE to ignored for the whole process (idempotent).
void sigpipe_aus();

// Thrown when a read or write through a pipe misses its deadline.
struct FristVerpasst : Fehler {
  using Fehler::Fehler;
};

// "keine Antwort in <n> s" / "nimmt in <n> s nichts an": the texts of a missed deadline.
std::string frist_text(bool lesen, std::chrono::milliseconds frist);

// Writes through a buffer of `kapazitaet` bytes; a chunk larger than the free space goes out
// directly after the buffer. Errors throw `Fehler` with the system's text alone.
class RohrSchreiber {
 public:
  RohrSchreiber(Fd fd, std::size_t kapazitaet);
  RohrSchreiber(RohrSchreiber&&) noexcept = default;
  RohrSchreiber& operator=(RohrSchreiber&&) noexcept = default;
  // From now on every flush or direct write must be done within `frist` (the descriptor becomes
  // non-blocking); a late one throws `FristVerpasst`.
  void frist_setzen(std::chrono::milliseconds frist);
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
  std::optional<std::chrono::milliseconds> frist_;
};

// Reads exactly `ziel.size()` bytes. True when complete; false when the stream ended first
// (`gelesen` then tells how far it got). Other errors throw `Fehler` with the system's text.
bool genau_lesen(int fd, std::span<std::uint8_t> ziel, std::size_t* gelesen = nullptr);
// The same within `frist` for the whole read; a late one throws `FristVerpasst`.
bool genau_lesen_bis(int fd, std::span<std::uint8_t> ziel, std::chrono::milliseconds frist);

// The text of a read that ended before it was complete.
inline constexpr std::string_view DATENENDE = "unerwartetes Ende der Daten";

// Waits for the child (its standard error drained all along): a failed exit throws
// "ffmpeg (<label>): <the error output's tail>".
void warten(kindprozess::Lauf& kind, std::string_view label);

}  // namespace vesk::maske
