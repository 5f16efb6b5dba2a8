// Consecutive runs of a part sequence read by one ffmpeg. Each run's ffmpeg starts, opens the
// source, seeks and decodes from the key frame before its first frame; with many short runs that
// is most of a render's work (a key frame every few seconds, a run of one second). When the runs
// move forward through the source with small gaps between them, one ffmpeg reads them all with a
// single reader: it decodes on from one run's stretch to the next, and each run's own chain (as
// its own ffmpeg would run it) takes its frames from that reader. The runs' frames leave one after
// another in one pipe; every frame is marked with its run's number in a file beside the clip (see
// `MARKEN_ENDUNG`), written before the frame itself, so that the frames are told apart.
//
// Pure text work; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "auftrag/quelle.hpp"

namespace vesk::clips {

inline constexpr const char* MARKEN_ENDUNG = ".marken";
// Stands in the graph of a shared ffmpeg where the path of its mark file goes (known at its start).
inline constexpr const char* MARKEN_PLATZ = "@marken@";
// The key of a run's mark: the file has a line "vesk_lauf=<run's number>" per frame.
inline constexpr const char* MARKEN_SCHLUESSEL = "vesk_lauf";

// Runs [von, bis) and the ffmpeg that reads them; `args` empty: run `von` alone, with its own list.
struct Sammelkind {
  std::size_t von = 0;
  std::size_t bis = 0;
  std::vector<std::string> args;
};

// Gap in the source, in seconds, that a shared reader decodes through rather than a run of its own
// seeking (about the work of one ffmpeg's start).
inline constexpr double SAMMEL_LUECKE = 2.0;
// Seconds a cut may start before the end of the one before (its read-ahead past its end): the
// frames in between go to both and wait for the later one.
inline constexpr double SAMMEL_UEBERLAPPUNG = 0.2;
// Runs at most in one ffmpeg: its graph keeps every run's filters until it ends.
inline constexpr std::size_t SAMMEL_HOECHSTENS = 8;

// The runs grouped, in order, covering all of them. `eigene[k]`: run k's list with a reader of its
// own per cut (`laufbild_args(…, true)`). Runs share an ffmpeg when they read nothing but source
// cuts, every cut starting after the end of the one before (at most `SAMMEL_LUECKE` later, at
// most `SAMMEL_UEBERLAPPUNG` earlier),
// and their lists are alike but for the graph.
std::vector<Sammelkind> sammeln(const std::vector<std::vector<std::string>>& eigene, const auftrag::QuelleInfo& quelle);

}  // namespace vesk::clips
