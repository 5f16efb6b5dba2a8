// Three steps over frames 0 … n − 1 that overlap: while the calling thread runs the middle step
// on frame i, the first step runs on frame i + 1 and the last on frame i − 1, each on a thread of
// its own. Every step sees the frames in order, and the steps of one frame run one after the
// other (first, middle, last), so the results are those of running the frames one by one.
//
// Data a step keeps per frame needs slots: the first step's output for frame i + 1 is written
// while the middle step reads frame i's (two slots); the middle step's output for frame i is
// written while the last step reads frame i − 1's (two slots); data that lives from the first
// step to the last (three slots).
//
// An error ends the run: the steps still running are waited for, then the error of the earliest
// frame is thrown (within one frame the earlier step's), the same one a run frame by frame would
// have met first.
#pragma once

#include <cstddef>
#include <functional>

namespace vesk::nachschaerfen {

using Schritt = std::function<void(std::size_t)>;

void band(std::size_t n, const Schritt& vor, const Schritt& mitte, const Schritt& nach);

}  // namespace vesk::nachschaerfen
