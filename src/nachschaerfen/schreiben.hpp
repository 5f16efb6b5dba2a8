// The ffmpeg writer of processed part files (sharpened parts, close-ups): raw RGB24 frames from
// standard input into a lossless FFV1 Matroska file tagged with the source's colour description,
// with the source's first audio stream for the part's range as 32-bit float PCM when the source
// has sound. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "auftrag/auftrag.hpp"
#include "zwischenbilder/farbe.hpp"

namespace vesk::nachschaerfen {

// Frames of breite × hoehe at `fps` (30 when it is 0 or less); the sound is cut from the source
// at the reader's seek point (`von` less half a frame, to a tenth of a millisecond) to `bis`.
std::vector<std::string> schreib_args(const auftrag::FolgeTeil& teil, const std::string& quelle_pfad, std::uint32_t breite,
                                      std::uint32_t hoehe, const zwischenbilder::Farbe& farbe, bool mit_ton,
                                      const std::string& ziel, double fps);

}  // namespace vesk::nachschaerfen
