// The background plate of one clip part (or one run of a part sequence), the last step of the
// person-mask job: the part's frame store and mask video are read by two ffmpeg processes at
// the plate's working size, consecutive frames are aligned by homographies, a sliding window of up
// to 90 frames on each side of the frame being filled feeds `tafel_fuellen`, and the plate frames
// go to an ffmpeg writer (Matroska, FFV1 level 3, bgr0) under "<plate>.teil.mkv", renamed to the
// plate's name when complete. Output lags 90 frames behind input.
//
// Blocking, on the mask job's thread; holds the inpainting model's lock for the whole run, so
// plates are computed one after another. Progress every 5 frames; one "[saal]" statistics line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "auftrag/auftrag.hpp"
#include "auftrag/quelle.hpp"
#include "rechengrund/rohr.hpp"
#include "auftrag/maske_schluessel.hpp"
#include "saal/fuellen.hpp"

namespace vesk::saal {

// (fraction 0…0.99, text) of a progress report.
using Fortschritt = std::function<void(double, const std::string&)>;

struct Statistik {
  std::uint64_t bilder = 0;            // frames read
  double sekunden = 0;                 // whole job
  double tafel_ms = 0;                 // features, matching and filling per frame
  double netz_ms = 0;                  // per frame that needed the network
  std::uint64_t netz_bilder = 0;
  double anteil = 0;                   // mean share of the hole filled from other frames
  std::uint64_t ohne_ausrichtung = 0;  // transitions without a homography
};

// Reads `dateien.roh` and `dateien.maske`, writes `ziel`. Throws `Fehler` with the step's text;
// the plate file then does not exist.
Statistik rechnen(const auftrag::ClipAuftrag& auftrag, const auftrag::QuelleInfo& quelle,
                  const std::filesystem::path& modell_ordner, const auftrag::Dateien& dateien,
                  const std::filesystem::path& ziel, const Fortschritt& fortschritt);

// What the writing step counts.
struct TafelZaehler {
  double fuell_sekunden = 0;  // without the network
  double netz_sekunden = 0;
  std::uint64_t netz_bilder = 0;
  double anteil_summe = 0;
  std::uint64_t geschrieben = 0;
};

// Fills and writes every frame that has 90 frames after it in the window (all when `letzt`), and
// drops the frames no later frame can use. "Saal schreiben: …" when the writer fails.
void ausgeben(Fenster& fenster, std::size_t& naechstes, bool letzt, rechengrund::RohrSchreiber& schreiber, Masse masse,
              Fueller& fueller, Puffer& puffer, TafelZaehler& zaehler);

// "noch etwa 40 s" / "noch etwa 2 min" for r remaining seconds.
std::string rest_text(double sekunden);

// The writer's 19 arguments and the temporary path.
std::vector<std::string> schreiber_args(Masse masse, double fps, const std::filesystem::path& teil);
// The mask reader's arguments.
std::vector<std::string> masken_leser_args(const std::filesystem::path& maske, Masse masse);

}  // namespace vesk::saal
