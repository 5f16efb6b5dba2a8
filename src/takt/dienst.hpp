// The beat commands: `takt_quelle` (a whole source, cached in quellen/<mediaId>.takt.json,
// progress on "takt-fortschritt"), `takt_messen` (a range, remembered in memory for the life of
// the process) and `takt_modell_vorhanden`. Async commands; the measuring runs on the blocking pool.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "lib/app.hpp"
#include "takt/messung.hpp"

namespace vesk::takt {

inline constexpr const char* MEL_DATEI = "mel_spectrogram.onnx";
inline constexpr const char* TAKT_DATEI = "tamrola.onnx";
inline constexpr std::uint64_t MEL_MINDESTENS = 200'000;
inline constexpr std::uint64_t TAKT_MINDESTENS = 80'000'000;

TaktMessung takt_quelle(const App& app, const std::string& media_id, const std::string& quelle_pfad);
TaktMessung takt_messen(const App& app, const std::string& quelle_pfad, double start, double end);
bool takt_modell_vorhanden(const App& app);

// (mel model, beat model), downloaded with "takt-modell-fortschritt" when missing.
std::pair<std::filesystem::path, std::filesystem::path> modelle_sicherstellen(const App& app);

std::optional<TaktMessung> takt_cache_lesen(const std::filesystem::path& cache, const std::string& quelle_pfad);
void takt_cache_schreiben(const std::filesystem::path& cache, const std::string& quelle_pfad, const TaktMessung& m);

// The memo key of a range: path|start|end with 3 decimals.
std::string memo_schluessel(const std::string& quelle_pfad, double start, double end);

}  // namespace vesk::takt
