// The pair video for the person-box and face tests: 640×360 at 30 fps on a grey background, a red
// box 120×220 px whose left edge runs x = 40 + 30·t, top y = 70, and a yellow 60×60 "face" at
// (30, 20) inside it. Made once per build in the fixture folder.
#pragma once

#include <array>
#include <filesystem>

namespace testhilfe {

std::filesystem::path paar_video(double sekunden = 12.0);

// The red box and the yellow square at time t as fractions [x0, y0, x1, y1] of the frame.
std::array<double, 4> paar_kasten(double t);
std::array<double, 4> paar_gesicht(double t);

}  // namespace testhilfe
