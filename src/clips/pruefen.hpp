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

// Blur strengths (`staerke_px`, a part's `hintergrund`) in pixels of a 1080-pixel-wide picture; the
// page offers 4 to 40. Zero or less means no blur (the chain keeps its least radius, 0.5 px, and a
// part sequence computes no person mask for such a run). The bound keeps the chain's numbers
// finite: the radius is strength × working width / 1080, which is infinite for the largest numbers
// a job can carry (about 1.8 × 10^308), and ffmpeg's lut then refuses the map. Nothing is lost
// below it: from about 7.4 × 10^7 px on, every map of the chain (radius, weight, mix) stands at its
// end for every focus value short of full focus at working widths from 540 px on, so no larger
// strength changes a pixel there.
inline constexpr double HOECHSTE_UNSCHAERFE_PX = 1e8;
bool staerke_gut(double px);  // not NaN and at most HOECHSTE_UNSCHAERFE_PX
std::string staerke_text();   // "Stärke darf höchstens 100000000 px sein"

// The most parts of a cut (`folge` or `stuecke`). The graph's length no longer limits it (it reaches
// ffmpeg in a file, graphdatei.hpp); the render's time does. A cut whose parts all run as one graph
// (hard cuts without depth of field) spends its time in ffmpeg's own scheduling, one thread walking
// a graph that grows with the parts for every frame: parts of 0.2 s with sound from a 320×180
// source took 19 s for 100 parts, 62 s for 200 and 320 s for 400 (memory 117 → 153 MB, graph
// 64 → 257 KB); 1,000 parts had rendered 4 % of the clip after 15 minutes. The cap keeps a render
// within minutes (bench/teile.py measures it).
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
