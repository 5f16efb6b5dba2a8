// Recomputing a range of a source track that is already computed, optionally with a user's focus
// hint: the range in pieces of 75 frames, each warmed up over a run-up of 2–3 s of source; with a
// hint, the span measured at the hint's frame holds for every frame of the range (no doubts) and
// the hint is stored. Rewrites the range's frames, doubts and hints; blocks stay done.
//
// Order of waiting and locking: the registration in ABSTIMMUNG (no background block starts, a
// running one is waited for), then NACHRECHNEN_SPERRE, then per piece the depth model and the
// person network (held for the piece's frames), and STECKBRIEF_SPERRE for the profile update.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "blende/karte.hpp"
#include "blende/modell.hpp"
#include "personen/personen.hpp"
#include "lib/app.hpp"
#include "lib/lesen.hpp"
#include "spur_quelle/steckbrief.hpp"

namespace vesk::spur_quelle {

inline constexpr std::uint32_t STUECK_BILDER = 75;

// The command's hint: the frame clicked and the point as fractions of the frame.
struct Hinweis {
  std::uint32_t bild = 0;
  float x = 0;
  float y = 0;
};

struct BereichFortschritt {
  std::string media_id;
  std::uint32_t von_bild = 0;
  std::uint32_t bis_bild = 0;
  std::uint32_t bild = 0;
  std::uint32_t gesamt = 0;
  std::string text;
};
void to_json(nlohmann::ordered_json& j, const BereichFortschritt& f);

struct BereichLauf {
  std::string beschleuniger;
  std::uint64_t zweifel_vorher = 0;
  std::uint32_t zweifel_bilder_vorher = 0;
  std::uint64_t zweifel_nachher = 0;
  std::uint32_t zweifel_bilder_nachher = 0;
};

struct BereichErgebnis {
  BereichLauf lauf;
  double sekunden = 0;
};
void to_json(nlohmann::ordered_json& j, const BereichErgebnis& e);

struct StueckErgebnis {
  std::vector<std::uint8_t> gruende;  // of the written frames, in order
  std::string beschleuniger;
  std::optional<blende::HinweisSpanne> hinweis_spanne;  // the piece that measured the hint's span
};

// (bild, text): one progress report.
using Melden = std::function<void(std::uint32_t, const std::string&)>;

// (von, min(bis, n − 1)); "Die Spur hat keine Bilder", "Das Ende des Bereichs liegt vor dem
// Anfang", "Der Bereich liegt hinter dem Ende der Quelle".
std::pair<std::uint32_t, std::uint32_t> bereich_klemmen(std::uint32_t von, std::uint32_t bis, std::uint32_t n);

// The pieces (s, e) of 75 frames; with a hint frame, the piece holding it first.
std::vector<std::pair<std::uint32_t, std::uint32_t>> stuecke_planen(std::uint32_t von, std::uint32_t bis,
                                                                    std::optional<std::uint32_t> hinweis_bild);
// Run-up start of a piece starting at s: 30 frames back, down to a whole second.
std::uint32_t anlauf(std::uint32_t s);
// Progress steps of all pieces: run-up and piece frames read, piece frames written.
std::uint64_t fortschritt_gesamt(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& stuecke);

// Removes the hints overlapping von … bis, adds one for the range when given, sorts.
void hinweise_ablegen(std::vector<SpurHinweis>& hinweise, std::uint32_t von, std::uint32_t bis,
                      const std::optional<Hinweis>& hinweis);

// One piece s … e through the models into the planes (file descriptors).
StueckErgebnis stueck_rechnen(const QuellSteckbrief& profil, std::uint32_t s, std::uint32_t e,
                              const std::optional<Hinweis>& hinweis, const std::optional<blende::Spanne>& getragen,
                              blende::ModellSperre& tiefe, personen::PersonenSperre& personen, int spur, int klein,
                              const Melden& melden);

// A piece's computation as the range needs it (replaceable in tests).
using StueckRechnen = std::function<StueckErgebnis(const QuellSteckbrief& profil, std::uint32_t s, std::uint32_t e,
                                                   const std::optional<blende::Spanne>& getragen, int spur, int klein,
                                                   const Melden& melden)>;

// The checks, the pieces in order, the new doubts and hints in the profile. `modell_masse` is the
// depth model's input size (checked against the planes). Returns the new profile and the counts.
std::pair<QuellSteckbrief, BereichLauf> bereich_rechnen(const std::filesystem::path& ordner,
                                                        const std::string& media_id, std::uint32_t von,
                                                        std::uint32_t bis, const std::optional<Hinweis>& hinweis,
                                                        std::pair<std::uint32_t, std::uint32_t> modell_masse,
                                                        const StueckRechnen& stueck, const Melden& melden);

// The command.
BereichErgebnis spur_bereich_nachrechnen(const App& app, const std::string& media_id, std::uint32_t von_bild,
                                         std::uint32_t bis_bild, const std::optional<Hinweis>& hinweis);

}  // namespace vesk::spur_quelle

namespace vesk::lesen {

template <>
struct Leser<spur_quelle::Hinweis> {
  static spur_quelle::Hinweis lesen(const json& j);
};

}  // namespace vesk::lesen
