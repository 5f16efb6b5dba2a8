/*
 * Resamples a mono float stream chunk by chunk. `push` gathers input into blocks of CHUNK, `run`
 * passes each to `Sinc::process`, and the results wait in `pending_` until `release` hands them
 * out up to the limit from `allowed`. `finish` comes once, after the last `push`, and feeds
 * silence until the outstanding outputs exist. `Sinc` counts input and output by absolute index;
 * `history_` starts at `base_` and ends at `input_end_`, which `process` keeps true from call to
 * call.
 */
#include "audio.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "fehler.hpp"

namespace tamrola::audio {

namespace {

constexpr std::int64_t HALF = TAPS / 2;

// The window is 1 at u = 0.5, where the four coefficients add up, and 0.00006 before squaring at
// both ends, so the kernel fades out without a step.
double blackman_harris_squared(double u) {  // u in [0, 1]
  const double pi = std::numbers::pi;
  double w = 0.35875 - 0.48829 * std::cos(2 * pi * u) + 0.14128 * std::cos(4 * pi * u) -
             0.01168 * std::cos(6 * pi * u);
  return w * w;
}

}  // namespace

Sinc::Sinc(double ratio) : ratio_(ratio), base_(-HALF) {
  // The cutoff is relative to the input's Nyquist frequency. Going from 44,100 to 22,050 Hz the
  // ratio is 0.5 and fc 0.475; when the rate goes up, fc stays 0.95.
  const double fc = CUTOFF * std::min(1.0, ratio);
  const std::size_t n = TAPS * OVERSAMPLING + 1;
  std::vector<double> kern(n);
  for (std::size_t j = 0; j < n; ++j) {
    double x = static_cast<double>(j) / OVERSAMPLING - static_cast<double>(HALF);
    double a = std::numbers::pi * fc * x;
    // x is exactly 0 at j = 32,768, where sin(a) / a would be 0 / 0.
    double sinc = x == 0.0 ? 1.0 : std::sin(a) / a;
    kern[j] = fc * sinc * blackman_harris_squared(static_cast<double>(j) / (n - 1));
  }
  // Unity gain at DC: the taps at integer offsets sum to 1.
  double summe = 0;
  for (std::size_t j = 0; j < n; j += OVERSAMPLING) summe += kern[j];
  // The spare zero entry gives `table_[j + 1]` a slot even when rounding lifts frac + 255 to 256
  // and j becomes 65,536.
  table_.resize(n + 1, 0.0f);
  for (std::size_t j = 0; j < n; ++j) table_[j] = static_cast<float>(kern[j] / summe);
  history_.assign(HALF, 0.0f);  // silence before the first sample
  weights_.resize(TAPS);
}

std::size_t Sinc::output_frames_max() const {
  return static_cast<std::size_t>(std::ceil(CHUNK * ratio_ * MAX_RELATIVE_RATIO)) + 2;
}

// Outputs k with floor(k / ratio) + HALF < input_end are computable.
std::size_t Sinc::computable(std::uint64_t input_end) const {
  // No output has its right half yet; this also keeps the unsigned subtraction below from
  // wrapping.
  if (input_end <= static_cast<std::uint64_t>(HALF)) return 0;
  std::uint64_t last_center = input_end - HALF - 1;  // largest n0 allowed
  // A first estimate of the total count, which the two loops then correct for rounding. With ratio
  // 0.5 and input_end 8,192 the last centre is 8,063 and k is 4,032: output 4,031 sits at 8,062,
  // output 4,032 would sit at 8,064.
  auto k = static_cast<std::uint64_t>(std::floor((static_cast<double>(last_center) + 1.0) * ratio_));
  while (k > 0 && std::floor(static_cast<double>(k - 1) / ratio_) > static_cast<double>(last_center)) --k;
  while (std::floor(static_cast<double>(k) / ratio_) <= static_cast<double>(last_center)) ++k;
  return static_cast<std::size_t>(k > next_output_ ? k - next_output_ : 0);
}

std::size_t Sinc::output_frames_next() const { return computable(input_end_ + CHUNK); }

std::size_t Sinc::process(const float* chunk, std::size_t valid, float* out) {
  // Computed before `input_end_` moves, by the same expression as `output_frames_next`, so the
  // room checked in `run` matches what is written here.
  std::size_t anzahl = computable(input_end_ + CHUNK);
  history_.insert(history_.end(), chunk, chunk + valid);
  history_.insert(history_.end(), CHUNK - valid, 0.0f);
  input_end_ += CHUNK;
  for (std::size_t i = 0; i < anzahl; ++i) {
    // Derived from the absolute output index and not by adding up steps, so rounding errors don't
    // pile up over a long stream.
    double t = static_cast<double>(next_output_ + i) / ratio_;
    double n0 = std::floor(t);
    double frac = t - n0;
    // Tap m (0 … TAPS−1) reads input n0 − HALF + 1 + m at kernel position x = t − n.
    double pos0 = (frac + 2 * HALF - 1) * OVERSAMPLING;  // table position of tap 0 (x + HALF)
    // With frac = 0, pos0 is 255 · 256 = 65,280. Tap 127 then lands on 32,768, the kernel's
    // centre, and reads input n0 itself.
    auto j0 = static_cast<std::int64_t>(std::floor(pos0));
    float f = static_cast<float>(pos0 - static_cast<double>(j0));
    // Turns the absolute input index into one within `history_`. The last tap reads n0 + HALF,
    // which `computable` has ensured lies before `input_end_`.
    std::int64_t first = static_cast<std::int64_t>(n0) - HALF + 1 - base_;
    const float* x = history_.data() + first;
    float summe = 0.0f;
    for (std::size_t m = 0; m < TAPS; ++m) {
      std::int64_t j = j0 - static_cast<std::int64_t>(m * OVERSAMPLING);
      float w = j < 0 ? 0.0f : table_[j] + f * (table_[j + 1] - table_[j]);
      summe += w * x[m];
    }
    out[i] = summe;
  }
  next_output_ += anzahl;
  // Keep what the next output still reads.
  auto need = static_cast<std::int64_t>(std::floor(static_cast<double>(next_output_) / ratio_)) - HALF + 1;
  if (need > base_) {
    // With a very small ratio the next output may start beyond all samples held; the cap then
    // empties the buffer and `base_` ends up at `input_end_`.
    auto drop = std::min<std::int64_t>(need - base_, static_cast<std::int64_t>(history_.size()));
    history_.erase(history_.begin(), history_.begin() + drop);
    base_ += drop;
  }
  return anzahl;
}

StreamResampler::StreamResampler(std::uint32_t input_rate, std::uint32_t output_rate)
    : sinc_(input_rate && output_rate ? static_cast<double>(output_rate) / input_rate : 1.0) {
  // `sinc_` is built before this check; its fallback ratio of 1.0 keeps a zero rate from producing
  // a table for ratio 0 or infinity.
  if (input_rate == 0 || output_rate == 0) {
    throw Error("invalid sample rate: cannot resample from " + std::to_string(input_rate) + " Hz to " +
                std::to_string(output_rate) + " Hz");
  }
  ratio_ = static_cast<double>(output_rate) / input_rate;
  input_.reserve(CHUNK);
  scratch_.assign(sinc_.output_frames_max(), 0.0f);
}

std::uint64_t StreamResampler::allowed() const {
  // Below two input samples the value is negative, and converting that to unsigned would be
  // undefined. 44,100 samples at ratio 0.5 allow 22,049.
  double a = std::floor((static_cast<double>(total_input_) - 2.0) * ratio_);
  return a < 0 ? 0 : static_cast<std::uint64_t>(a);
}

void StreamResampler::run(std::span<const float> input, std::optional<std::size_t> partial) {
  if (input.size() < CHUNK) {
    throw Error("resampler input adapter: " + std::to_string(input.size()) + " frames available, " +
                std::to_string(CHUNK) + " needed");
  }
  std::size_t next = sinc_.output_frames_next();
  // `process` writes without knowing the buffer's size, so the room must be checked beforehand.
  if (scratch_.size() < next) {
    throw Error("resampler output adapter: room for " + std::to_string(scratch_.size()) + " frames, " +
                std::to_string(next) + " needed");
  }
  std::size_t n = sinc_.process(input.data(), partial.value_or(CHUNK), scratch_.data());
  pending_.insert(pending_.end(), scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(n));
}

void StreamResampler::release(std::vector<float>& out, std::uint64_t limit) {
  // `limit` counts from the start of the stream, not from this call.
  std::uint64_t room = limit > total_released_ ? limit - total_released_ : 0;
  auto n = static_cast<std::size_t>(std::min<std::uint64_t>(pending_.size(), room));
  out.insert(out.end(), pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
  total_released_ += n;
}

void StreamResampler::push(std::span<const float> samples, std::vector<float>& out) {
  total_input_ += samples.size();
  std::size_t pos = 0;
  while (pos < samples.size()) {
    std::size_t rest = samples.size() - pos;
    // Full chunks skip the copy only while nothing is held back, or they would overtake older
    // samples. With 5,000 held and 10,000 pushed, 3,192 complete the chunk and 6,808 are kept.
    if (input_.empty() && rest >= CHUNK) {
      run(samples.subspan(pos, CHUNK), std::nullopt);
      pos += CHUNK;
    } else {
      std::size_t n = std::min(rest, CHUNK - input_.size());
      input_.insert(input_.end(), samples.begin() + static_cast<std::ptrdiff_t>(pos),
                    samples.begin() + static_cast<std::ptrdiff_t>(pos + n));
      pos += n;
      if (input_.size() < CHUNK) break;
      run(input_, std::nullopt);
      input_.clear();
    }
    release(out, allowed());
  }
}

void StreamResampler::finish(std::vector<float>& out) {
  if (total_input_ == 0) throw Error("cannot resample empty input");
  // Fixed before flushing; the added silence doesn't count as input. For 10,000 samples at ratio
  // 0.5 the target is 4,999: `push` released 4,032, the padded rest yields 4,096 more, and 967 of
  // them are handed out.
  const std::uint64_t target = allowed();
  std::size_t rest = input_.size();
  input_.resize(CHUNK, 0.0f);
  run(input_, rest);
  std::fill(input_.begin(), input_.end(), 0.0f);
  auto have = [&] { return total_released_ + pending_.size(); };
  // Caps the silent chunks so that the loop ends even if outputs fail to appear. With 100 missing
  // at ratio 0.5, it is 1 + 4 = 5.
  std::uint64_t bound = 0;
  if (have() < target) {
    bound = static_cast<std::uint64_t>(
                std::ceil(static_cast<double>(target - have()) / (ratio_ * static_cast<double>(CHUNK)))) + 4;
  }
  std::uint64_t chunks = 0;
  while (have() < target && chunks < bound) {
    run(input_, 0);
    ++chunks;
  }
  if (have() < target) {
    throw Error("resampler flush produced " + std::to_string(have()) + " of " + std::to_string(target) +
                " frames after " + std::to_string(chunks) + " chunks");
  }
  release(out, target);
  // What remains lies past the target and is dropped.
  pending_.clear();
}

}  // namespace tamrola::audio
