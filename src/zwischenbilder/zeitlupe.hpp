// The slow-motion stage of the clip render: every part at tempo ½, ¼ or ⅛ becomes an intermediate
// file "<mark_id>.zl-<hash>.mkv" whose in-between frames the interpolation network computes; the
// file holds the part already slowed, at the source rate, at the working size of the part's run.
// Files are cached by a key over everything that shapes their pictures; files of the clip that no
// part names any more are deleted after a successful run.
//
// Runs inside the render's task; the colour probe and the computation go to the blocking pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "auftrag/stufen.hpp"
#include "zwischenbilder/farbe.hpp"
#include "zwischenbilder/plan.hpp"
#include "zwischenbilder/rife.hpp"

namespace vesk::zwischenbilder {

// Where a part's computation reports: frames finished by earlier jobs of the clip, the total, the
// stage's progress range.
struct Fortschritt {
  const App* app = nullptr;
  std::string mark_id;
  std::uint64_t fertig = 0;
  std::uint64_t gesamt = 0;
  double von = 0;
  double bis = 0;
};

// The progress text after `fertig` of `gesamt` frames.
std::string fortschritt_text(std::uint64_t fertig, std::uint64_t gesamt);

struct TeilErgebnis {
  std::uint32_t bilder = 0;        // output frames
  std::uint32_t gerechnet = 0;     // in-between frames
  double sekunden = 0;
  double netz_ms = 0;              // mean network time per in-between frame (0: none)
};

// Computes one part's file: reads kmax + 2 frames (from its sharpened file when it has one),
// writes every output frame through a temporary "….teil.mkv" renamed at the end. Blocking.
TeilErgebnis rechnen(Rife& netz, const ZeitlupenJob& job, const std::string& quelle_pfad, const Farbe& farbe,
                     double fps, const Fortschritt& fortschritt);

// The model file in `modelle`, fetched from the model host when missing.
std::filesystem::path modell_sicherstellen(const App& app);

// The stage: one slow-motion file per part of `folge` (none for parts at normal speed). Throws the
// cause without the stage's name (the hand-over puts "Zeitlupe: " before it).
auftrag::TeilDateien sicherstellen(const auftrag::StufenKontext& kontext);

// Deletes "<mark_id>.zl-….mkv" files in `ordner` (temporary ones included) that are none of
// `behalten`; errors are ignored.
void aufraeumen(const std::filesystem::path& ordner, const std::string& mark_id, const auftrag::TeilDateien& behalten);

}  // namespace vesk::zwischenbilder
