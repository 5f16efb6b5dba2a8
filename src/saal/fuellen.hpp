// One frame of the background plate: its hole (persons plus a margin) filled with the background
// that frames 9 to 90 frames away show at the same place, brought into the frame's geometry by
// chaining the frame-to-frame homographies; the per-channel median of the samples, corrected in
// brightness against the ring around the hole. What no two other frames reveal goes to the
// inpainting network ("lama.mlmodelc", run on a fixed upright 960 × 544 input), whose pixels are
// used only there.
//
// The network is one process-wide model behind its own lock (`netz`), opened on first use; the
// job that fills frames holds the lock for its whole run. `tafel_fuellen` runs on that job's
// (blocking) thread; the model package is ensured on the render's side before (`modell_sicherstellen`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "rechengrund/sperre.hpp"
#include "coreml/netz.hpp"
#include "lib/app.hpp"
#include "saal/masse.hpp"
#include "saal/merkmale.hpp"

namespace vesk::saal {

// The homography from a frame to the next one: not known yet, none found, or found.
struct Verbindung {
  enum class Stand { offen, keine, da };
  Stand stand = Stand::offen;
  Projektion h;
};

// One frame of the window at the working size.
struct Eintrag {
  std::vector<std::uint8_t> bild;  // RGB, w·h·3
  Ebene loch;                      // w·h, 1 = hole
  Merkmale merkmale;
  Verbindung weiter;  // to the next frame of the part
};

using Fenster = std::deque<Eintrag>;

// The network's fixed input: 3 planes (R, G, B) of 960 rows × 544 values, and one mask plane.
inline constexpr std::size_t NETZ_HOEHE = 960;
inline constexpr std::size_t NETZ_BREITE = 544;
inline constexpr std::size_t NETZ_EBENE = NETZ_HOEHE * NETZ_BREITE;

// The inpainting network: image values 0…1, mask 1 = fill → image values 0…1 (3 planes).
// Errors throw `Fehler` with a German text.
class Fueller {
 public:
  virtual ~Fueller() = default;
  virtual std::vector<float> rechnen(std::span<const float> bild, std::span<const float> maske) = 0;
};

// The model package run through the model-folder runner ("bild", "maske" → "saal").
class CoreMl : public Fueller {
 public:
  explicit CoreMl(coreml::Netz netz) : netz_(std::move(netz)) {}
  // "Saal: Puffer mit falscher Größe", "Saal: Ausgang [1, 3, 512, 512]", or the runner's text.
  std::vector<float> rechnen(std::span<const float> bild, std::span<const float> maske) override;

 private:
  coreml::Netz netz_;
};

using NetzSperre = rechengrund::Gesperrt<std::unique_ptr<Fueller>>;

// The model package folder "lama.mlmodelc" in `modelle`, fetched as "lama.mlmodelc.zip" when missing.
std::filesystem::path modell_sicherstellen(const App& app);

// The process-wide model, opened on the first successful call ("Saal-Modell öffnen: …" leaves it
// unset, so a later call tries again); later folders are not looked at.
NetzSperre& netz(const std::filesystem::path& ordner);
// For tests that open other models in one process: the next `netz` opens afresh. The forgotten
// instance stays alive (a caller may still hold it). The program never calls it.
void netz_vergessen();

// The network's input buffers, kept by the job and reused for every frame.
struct Puffer {
  std::vector<float> bild;
  std::vector<float> maske;
};

struct Tafelbild {
  std::vector<std::uint8_t> bild;  // RGB, w·h·3
  double anteil = 1.0;             // share of the hole filled from other frames
  bool netz_lief = false;
  double netz_sekunden = 0;        // with its preparation; only when it ran
};

// Fills frame `t` of the window. Errors of the network pass through.
Tafelbild tafel_fuellen(const Fenster& fenster, std::size_t t, Masse masse, Fueller& fueller, Puffer& puffer);

// The network step alone: fills the pixels of `bild` where `rest` is set (w·h RGB, changed in place).
void netz_fuellen(std::vector<std::uint8_t>& bild, std::span<const std::uint8_t> rest, Masse masse,
                  Fueller& fueller, Puffer& puffer);

}  // namespace vesk::saal
