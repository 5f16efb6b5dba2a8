// The picture of a part sequence of several runs, handed to the encoder as raw frames. A filter
// graph keeps the frame pools of every filter until it ends, so one graph holding all runs of a
// long sequence (each with its size, frame-rate, depth-of-field and crossfade filters) grows with
// the number of runs. Here every run is read by a short-lived ffmpeg of its own, one after another
// (with depth of field it reads its stretch of the focus track, its person mask and plate), which
// writes the clip's frames from its crossfade on (the fade into it, then its own frames) as raw
// frames; the frames from the next crossfade on go to a file that the next run's ffmpeg takes as
// the outgoing picture of its fade; after a cut the next run's frames simply follow. The encoder
// reads the frames from standard input. The frames are the very ones the single graph gives (raw
// frames are lossless: one lossy encode, as before): with a crossfade anywhere in the sequence the
// single graph turns every frame into the fade's format, with cuts only it keeps the runs' format,
// and the raw frames follow suit.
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

namespace vesk::clips {

struct Laufkind {
  std::vector<std::string> args;  // ffmpeg arguments (without the program)
  std::int64_t erstes = 0;        // the clip's frame number of its first frame, as planned
  // From this frame on its frames go to `zwischen[datei]`, the outgoing picture of the next fade.
  std::optional<std::int64_t> halten_ab;
  std::size_t datei = 0;
  // Frames from this one on are none of the clip's: they are read and dropped.
  std::optional<std::int64_t> ende;
};

struct RohPlan {
  std::vector<Laufkind> kinder;
  std::vector<std::string> kodierer;  // the encoder's arguments; the picture from standard input
  std::size_t bild_bytes = 0;         // bytes of one raw frame
  std::uint64_t zwischen_bytes = 0;   // the most the two hand-over files hold at once
};

// The plan of a clip whose parts form at least two runs (joined by crossfades or cuts, with or
// without depth of field), or that has prepared part files (slowed, sharpened, close-ups: each such
// file is read by the ffmpeg of its run, alone when the run has neither blur nor zoom); nothing
// for every other job (that one graph renders) and for one whose runs' frames would differ in size.
// `zwischen`: two files the runs hand their fades' outgoing frames over in, taking turns.
std::optional<RohPlan> rohplan(const auftrag::ClipAuftrag& auftrag, const std::string& ausgabe_pfad, const std::string& encoder,
                               const auftrag::QuelleInfo& quelle, const std::array<std::string, 2>& zwischen);

// Frame number on the clock of `fps_text` (an fps filter's rate) of a time written with six
// decimals, rounded as ffmpeg rounds it.
std::int64_t bildnummer(double sekunden, const std::string& fps_text);

}  // namespace vesk::clips
