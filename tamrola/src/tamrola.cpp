#include "tamrola.hpp"

#include <string>

#include "fehler.hpp"
#include "inference.hpp"
#include "mel.hpp"
#include "stream.hpp"

namespace tamrola {

Tamrola::Tamrola(runtime::Runtime& runtime, const std::filesystem::path& mel_model,
                 const std::filesystem::path& beat_model)
    : mel_(runtime.load_model(mel_model)), beat_(runtime.load_model(beat_model)) {}

Tamrola::Tamrola(std::unique_ptr<runtime::Model> mel_model, std::unique_ptr<runtime::Model> beat_model)
    : mel_(std::move(mel_model)), beat_(std::move(beat_model)) {}

BeatAnalysis Tamrola::analyze_owned(std::vector<float> samples, std::uint32_t sample_rate) {
  if (sample_rate == 0) throw Error("invalid sample rate: 0 Hz");
  runtime::Tensor spec;
  {
    stream::BeatStream front(sample_rate);
    front.push(*mel_, samples);
    std::vector<float>().swap(samples);  // released before inference
    spec = front.finish(*mel_);
  }
  if (spec.shape.size() != 3 || spec.shape[0] != 1 || spec.shape[2] != mel::BANDS) {
    throw Error("Expected mel shape [1, T, 128], got " + als_liste(spec.shape));
  }
  const std::size_t t = spec.shape[1];
  std::vector<float> beat(t, -1000.0f);
  std::vector<float> downbeat(t, -1000.0f);
  auto starts = inference::generate_starts(t);
  for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
    const std::int32_t start = *it;
    runtime::Inputs inputs;
    inputs.emplace_back("spectrogram", inference::extract_chunk(spec, start));
    const std::size_t len = inputs.front().second.shape[1];
    auto outputs = beat_->run(inputs);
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
      if (i < 0 || i >= static_cast<std::int64_t>(t)) continue;
      beat[static_cast<std::size_t>(i)] = b.data[k];
      downbeat[static_cast<std::size_t>(i)] = d.data[k];
    }
  }
  auto [beats, downbeats] = picker_.decode(beat, downbeat);
  return BeatAnalysis{std::move(beats), std::move(downbeats), std::move(spec), std::move(beat), std::move(downbeat)};
}

}  // namespace tamrola
