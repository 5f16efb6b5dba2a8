// The camera chain: key points as one ffmpeg `zoompan` filter whose factor and window centre are
// piecewise-linear in the output frame number "on". Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "auftrag/auftrag.hpp"

namespace vesk::clips {

// `breite`×`hoehe` is the output size in px, `fps` the output frame rate.
std::string zoom_kette(const std::vector<auftrag::ZoomPunkt>& punkte, std::uint32_t breite, std::uint32_t hoehe, double fps);

// Joins expression terms with "+", grouping them in parentheses of at most 40 terms per level.
std::string zoom_summe(std::vector<std::string> terme);

}  // namespace vesk::clips
