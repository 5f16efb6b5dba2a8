/*
 * Cuts a spectrogram into overlapping chunks for a model and takes named tensors out of its
 * outputs. The starts are spaced so that the inner frames of neighbouring chunks, without 6 at
 * either edge, join up or overlap. Extraction turns one start into a [1, len, 128] tensor, with
 * zero rows where the chunk reaches past the data.
 */
#include "inference.hpp"

#include <algorithm>

#include "fehler.hpp"
#include "mel.hpp"

namespace tamrola::inference {

// No frames give no start. The last of several starts moves back so that its chunk ends 6 frames
// past the data: 3,000 frames give −6, 1,482 and 1,506 instead of 2,970.
std::vector<std::int32_t> generate_starts(std::size_t frames) {
  std::vector<std::int32_t> starts;
  const auto t = static_cast<std::int64_t>(frames);
  for (std::int64_t i = 0; i * STEP < t; ++i) starts.push_back(static_cast<std::int32_t>(i * STEP - BORDER));
  if (!starts.empty() && t > STEP) starts.back() = static_cast<std::int32_t>(t - (STEP + BORDER));
  return starts;
}

runtime::Tensor extract_chunk(const runtime::Tensor& spectrogram, std::int32_t start) {
  return extract_chunk(spectrogram.data, spectrogram.shape.at(1), start);
}

runtime::Tensor extract_chunk(std::span<const float> rows, std::size_t frames, std::int32_t start) {
  const auto t = static_cast<std::int64_t>(frames);
  const std::int64_t a = start;
  const std::int64_t end = a + CHUNK_FRAMES;
  const std::int64_t left = std::max<std::int64_t>(-a, 0);
  const std::int64_t von = std::max<std::int64_t>(a, 0);
  const std::int64_t bis = std::min(t, end);
  const std::int64_t real = std::max<std::int64_t>(bis - von, 0);
  // Right padding stops at 6 rows, so short input makes a short chunk: 1,000 frames from −6 give 6
  // + 1,000 + 6 rows.
  const std::int64_t right = std::min<std::int64_t>(std::max<std::int64_t>(end - t, 0), BORDER);
  const auto len = static_cast<std::size_t>(real + left + right);
  runtime::Tensor chunk{{1, len, mel::BANDS}, std::vector<float>(len * mel::BANDS, 0.0f)};
  if (real > 0) {
    std::copy(rows.begin() + von * static_cast<std::int64_t>(mel::BANDS),
              rows.begin() + bis * static_cast<std::int64_t>(mel::BANDS),
              chunk.data.begin() + left * static_cast<std::int64_t>(mel::BANDS));
  }
  return chunk;
}

runtime::Tensor extract_output(runtime::Outputs& outputs, const std::string& primary, const std::string& fallback) {
  for (const auto* name : {&primary, &fallback}) {
    auto it = outputs.find(*name);
    if (it != outputs.end()) {
      runtime::Tensor t = std::move(it->second);
      outputs.erase(it);
      return t;
    }
  }
  std::vector<std::string> names;
  for (const auto& [name, _] : outputs) names.push_back(name);
  throw Error("Model missing output '" + primary + "' (also tried '" + fallback + "'). Available: " +
              als_liste(names));
}

}  // namespace tamrola::inference
