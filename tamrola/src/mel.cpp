/*
 * Turns samples that arrive in pieces into one spectrogram by running a model on fixed windows.
 * Pushing fills the buffer up to the end of the next window, runs it, appends its kept frames to
 * the rows and drops the samples no later window needs. Finishing runs the shorter rest and hands
 * over all rows, so it comes last and once. Window positions are absolute; the offset turns them
 * into buffer positions.
 */
#include "mel.hpp"

#include <algorithm>
#include <cassert>
#include <string>

#include "fehler.hpp"

namespace tamrola::mel {

runtime::Tensor run_window(runtime::Model& model, std::span<const float> samples, std::size_t expected_frames) {
  runtime::Inputs inputs;
  inputs.emplace_back("audio_pcm", runtime::Tensor{{1, samples.size()}, {samples.begin(), samples.end()}});
  auto outputs = model.run(inputs);
  auto it = outputs.find("mel_spectrogram");
  if (it == outputs.end()) throw Error("Model missing 'mel_spectrogram' output");
  runtime::Tensor t = std::move(it->second);
  if (t.shape.size() != 3 || t.shape[0] != 1 || t.shape[2] != BANDS) {
    throw Error("Unexpected mel shape: " + als_liste(t.shape));
  }
  // The count must match exactly because the callers pick their kept frames by position.
  if (t.shape[1] != expected_frames) {
    throw Error("mel graph returned " + std::to_string(t.shape[1]) + " frames for " +
                std::to_string(samples.size()) + " samples, expected " + std::to_string(expected_frames) +
                " (is the mel model's hop " + std::to_string(HOP) + "?)");
  }
  return t;
}

void keep_frames(std::vector<float>& rows, const runtime::Tensor& tensor, std::size_t from, std::size_t to) {
  rows.insert(rows.end(), tensor.data.begin() + static_cast<std::ptrdiff_t>(from * BANDS),
              tensor.data.begin() + static_cast<std::ptrdiff_t>(to * BANDS));
}

MelStream::MelStream(std::size_t stride) : stride_(stride) {
  if (stride == 0 || stride % CONTEXT != 0) throw std::logic_error("bad mel stride");
  // Room for the longest full window: the stride and 64 context frames of 441 samples each, plus
  // the lookahead (64 · 441 + 27,783 = 56,007).
  buffer_.reserve(stride * HOP + 56007);
}

// k counts from 1. With a stride of 1,536, window 2 keeps frames 1,536 to 3,072, starts at frame
// 1,472 and ends at sample 1,382,535. That is 733,383 samples, hence 1,663 + 1 = 1,664 expected
// frames.
MelStream::Window MelStream::full_window(std::size_t k) const {
  Window w;
  w.keep_from = stride_ * (k - 1);
  w.keep_to = stride_ * k;
  w.context_start = w.keep_from > CONTEXT ? w.keep_from - CONTEXT : 0;
  w.sample_end = w.keep_to * HOP + LOOKAHEAD;
  w.frames = w.keep_to - w.context_start + CONTEXT;
  return w;
}

void MelStream::run_buffered(runtime::Model& model, const Window& w) {
  std::size_t von = w.context_start * HOP - offset_;
  std::size_t bis = std::min(w.sample_end, offset_ + buffer_.size()) - offset_;
  auto t = run_window(model, std::span<const float>(buffer_).subspan(von, bis - von), w.frames);
  keep_frames(rows_, t, w.keep_from - w.context_start, w.keep_to - w.context_start);
  ++windows_done_;
  std::size_t next = stride_ * windows_done_;
  std::size_t drop_to = (next > CONTEXT ? next - CONTEXT : 0) * HOP;
  if (drop_to > offset_) {
    std::size_t n = std::min(drop_to - offset_, buffer_.size());
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
    offset_ += n;
  }
}

void MelStream::push(runtime::Model& model, std::span<const float> samples) {
  total_ += samples.size();
  std::size_t pos = 0;
  for (;;) {
    Window w = full_window(windows_done_ + 1);
    std::size_t have = offset_ + buffer_.size();
    if (have < w.sample_end) {
      // Takes no more than the next window lacks, so the buffer holds at most one window however
      // large the piece is.
      std::size_t n = std::min(w.sample_end - have, samples.size() - pos);
      buffer_.insert(buffer_.end(), samples.begin() + static_cast<std::ptrdiff_t>(pos),
                     samples.begin() + static_cast<std::ptrdiff_t>(pos + n));
      pos += n;
      if (offset_ + buffer_.size() < w.sample_end) return;
    }
    run_buffered(model, w);
  }
}

runtime::Tensor MelStream::finish(runtime::Model& model) {
  if (total_ == 0) throw Error("cannot compute a mel spectrogram of empty input");
  while ((stride_ * windows_done_ + stride_) * HOP + LOOKAHEAD <= total_) run_buffered(model, full_window(windows_done_ + 1));
  // The first c frames are already stitched; the rest starts up to 64 frames earlier for context
  // and has no lookahead. 44,100 samples fill no window and give 100 + 1 = 101 frames.
  const std::size_t c = stride_ * windows_done_;
  const std::size_t h = c > CONTEXT ? c - CONTEXT : 0;
  const std::size_t frames = total_ / HOP + 1;
  std::size_t von = h * HOP - offset_;
  auto t = run_window(model, std::span<const float>(buffer_).subspan(von), frames - h);
  keep_frames(rows_, t, c - h, frames - h);
  if (rows_.size() != frames * BANDS) {
    throw Error("mel stream emitted " + std::to_string(rows_.size() / BANDS) + " frames, expected " +
                std::to_string(frames));
  }
  return runtime::Tensor{{1, frames, BANDS}, std::move(rows_)};
}

}  // namespace tamrola::mel
