// Uncertain ranges of the person masks, in source seconds, as the render reports them to the page
// (`maske_zweifel` of the clip result). Plain values; any thread.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

namespace vesk::auftrag {

struct Unsicher {
  double von = 0;  // seconds in the source
  double bis = 0;
};

// {"von":…,"bis":…}: shortest exact floats with ".0" for whole numbers, null when not finite.
void to_json(nlohmann::ordered_json& j, const Unsicher& u);

// The JSON array of a list of ranges (`[]` when empty).
nlohmann::ordered_json zweifel_json(const std::vector<Unsicher>& liste);

}  // namespace vesk::auftrag
