// The streaming front end of one analysis: optional resampler to 22,050 Hz, then the mel stage.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "audio.hpp"
#include "mel.hpp"

namespace tamrola::stream {

inline constexpr std::uint32_t RATE = 22050;
inline constexpr std::size_t MEL_STRIDE = 1536;

class BeatStream {
 public:
  explicit BeatStream(std::uint32_t sample_rate);
  void push(runtime::Model& mel_model, std::span<const float> samples);
  runtime::Tensor finish(runtime::Model& mel_model);
  std::size_t frames() const { return mel_.frames(); }
  std::span<const float> rows() const { return mel_.rows(); }

 private:
  std::optional<audio::StreamResampler> resampler_;
  mel::MelStream mel_;
  std::vector<float> resampled_;
  bool failed_ = false;
};

}  // namespace tamrola::stream
