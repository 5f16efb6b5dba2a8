// Chunked inference of the beat model: chunk starts, chunk extraction with zero padding and
// the lookup of an output by its name or fallback name.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "runtime.hpp"

namespace tamrola::inference {

inline constexpr std::int32_t CHUNK_FRAMES = 1500;
inline constexpr std::int32_t BORDER = 6;
inline constexpr std::int32_t STEP = CHUNK_FRAMES - 2 * BORDER;  // 1,488

std::vector<std::int32_t> generate_starts(std::size_t frames);
runtime::Tensor extract_chunk(const runtime::Tensor& spectrogram, std::int32_t start);
// The same from the first `frames` rows of 128 values (a spectrogram that may still grow).
runtime::Tensor extract_chunk(std::span<const float> rows, std::size_t frames, std::int32_t start);
runtime::Tensor extract_output(runtime::Outputs& outputs, const std::string& primary, const std::string& fallback);

}  // namespace tamrola::inference
