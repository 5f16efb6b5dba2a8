// The streaming mel stage: feeds 22,050 Hz samples to the mel model in overlapping windows and
// stitches the kept frames into one spectrogram [1, T, 128], T = samples / 441 + 1.
//
// Window k keeps frames [s(k−1), s·k), runs the model from 64 frames of context before them to
// 63 hops after them, so every kept frame sees real signal on both sides. Boundaries depend only
// on absolute sample indices, never on how the samples arrived.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "runtime.hpp"

namespace tamrola::mel {

inline constexpr std::size_t HOP = 441;
inline constexpr std::size_t BANDS = 128;
inline constexpr std::size_t CONTEXT = 64;
inline constexpr std::size_t LOOKAHEAD = 27783;  // 63 hops

runtime::Tensor run_window(runtime::Model& model, std::span<const float> samples, std::size_t expected_frames);
void keep_frames(std::vector<float>& rows, const runtime::Tensor& tensor, std::size_t from, std::size_t to);

class MelStream {
 public:
  explicit MelStream(std::size_t stride);
  void push(runtime::Model& model, std::span<const float> samples);
  runtime::Tensor finish(runtime::Model& model);
  // The frames stitched so far (their number grows by the stride with every full window).
  std::size_t frames() const { return rows_.size() / BANDS; }
  std::span<const float> rows() const { return rows_; }

 private:
  struct Window {
    std::size_t context_start;  // frame h
    std::size_t keep_from;      // frame s(k−1)
    std::size_t keep_to;        // frame s·k (exclusive)
    std::size_t sample_end;     // absolute, exclusive
    std::size_t frames;         // expected from the model
  };
  Window full_window(std::size_t k) const;
  void run_buffered(runtime::Model& model, const Window& w);

  std::vector<float> buffer_;
  std::vector<float> rows_;
  std::size_t stride_;
  std::size_t windows_done_ = 0;
  std::size_t offset_ = 0;
  std::size_t total_ = 0;
};

}  // namespace tamrola::mel
