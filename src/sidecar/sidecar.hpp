// Finds the packaged executables (`ffmpeg`, `ffprobe`) next to the running program, in its parent
// folder, or in the source tree's `binaries` folder of a development build. Any thread.
#pragma once

#include <filesystem>
#include <string_view>

namespace vesk::sidecar {

// Throws "{name} nicht gefunden neben {folder}" when no candidate exists.
std::filesystem::path sidecar_pfad(std::string_view name);

// The name with the target suffix, as the development fallback holds it ("ffmpeg-x86_64-unknown-linux-gnu").
std::string mit_ziel(std::string_view name);

// The search for an executable at `programm` (testable without moving the test binary).
std::filesystem::path sidecar_pfad_fuer(std::string_view name, const std::filesystem::path& programm,
                                        const std::filesystem::path& entwicklung);

}  // namespace vesk::sidecar
