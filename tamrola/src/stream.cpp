/*
 * Passes samples to the mel stage, through a resampler when the rate is not 22,050 Hz; finish
 * comes last, once, after all pushes.
 */
#include "stream.hpp"

#include "fehler.hpp"

namespace tamrola::stream {

BeatStream::BeatStream(std::uint32_t sample_rate) : mel_(MEL_STRIDE) {
  if (sample_rate != RATE) resampler_.emplace(sample_rate, RATE);
}

void BeatStream::push(runtime::Model& mel_model, std::span<const float> samples) {
  try {
    if (!resampler_) {
      mel_.push(mel_model, samples);
      return;
    }
    for (std::size_t pos = 0; pos < samples.size();) {
      std::size_t n = std::min(samples.size() - pos, audio::CHUNK);
      resampler_->push(samples.subspan(pos, n), resampled_);
      mel_.push(mel_model, resampled_);
      resampled_.clear();
      pos += n;
    }
  } catch (...) {
    // Part of the samples may already be consumed, so finish refuses to go on from here.
    failed_ = true;
    throw;
  }
}

runtime::Tensor BeatStream::finish(runtime::Model& mel_model) {
  if (failed_) throw Error("BeatStream used after an error");
  if (resampler_) {
    // The resampler's remaining samples must reach the mel stage before that is closed.
    resampler_->finish(resampled_);
    mel_.push(mel_model, resampled_);
    resampled_.clear();
  }
  return mel_.finish(mel_model);
}

}  // namespace tamrola::stream
