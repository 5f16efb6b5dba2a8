// The beat-tracking engine: a mel model and a beat model, loaded once and reused. One analysis
// at a time (the owner holds the engine under a lock); chunks run on the calling thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "postprocessing.hpp"
#include "runtime.hpp"

namespace tamrola {

struct BeatAnalysis {
  std::vector<float> beats;      // seconds, ascending
  std::vector<float> downbeats;  // seconds, ascending, each one of the beats when there are beats
  runtime::Tensor spectrogram;   // [1, T, 128]
  std::vector<float> beat_logits;
  std::vector<float> downbeat_logits;
};

class Tamrola {
 public:
  Tamrola(runtime::Runtime& runtime, const std::filesystem::path& mel_model, const std::filesystem::path& beat_model);
  Tamrola(std::unique_ptr<runtime::Model> mel_model, std::unique_ptr<runtime::Model> beat_model);
  BeatAnalysis analyze_owned(std::vector<float> samples, std::uint32_t sample_rate);

 private:
  std::unique_ptr<runtime::Model> mel_;
  std::unique_ptr<runtime::Model> beat_;
  postprocessing::PeakPicker picker_;
};

}  // namespace tamrola
