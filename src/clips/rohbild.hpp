// The picture of a part sequence of several runs, handed to the encoder as raw frames. A filter
// graph keeps the frame pools of every filter until it ends, so one graph holding all runs of a
// long sequence (each with its size, frame-rate, depth-of-field and crossfade filters) grows with
// the number of runs. Here every run is read by a short-lived ffmpeg (with depth of field it reads
// its stretch of the focus track, its person mask and plate; a prepared part file is read by the
// ffmpeg of its run), which writes the run's frames in 4:2:0 as raw frames, each once; runs that
// move forward through the source share one ffmpeg and its reader (see sammellauf.hpp); the next
// ffmpeg starts while the encoder still works on the frames before it. vesk joins
// the runs: after a cut the next run's frames simply follow; the frames of a run from the next
// crossfade on go to a file, and the next run's first frames are blended over them, plane by
// plane. The encoder reads the frames from standard input; raw frames are lossless, so there is
// one lossy encode, as before.
//
// Pure planning; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auftrag/auftrag.hpp"
#include "auftrag/quelle.hpp"
#include "auftrag/schluessel.hpp"
#include "auftrag/stueck.hpp"
#include "auftrag/stufen.hpp"
#include "auftrag/unsicher.hpp"
#include "auftrag/zeitachse.hpp"
#include "clips/sammellauf.hpp"

namespace vesk::clips {

struct Laufkind {
  std::vector<std::string> args;  // ffmpeg arguments (without the program)
  std::int64_t erstes = 0;        // the clip's frame number of its first frame, as planned
  // From this frame on its frames go to `zwischen[datei]`, the outgoing picture of the next fade.
  std::optional<std::int64_t> halten_ab;
  std::size_t datei = 0;
  // Frames of the fade into this run: its first frames are blended over those the run before held
  // back (in `zwischen[1 - datei]`), the incoming share growing by 1 / `blende` a frame.
  std::int64_t blende = 0;
};

struct RohPlan {
  std::vector<Laufkind> kinder;
  std::vector<std::string> kodierer;  // the encoder's arguments; the picture from standard input
  std::size_t bild_bytes = 0;         // bytes of one raw frame
  std::uint64_t zwischen_bytes = 0;   // the most the two hand-over files hold at once
  // The ffmpegs that read the runs, in order (see sammellauf.hpp); empty: one per run.
  std::vector<Sammelkind> sammel;
};

// The plan of a clip whose parts form at least two runs (joined by crossfades or cuts, with or
// without depth of field), or that has prepared part files (slowed, sharpened, close-ups: each such
// file is read alone by an ffmpeg of its own, also inside a blurred or zoomed run); nothing
// for every other job (that one graph renders) and for one whose runs' frames would differ in size.
std::optional<RohPlan> rohplan(const auftrag::ClipAuftrag& auftrag, const std::string& ausgabe_pfad, const std::string& encoder,
                               const auftrag::QuelleInfo& quelle);

// Frame number on the clock of `fps_text` (an fps filter's rate) of a time written with six
// decimals, rounded as ffmpeg rounds it.
std::int64_t bildnummer(double sekunden, const std::string& fps_text);

}  // namespace vesk::clips
