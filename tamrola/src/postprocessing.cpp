/*
 * Turns two rows of logits into beat and downbeat times. Peaks are found in each row separately as
 * frame positions and divided by the frame rate; downbeats then move onto the nearest beat.
 * Without beats the downbeats stay as found.
 */
#include "postprocessing.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "fehler.hpp"

namespace tamrola::postprocessing {

// A peak is positive and no frame within 3 on either side exceeds it, so equal neighbours all
// qualify. They merge into a running mean while the next lies at most 1 from it: frames 10 and 11
// give 10.5, but an equal frame 12 is 1.5 away and starts a new peak.
std::vector<double> find_peaks(const std::vector<float>& logits) {
  const std::size_t n = logits.size();
  std::vector<double> peaks;
  bool open = false;
  double m = 0.0;
  double c = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    if (!(logits[j] > 0.0f)) continue;
    std::size_t von = j >= 3 ? j - 3 : 0;
    std::size_t bis = std::min(j + 3, n - 1);
    bool candidate = true;
    for (std::size_t i = von; i <= bis && candidate; ++i) candidate = !(logits[i] > logits[j]);
    if (!candidate) continue;
    const auto p = static_cast<double>(j);
    if (open && p - m <= 1.0) {
      c += 1.0;
      m += (p - m) / c;
    } else {
      if (open) peaks.push_back(m);
      open = true;
      m = p;
      c = 1.0;
    }
  }
  if (open) peaks.push_back(m);
  return peaks;
}

// Needs ascending, non-empty beats; decode checks for the empty case. A tie goes to the earlier
// beat: with beats at 1.0 and 2.0, 1.5 becomes 1.0. Downbeats landing on the same beat collapse
// into one.
std::vector<float> snap_downbeats_to_beats(const std::vector<float>& beats, const std::vector<float>& downbeats) {
  std::vector<float> snapped;
  snapped.reserve(downbeats.size());
  for (float d : downbeats) {
    auto w = static_cast<std::size_t>(std::lower_bound(beats.begin(), beats.end(), d) - beats.begin());
    if (w == 0) {
      snapped.push_back(beats.front());
    } else if (w == beats.size()) {
      snapped.push_back(beats.back());
    } else {
      float frueher = beats[w - 1];
      float spaeter = beats[w];
      snapped.push_back(std::fabs(d - frueher) <= std::fabs(spaeter - d) ? frueher : spaeter);
    }
  }
  std::sort(snapped.begin(), snapped.end());
  snapped.erase(std::unique(snapped.begin(), snapped.end()), snapped.end());
  return snapped;
}

std::pair<std::vector<float>, std::vector<float>> PeakPicker::decode(const std::vector<float>& beat_logits,
                                                                     const std::vector<float>& downbeat_logits) const {
  if (beat_logits.size() != downbeat_logits.size()) {
    throw Error("beat_logits length (" + std::to_string(beat_logits.size()) + ") != downbeat_logits length (" +
                std::to_string(downbeat_logits.size()) + ")");
  }
  auto times = [&](const std::vector<float>& logits) {
    std::vector<float> t;
    for (double p : find_peaks(logits)) t.push_back(static_cast<float>(p / static_cast<double>(fps)));
    return t;
  };
  auto beats = times(beat_logits);
  auto downbeats = times(downbeat_logits);
  if (!beats.empty()) downbeats = snap_downbeats_to_beats(beats, downbeats);
  return {std::move(beats), std::move(downbeats)};
}

}  // namespace tamrola::postprocessing
