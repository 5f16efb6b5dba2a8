// What several benchmarks share: the 10 s 1080p test picture with a red figure moving right,
// made once next to the build's binaries.
#pragma once

#include <cstdio>
#include <filesystem>

#include "lib/kindprozess.hpp"

namespace vesk::bench {

inline std::filesystem::path figurenvideo_1080p() {
  const std::filesystem::path bin = VESK_BIN;
  const std::filesystem::path ziel = bin.parent_path() / "bench-figuren-1080p.mp4";
  if (std::filesystem::exists(ziel)) return ziel;
  const auto e = kindprozess::ausfuehren(
      bin / "ffmpeg",
      {"-hide_banner", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=10", "-f", "lavfi", "-i",
       "color=c=red:s=360x660:r=30:d=10", "-filter_complex", "[0:v][1:v]overlay=x='200+80*t':y=300:shortest=1[v]",
       "-map", "[v]", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-t", "10", ziel.string()});
  if (e.code != 0) std::fprintf(stderr, "ffmpeg: %s\n", e.err.c_str());
  return ziel;
}

}  // namespace vesk::bench
