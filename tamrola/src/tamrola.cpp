#include "tamrola.hpp"

#include <string>

#include "fehler.hpp"
#include "inference.hpp"
#include "mel.hpp"

namespace tamrola {

namespace {

constexpr float NONE = -1000.0f;  // logit of a frame no chunk kept

}  // namespace

Tamrola::Tamrola(runtime::Runtime& runtime, const std::filesystem::path& mel_model,
                 const std::filesystem::path& beat_model)
    : mel_(runtime.load_model(mel_model)), beat_(runtime.load_model(beat_model)) {}

Tamrola::Tamrola(std::unique_ptr<runtime::Model> mel_model, std::unique_ptr<runtime::Model> beat_model)
    : mel_(std::move(mel_model)), beat_(std::move(beat_model)) {}

Analysis Tamrola::begin(std::uint32_t sample_rate) {
  if (sample_rate == 0) throw Error("invalid sample rate: 0 Hz");
  return Analysis(*mel_, *beat_, picker_, sample_rate);
}

BeatAnalysis Tamrola::analyze_owned(std::vector<float> samples, std::uint32_t sample_rate) {
  Analysis analysis = begin(sample_rate);
  analysis.push(samples);
  std::vector<float>().swap(samples);  // released before the rest of the inference
  return analysis.finish();
}

Analysis::Analysis(runtime::Model& mel, runtime::Model& beat, const postprocessing::PeakPicker& picker,
                   std::uint32_t sample_rate)
    : mel_(mel), beat_model_(beat), picker_(picker), front_(sample_rate) {}

void Analysis::push(std::span<const float> samples) {
  front_.push(mel_, samples);
  run_ready_chunks();
}

// Chunk i starts at i · STEP − BORDER. Once the known frames reach its end it needs no padding on
// the right, and the total lies beyond (i + 1) · STEP, so chunk i + 1 exists and chunk i is not the
// last one (whose start depends on the total): it is exactly the chunk the whole spectrogram gives.
// Its kept frames, [i · STEP, (i + 1) · STEP), overlap no other chunk but the last.
void Analysis::run_ready_chunks() {
  for (;;) {
    const auto start = static_cast<std::int64_t>(chunks_done_) * inference::STEP - inference::BORDER;
    if (start + inference::CHUNK_FRAMES > static_cast<std::int64_t>(front_.frames())) return;
    run_chunk(front_.rows(), front_.frames(), static_cast<std::int32_t>(start), chunks_done_ * inference::STEP);
    ++chunks_done_;
  }
}

void Analysis::run_chunk(std::span<const float> rows, std::size_t frames, std::int32_t start, std::size_t from) {
  runtime::Inputs inputs;
  inputs.emplace_back("spectrogram", inference::extract_chunk(rows, frames, start));
  const std::size_t len = inputs.front().second.shape[1];
  auto outputs = beat_model_.run(inputs);
  auto b = inference::extract_output(outputs, "beat", "beat_logits");
  auto d = inference::extract_output(outputs, "downbeat", "downbeat_logits");
  const std::size_t needed = len - inference::BORDER;
  if (b.data.size() < needed || d.data.size() < needed) {
    throw Error("beat model returned " + std::to_string(std::min(b.data.size(), d.data.size())) +
                " values for a chunk of " + std::to_string(len) + " frames, expected at least " +
                std::to_string(needed));
  }
  for (std::size_t k = inference::BORDER; k + inference::BORDER + 1 <= len; ++k) {
    const std::int64_t i = start + static_cast<std::int64_t>(k);
    if (i < static_cast<std::int64_t>(from) || i >= static_cast<std::int64_t>(frames)) continue;
    const auto f = static_cast<std::size_t>(i);
    if (f >= beat_.size()) {
      beat_.resize(f + 1, NONE);
      downbeat_.resize(f + 1, NONE);
    }
    beat_[f] = b.data[k];
    downbeat_[f] = d.data[k];
  }
}

BeatAnalysis Analysis::finish() {
  runtime::Tensor spec = front_.finish(mel_);
  if (spec.shape.size() != 3 || spec.shape[0] != 1 || spec.shape[2] != mel::BANDS) {
    throw Error("Expected mel shape [1, T, 128], got " + als_liste(spec.shape));
  }
  const std::size_t t = spec.shape[1];
  beat_.resize(t, NONE);
  downbeat_.resize(t, NONE);
  // The chunks not run yet, last to first: where two overlap, the earlier one's frames stay; the
  // frames of the chunks that ran early are final.
  const auto starts = inference::generate_starts(t);
  const std::size_t from = chunks_done_ * inference::STEP;
  for (auto it = starts.rbegin(); it != starts.rend() && it < starts.rend() - static_cast<std::ptrdiff_t>(chunks_done_);
       ++it)
    run_chunk(spec.data, t, *it, from);
  auto [beats, downbeats] = picker_.decode(beat_, downbeat_);
  return BeatAnalysis{std::move(beats), std::move(downbeats), std::move(spec), std::move(beat_), std::move(downbeat_)};
}

}  // namespace tamrola
