// Checks that decide whether a render job's cut and camera key points can be rendered at all.
// Each returns nothing when valid, else the German text of the first fault (positions count from
// 1). Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "auftrag/auftrag.hpp"
#include "auftrag/quelle.hpp"

namespace vesk::clips {

// No time of a job (source positions, crossfades, key points, music) lies beyond a day.
inline constexpr double HOECHSTE_ZEIT = 24.0 * 3600.0;

// Blur strengths (`staerke_px`, a part's `hintergrund`) in pixels of a 1080-pixel-wide picture:
// 0 (none) up to this; the page offers 4 to 40.
inline constexpr double HOECHSTE_UNSCHAERFE_PX = 200.0;
bool staerke_gut(double px);
std::string staerke_text();  // "Stärke muss zwischen 0 und 200 px liegen"

// The most parts of a cut (`folge` or `stuecke`): each adds its own chain to ffmpeg's filter graph,
// and the graph is one argument of limited length.
inline constexpr std::size_t HOECHSTE_TEILE = 400;

// The cut in whichever form the job uses (`folge`, else `stuecke`, else `start`/`end`) and the
// key points of every part (12 for close-up parts, else 3).
std::optional<std::string> plenvik_pruefen(const auftrag::ClipAuftrag& auftrag);

// The parts of a sequence against the probed source, before any work: every part that reads the
// source must lie within its picture (at most a frame past its end: the last frame is held that
// long) and span at least one of its frames. A part without frames leaves its run empty, and a
// crossfade into an empty run waits for good; a part past the picture's end would also make the
// clip shorter than planned. Nothing for the other forms.
std::optional<std::string> folge_gegen_quelle(const auftrag::ClipAuftrag& auftrag, const auftrag::QuelleInfo& quelle);

// One list of key points against the highest allowed zoom factor (3.0 or 12.0).
std::optional<std::string> zoom_pruefen_bis(const std::vector<auftrag::ZoomPunkt>& punkte, double hoechster_faktor);

}  // namespace vesk::clips
