// The depth model's files in `modelle` and the input size a depth model gets. Which file suits a
// source: a 518-pixel long edge whose short side rounds to 294 takes the orientation-specific
// file (518×294 landscape, 294×518 portrait), everything else the 518×518 file; the dynamic file
// from the public hub is the last fallback. A file is present when it is larger than 50,000,000
// bytes (or than VESK_MODELL_MINDEST). Downloads send "modell-fortschritt" {geladen, gesamt}.
//
// Settings: VESK_MODELL_HOST (see takt/datei.hpp), VESK_MODELL_HUB (the public model hub, default
// https://huggingface.co), PLENVIK_KANTE (long edge of a dynamic model's input, default 518).
// Blocking; async tasks or the blocking pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "lib/app.hpp"

namespace vesk::blende {

using Masse = std::pair<std::uint32_t, std::uint32_t>;  // (width, height) in pixels

struct ModellFortschritt {
  std::uint64_t geladen = 0;
  std::optional<std::uint64_t> gesamt;
};
void to_json(nlohmann::ordered_json& j, const ModellFortschritt& f);

// Path of a present depth-model file for a source of breite × hoehe (0, 0 when unknown).
std::filesystem::path modell_sicherstellen(const App& app, std::uint32_t breite, std::uint32_t hoehe);

// Ensures one file by download from `url` (nothing when present).
void datei_laden(const App& app, const std::string& url, const std::filesystem::path& ziel);

// The fixed input size told by a depth-model file's name, if any.
std::optional<Masse> feste_masse_der_datei(const std::filesystem::path& pfad);

// The input size of a dynamic depth model for a source of breite × hoehe (PLENVIK_KANTE).
Masse modell_masse(std::uint32_t breite, std::uint32_t hoehe);

// The file name the orientation rule picks first for a source size: one of the two
// orientation-specific names, or the 518×518 name.
std::string seitenrichtige_datei(std::uint32_t breite, std::uint32_t hoehe);

// Whether the orientation-specific download failed once in this process.
bool seitenrichtig_fehlt();

// For tests that run many cases in one process: forgets that the download failed. The program
// never calls it.
void seitenrichtig_vergessen();

}  // namespace vesk::blende
