// The beat-tracking engine: a mel model and a beat model, loaded once and reused. One analysis
// at a time (the owner holds the engine under a lock); chunks run on the calling thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "postprocessing.hpp"
#include "runtime.hpp"
#include "stream.hpp"

namespace tamrola {

struct BeatAnalysis {
  std::vector<float> beats;      // seconds, ascending
  std::vector<float> downbeats;  // seconds, ascending, each one of the beats when there are beats
  runtime::Tensor spectrogram;   // [1, T, 128]
  std::vector<float> beat_logits;
  std::vector<float> downbeat_logits;
};

// One analysis fed piece by piece, e.g. while the samples are still being decoded: the mel model
// runs on every window as soon as its samples are there, the beat model on every chunk whose
// frames are all known and that cannot be the last one (its successor has begun); the rest runs
// in `finish`. The result is the same whatever the pieces. Uses the engine's models: one analysis
// at a time, under the engine owner's lock; after an error the analysis is spent.
class Analysis {
 public:
  void push(std::span<const float> samples);
  BeatAnalysis finish();

 private:
  friend class Tamrola;
  Analysis(runtime::Model& mel, runtime::Model& beat, const postprocessing::PeakPicker& picker,
           std::uint32_t sample_rate);
  void run_ready_chunks();
  // Runs the beat model on the chunk at `start` and keeps its frames from `from` on.
  void run_chunk(std::span<const float> rows, std::size_t frames, std::int32_t start, std::size_t from);

  runtime::Model& mel_;
  runtime::Model& beat_model_;
  const postprocessing::PeakPicker& picker_;
  stream::BeatStream front_;
  std::vector<float> beat_;
  std::vector<float> downbeat_;
  std::size_t chunks_done_ = 0;  // chunks 0 … n−1 ran early: frames [0, n · STEP) are final
};

class Tamrola {
 public:
  Tamrola(runtime::Runtime& runtime, const std::filesystem::path& mel_model, const std::filesystem::path& beat_model);
  Tamrola(std::unique_ptr<runtime::Model> mel_model, std::unique_ptr<runtime::Model> beat_model);
  BeatAnalysis analyze_owned(std::vector<float> samples, std::uint32_t sample_rate);
  // Throws `Error` for a sample rate of 0.
  Analysis begin(std::uint32_t sample_rate);

 private:
  std::unique_ptr<runtime::Model> mel_;
  std::unique_ptr<runtime::Model> beat_;
  postprocessing::PeakPicker picker_;
};

}  // namespace tamrola
