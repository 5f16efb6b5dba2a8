// A running frame read (see bilder.hpp) seen as a stream of whole RGB24 frames, for the loops
// that analyse a stretch of a source frame by frame (focus tracks, person boxes, faces, stills).
// ffmpeg's standard error is drained while the frames are read, keeping its last 8 KiB (see
// lib/kindlauf.hpp). The stream owns the ffmpeg child: leaving a loop early (an exception) kills
// and reaps it. Blocking; one owner.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "blende/bilder.hpp"
#include "lib/kindlauf.hpp"

namespace vesk::blende {

class Bildstrom {
 public:
  // Starts the reader; the lookup's text, "ffmpeg starten: …", "ffmpeg ohne Ausgabe".
  explicit Bildstrom(const BilderAuftrag& auftrag);

  // Fills `bild` (its size is the frame's byte count) with the next frame: true; false at the end
  // of the stream (also after a partial last frame). Other read errors: "Bild lesen: {cause}".
  bool naechstes(std::vector<std::uint8_t>& bild);

  // Ends the read: kills ffmpeg first when the caller stopped before the stream's end, closes the
  // output and reaps it. The exit code (none: ended by a signal).
  std::optional<int> beenden(bool vorzeitig);

  // ffmpeg's error output as far as kept, valid UTF-8, trimmed (complete after `beenden`).
  std::string fehler_text() const { return lauf_.fehlertext(); }

 private:
  kindprozess::Lauf lauf_;
};

}  // namespace vesk::blende
