// The effect-stage hand-over of a render: which preparation stage runs when (sharpening, slow
// motion, close-ups with the close-up copy of the focus track, person masks with background
// plates), the share of the progress bar each gets, and how their results go into the render's
// working copy of the job. The stages themselves belong to other modules; each is one operation
// in `Stufen`, so tests can put stand-ins in their place.
//
// Runs inside the render's task; stages put their heavy work on the blocking pool themselves.
// Progress fractions are of the whole render (0…1).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "auftrag/auftrag.hpp"
#include "auftrag/quelle.hpp"
#include "lib/app.hpp"
#include "auftrag/unsicher.hpp"

namespace vesk::auftrag {

// What every stage is given. `auftrag` is the working copy with the results of earlier stages.
struct StufenKontext {
  const App& app;
  const ClipAuftrag& auftrag;
  const QuelleInfo& quelle;
  std::filesystem::path ordner;  // the clips folder
  double von = 0;                // progress range of the stage
  double bis = 0;
};

// One optional file per part of `folge` (absent: the part keeps its picture).
using TeilDateien = std::vector<std::optional<std::string>>;

struct LaufMaske {
  std::string maske;
  std::optional<std::string> saal;  // background plate, when one was made
};
struct MaskenLaeufe {
  std::vector<LaufMaske> laeufe;  // per blurred run, in run order
  std::vector<auftrag::Unsicher> zweifel;
};
struct MaskeClip {
  LaufMaske maske;
  std::vector<auftrag::Unsicher> zweifel;
};

// The stage operations. Each throws `Fehler` with its own text.
struct Stufen {
  std::function<TeilDateien(const StufenKontext&)> schaerfen;
  std::function<TeilDateien(const StufenKontext&)> zeitlupe;
  std::function<TeilDateien(const StufenKontext&)> nah;
  // (copy of the working job, target "<mark_id>.nah-spur.y") → the target when a copy was written.
  std::function<std::optional<std::string>(const ClipAuftrag&, const std::filesystem::path&)> nah_spur;
  std::function<MaskenLaeufe(const StufenKontext&)> masken_laeufe;
  std::function<MaskeClip(const StufenKontext&)> maske_clip;
};


// Which stages the job asks for.
struct StufenWunsch {
  bool schaerfen = false;
  bool zeitlupe = false;
  bool nah = false;
  bool masken_folge = false;
  bool maske_clip = false;
};
StufenWunsch stufen_wunsch(const ClipAuftrag& auftrag);

// The progress plan: sharpening 0…h, slow motion h…c, close-ups c…n, part-sequence masks
// n…masken_bis; the clip mask variant runs 0…0.8.
struct StufenPlan {
  double h = 0;
  double c = 0;
  double n = 0;
  double masken_bis = 0;
};
StufenPlan stufen_plan(const StufenWunsch& wunsch, bool mit_blende);

struct StufenErgebnis {
  std::vector<auftrag::Unsicher> zweifel;  // `maske_zweifel` of the result
  double kodieren_ab = 0;                // S: where the encode's progress range starts
  // Why the person masks were not computed, when the job asked for them and their stage failed
  // (the clip is then blurred along the focus track alone).
  std::optional<std::string> maske_fehler;
};

// Runs the wanted stages in order and writes their results into `arbeit`. Throws `Fehler`
// ("Nachschärfen: …", "Zeitlupe: …", "Ultranah: …"); a mask failure only writes a line and
// leaves its cause in the result.
StufenErgebnis stufen_laufen(const Stufen& stufen, const App& app, ClipAuftrag& arbeit, const QuelleInfo& quelle,
                             const std::filesystem::path& ordner);

}  // namespace vesk::auftrag
