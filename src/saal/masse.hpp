// Where a clip part's background plate is computed and stored: the working size (about 540
// pixels wide, an integer fraction of the picture the render works on), the plate key and the
// plate file "<folder>/<stem>.saal-<16 hex digits>.mkv" beside the part's mask files. Pure; any
// thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "auftrag/auftrag.hpp"
#include "auftrag/quelle.hpp"

namespace vesk::saal {

struct Masse {
  std::uint32_t breite = 2;
  std::uint32_t hoehe = 2;
  bool operator==(const Masse&) const = default;
};

// The plate's working size for a part of `auftrag` from a source of `quelle`.
Masse klein_masse(const auftrag::QuelleInfo& quelle, const auftrag::ClipAuftrag& auftrag);

// The name of the inpainting model package, part of the key.
inline constexpr const char* MODELL_NAME = "lama.mlmodelc";
// Candidate frames of a plate frame: up to REICHWEITE frames away on each side, every SCHRITT-th.
inline constexpr std::uint32_t REICHWEITE = 90;
inline constexpr std::uint32_t SCHRITT = 9;

// "saal-v2|<mask key>|<w>x<h>|lama.mlmodelc|90/9".
std::string schluessel(const std::string& masken_schluessel, Masse masse);

// "<ordner>/<stamm>.saal-<h>.mkv", h the 16-hex-digit hash of the key.
std::filesystem::path dateien(const std::filesystem::path& ordner, const std::string& stamm,
                              const std::string& schluessel);

}  // namespace vesk::saal
