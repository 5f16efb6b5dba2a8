// One block of a source track (150 frames, 10 s of source): its geometry, the reduction of a focus
// map to the quarter plane, and what its computation hands back to the background job.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "blende/karte.hpp"
#include "blende/modell.hpp"
#include "personen/personen.hpp"
#include "rahmen/rahmen.hpp"
#include "spur_quelle/steckbrief.hpp"

namespace vesk::spur_quelle {

struct BlockErgebnis {
  std::vector<blende::Zweifel> zweifel;                // track frames, within the block
  std::string beschleuniger;                           // of the depth model that computed it
  std::vector<std::optional<rahmen::Kasten>> kaesten;  // one per delivered frame
};

// First frame and frame count of block b (count 0 when the block lies at or past the end).
struct BlockLage {
  std::uint64_t erstes = 0;
  std::uint32_t n = 0;
};
BlockLage block_lage(const QuellSteckbrief& profil, std::uint32_t block);

// A focus hint of the sequence with its span once measured.
struct FolgenHinweis {
  SpurHinweis hinweis;
  std::optional<blende::Spanne> spanne;
};

// The per-frame sequencer of one block (or one piece of a range recompute): decides for each frame
// whether its span comes from the smoothing state or from a focus hint, and holds frames of a
// hint's range back until the hint's frame has measured the span. The caller writes the maps it
// hands out at once and in order; they form an unbroken run of frames.
struct BildFolge {
  std::vector<FolgenHinweis> hinweise;
  std::vector<std::pair<std::vector<float>, std::vector<float>>> aufgeschoben;  // depth map, mask
  std::vector<std::uint8_t> gruende;  // one per frame handed out
  blende::Glaetter glaetter;
  std::uint32_t breite = 0;
  std::uint32_t hoehe = 0;

  // The maps to write next, in frame order (none, one or several).
  std::vector<std::vector<std::uint8_t>> bild(std::uint32_t nr, std::vector<float> tiefe, std::vector<float> maske);
  // One frame from the smoothing state.
  std::vector<std::uint8_t> normal(const std::vector<float>& tiefe, const std::vector<float>& maske);
  // The held-back frames computed from the smoothing state.
  std::vector<std::vector<std::uint8_t>> aufgeschobene_normal();
};

// The stored hints whose own frame lies in first … last, in their stored order.
std::vector<SpurHinweis> hinweise_im_block(const std::vector<SpurHinweis>& hinweise, std::uint64_t erstes,
                                           std::uint64_t letztes);

// A plane written in place from a position on, through a buffer of its own.
class EbenenSchreiber {
 public:
  EbenenSchreiber(int fd, std::size_t puffer, std::string schritt);
  // Moves to byte `stelle` (writes what is buffered first); throws the system's text.
  void positionieren(std::uint64_t stelle);
  // "<schritt>: <system text>".
  void schreiben(std::span<const std::uint8_t> daten);
  // Writes what is buffered; throws the system's text.
  void leeren();

 private:
  void ablegen();
  int fd_;
  std::vector<std::uint8_t> puffer_;
  std::size_t fuellung_ = 0;
  std::string schritt_;
};

// Called after each computed frame of a block with the block's frames computed so far.
using BildGemeldet = std::function<void(std::uint32_t bilder)>;

// Computes block `block` of the profile's source into both planes (see the module notes): frames
// at 15 fps through the depth model and the person network, their maps at the frames' positions,
// frames the source cannot deliver as 255. Holds the depth model for the block and the person
// network between frames, giving it up while framing jobs ask for it. Throws the German texts of
// its steps. `gerechnet` (may be empty) hears of each computed frame.
BlockErgebnis block_rechnen(const QuellSteckbrief& profil, std::uint32_t block, blende::ModellSperre& tiefe,
                            personen::PersonenSperre& personen, int spur, int klein,
                            const BildGemeldet& gerechnet = {});

// The quarter map (ceil(breite/4) × ceil(hoehe/4)): each output pixel the mean of its up to 4 × 4
// input pixels, rounded half up, in integers. `karte` holds at least breite × hoehe values.
std::vector<std::uint8_t> klein_bild(std::span<const std::uint8_t> karte, std::uint32_t breite, std::uint32_t hoehe);

}  // namespace vesk::spur_quelle
