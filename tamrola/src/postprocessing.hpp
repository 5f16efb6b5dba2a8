// Peak picking on the per-frame logits: candidates, merging of neighbours, snapping of
// downbeats onto beats. Positions are frame numbers; times are frames / 50.
#pragma once

#include <utility>
#include <vector>

namespace tamrola::postprocessing {

std::vector<double> find_peaks(const std::vector<float>& logits);
std::vector<float> snap_downbeats_to_beats(const std::vector<float>& beats, const std::vector<float>& downbeats);

struct PeakPicker {
  float fps = 50.0f;
  // (beat times, downbeat times) in seconds.
  std::pair<std::vector<float>, std::vector<float>> decode(const std::vector<float>& beat_logits,
                                                           const std::vector<float>& downbeat_logits) const;
};

}  // namespace tamrola::postprocessing
