// The sharpening network: a defocus-deblurring model that takes and returns one 768×768 RGB tile,
// behind the one operation `Schaerfer::rechnen`, and the process-wide instance `NETZ`.
//
// Tile layout (input and output): planar 32-bit floats, planes R, G, B of 768 rows × 768 columns
// (plane c at c·589,824, row y at y·768); input values byte / 255, output values on the same
// scale, unclamped. The model folder `restormer-defocus.mlmodelc` is run through the CoreML layer
// (`coreml::Netz`, its "model.onnx" on ONNX Runtime's CPU provider): input "bild" [1, 3, 768, 768]
// Float32, output "scharf" of the same shape in Float32 or Float16 (widened).
//
// Blocking; runs on blocking-pool threads. Callers hold the lock of `NETZ` for their whole job.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rechengrund/sperre.hpp"
#include "coreml/netz.hpp"

namespace vesk::nachschaerfen {

inline constexpr std::size_t KACHEL_WERTE = 3 * 768 * 768;

class Schaerfer {
 public:
  virtual ~Schaerfer() = default;
  // One tile in, one tile out. Throws `Fehler` with a German text.
  virtual std::vector<float> rechnen(std::span<const float> eingabe) = 0;
};

namespace coreml {

class CoreMl : public Schaerfer {
 public:
  // Opens the model folder with the compute units of PLENVIK_COREML (written to standard error).
  // Throws "Nachschärfen-Modell öffnen: …".
  static std::unique_ptr<CoreMl> oeffnen(const std::filesystem::path& ordner);

  // "Nachschärfen: {n} Werte statt 1769472", "Nachschärfen rechnen: …",
  // "Nachschärfen: kein Ausgang „scharf“", "Nachschärfen: Ausgang [1, 3, 512, 512]",
  // "Nachschärfen: Ausgang im Format …".
  std::vector<float> rechnen(std::span<const float> eingabe) override;

 private:
  explicit CoreMl(::vesk::coreml::Netz netz) : netz_(std::move(netz)) {}
  ::vesk::coreml::Netz netz_;
};

// "{kontext}: {beschreibung}".
std::string fehler(std::string_view kontext, std::string_view beschreibung);

}  // namespace coreml

using NetzSperre = rechengrund::Gesperrt<std::unique_ptr<Schaerfer>>;

// The shared network, opened from `ordner` on the first successful call (later folders are not
// looked at); an opening error is thrown and nothing is kept, so the next call tries again.
// A caller that finds the lock poisoned fails with "Nachschärfen-Modell gesperrt".
NetzSperre& netz(const std::filesystem::path& ordner);

// For tests that run several models in one process: the next `netz` opens afresh. The forgotten
// instance stays alive (a caller may still hold it). The program never calls it.
void netz_vergessen();

}  // namespace vesk::nachschaerfen
