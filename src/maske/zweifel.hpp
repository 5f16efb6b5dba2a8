// Doubtful masks: the two checks of one mask (border touch, coverage), the widening of per-frame
// doubt flags into frame ranges, the doubt file "<mark>.maske-<h>.zweifel.json" next to the mask
// video ({"raster":30.0,"bereiche":[[12,40]]}: frame rate and inclusive frame ranges of the part),
// and the mapping of part-time ranges to seconds of the source. Pure except for the file
// functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "auftrag/unsicher.hpp"

namespace vesk::maske {

struct MaskenPruefung {
  bool rand = false;    // more than 2 % of the border pixels are person (≥ 128)
  double deckung = 0;   // mean mask value in [0, 1]
};
// Needs breite × hoehe bytes with breite, hoehe ≥ 1.
MaskenPruefung masse_pruefen(std::span<const std::uint8_t> maske, std::size_t breite, std::size_t hoehe);

using Bereich = std::pair<std::size_t, std::size_t>;  // first, last frame (inclusive)
// Every flagged frame widened by 5 frames each side; maximal runs become ranges.
std::vector<Bereich> unsicher_bereiche(std::span<const std::uint8_t> flaggen);

struct ZweifelDatei {
  double raster = 0;  // frames per second
  std::vector<std::pair<std::uint64_t, std::uint64_t>> bereiche;
};
// Compact JSON; a raster that is not finite is written as null.
std::string zweifel_text(const ZweifelDatei& datei);
// Replaces the file's content in one write; every error is dropped.
void zweifel_schreiben(const std::filesystem::path& pfad, const std::vector<Bereich>& bereiche, double raster);
// The ranges in seconds of the part, [a / raster, (b + 1) / raster); anything unreadable or a
// raster not above 0 gives none.
std::vector<std::pair<double, double>> zweifel_lesen(const std::filesystem::path& pfad);
std::vector<std::pair<double, double>> zweifel_aus_text(const std::string& text);

// One piece of a part in output order: source range and tempo.
struct TeilStueck {
  double von = 0;
  double bis = 0;
  double tempo = 1;
};
std::vector<auftrag::Unsicher> zweifel_zur_quelle(const std::vector<std::pair<double, double>>& bereiche,
                                         const std::vector<TeilStueck>& stuecke);

}  // namespace vesk::maske
