// Streaming resampling of one channel to the engine's rate.
//
// `Sinc` is a windowed-sinc resampler (256 taps, cutoff 0.95 of the lower Nyquist frequency,
// 256-fold oversampled kernel table with linear interpolation, squared Blackman-Harris window)
// working in fixed input chunks. Output sample k is centred on input position k / ratio, so the
// output has no start delay: a beat of a 44.1 kHz source lands at the same time at 22,050 Hz.
// `StreamResampler` feeds it in chunks of 8,192 frames and releases floor((N − 2) · ratio)
// samples in total for N input samples, independent of how the input was split.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tamrola::audio {

inline constexpr std::size_t CHUNK = 8192;
inline constexpr std::size_t TAPS = 256;
inline constexpr std::size_t OVERSAMPLING = 256;
inline constexpr double CUTOFF = 0.95;
inline constexpr double MAX_RELATIVE_RATIO = 2.0;

class Sinc {
 public:
  explicit Sinc(double ratio);
  // Most outputs one chunk can give at any ratio within the relative bound.
  std::size_t output_frames_max() const;
  // Outputs the next chunk will give.
  std::size_t output_frames_next() const;
  // Takes one chunk of CHUNK frames of which the first `valid` count (the rest reads as silence),
  // writes the outputs that became computable to `out`, returns their number.
  std::size_t process(const float* chunk, std::size_t valid, float* out);

 private:
  std::size_t computable(std::uint64_t input_end) const;
  double ratio_;
  std::vector<float> table_;     // kernel at x = j / OVERSAMPLING − TAPS/2, j = 0 … TAPS·OVERSAMPLING
  std::vector<float> history_;   // input samples from absolute index base_
  std::int64_t base_;
  std::uint64_t input_end_ = 0;  // absolute index after the last sample taken
  std::uint64_t next_output_ = 0;
  std::vector<float> weights_;
};

class StreamResampler {
 public:
  StreamResampler(std::uint32_t input_rate, std::uint32_t output_rate);
  void push(std::span<const float> samples, std::vector<float>& out);
  void finish(std::vector<float>& out);

 private:
  void run(std::span<const float> input, std::optional<std::size_t> partial);
  void release(std::vector<float>& out, std::uint64_t allowed);
  std::uint64_t allowed() const;

  Sinc sinc_;
  std::vector<float> input_;
  std::vector<float> pending_;
  std::vector<float> scratch_;
  double ratio_;
  std::uint64_t total_input_ = 0;
  std::uint64_t total_released_ = 0;
};

}  // namespace tamrola::audio
