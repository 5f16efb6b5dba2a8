// Sound pieces of a render graph: tempo terms of a music title, the chain of a tempo-fitted
// title, and the cleaning of the source-sound segments. Pure; any thread.
#pragma once

#include <string>
#include <vector>

#include "auftrag/auftrag.hpp"

namespace vesk::clips {

inline constexpr const char* TON_FORMAT = "aformat=sample_fmts=fltp:sample_rates=48000:channel_layouts=stereo";

// "rubberband" → one term, "asetrate" → two terms, anything else → none.
std::vector<std::string> zieh_glieder(const std::string& method, double speed);

// Chain (without labels) that turns `laenge`·speed seconds of the title into `laenge` seconds.
std::string demo_tonkette(const auftrag::TaktAuftrag& takt, double laenge);

// Usable segments, shortened to end with the clip (`dauer` seconds).
std::vector<auftrag::OtonTeil> o_ton_teile(const std::vector<auftrag::OtonTeil>& teile, double dauer);

}  // namespace vesk::clips
