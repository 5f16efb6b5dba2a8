// The camera chain: key points as one ffmpeg `zoompan` filter whose factor and window centre are
// piecewise-linear in the output frame number "on". Each expression is a balanced tree of `if`s
// over the pieces' first frames, so a frame evaluates the comparisons down to its own piece and
// that piece alone, however many key points the clip has. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auftrag/auftrag.hpp"

namespace vesk::clips {

// Frames [ab, ab + bilder) of a run on the run's frame clock.
struct BildStrecke {
  std::uint64_t ab = 0;
  std::uint64_t bilder = 0;
};

// `breite`×`hoehe` is the output size in px, `fps` the output frame rate. With `strecke` the
// chain renders that stretch of the run alone: its first frame is the run's frame `ab`, framed as
// on the whole run, and the points that shape no frame of it are left out.
std::string zoom_kette(const std::vector<auftrag::ZoomPunkt>& punkte, std::uint32_t breite, std::uint32_t hoehe, double fps,
                       const std::optional<BildStrecke>& strecke = std::nullopt);

// The key points of `anzahl` parts of one run with a camera, on the run's frame clock at `fps`:
// each part starts where the frames of the parts before it end (their counts, not their nominal
// lengths: a cut between source frames or a slowed part's rounding would shift every later part's
// framing), its own points clamped into its frames, the first point's framing held from its first
// frame and the last one's up to its last. So a cut changes the framing on the new part's first
// frame and no move glides across it. A part without points shows the whole picture. Empty when
// no point zooms in (as `auftrag::lauf_zoom`).
std::vector<auftrag::ZoomPunkt> lauf_kamera(const auftrag::FolgeTeil* erstes, std::size_t anzahl, double fps);

// The frames a part gives the run at `fps` (the source's rate): a slowed part those of its
// interpolated file, any other the source frames of its range.
std::uint64_t teil_bilder(const auftrag::FolgeTeil& teil, double fps);

}  // namespace vesk::clips
