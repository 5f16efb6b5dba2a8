// The ×4 close-up network: one operation that enlarges a 256×256 tile to 1024×1024
// (`Hochzieher`), its ONNX Runtime form (`Onnx`, model "realesr-general-x4v3-256.onnx", input
// "bild" [1, 3, 256, 256], output "gross" [1, 3, 1024, 1024], planar R, G, B, values 0…1), and
// the one process-wide network behind its lock (`netz`).
//
// CoreML is tried first unless PLENVIK_NAH is "cpu"; where the runtime has no CoreML provider
// (every Linux build) the CPU session opens directly, and the fallback line on standard error is
// written only when other providers than the CPU exist. The process-wide network is opened on
// the first successful call and kept for the life of the process; a failed opening leaves it
// empty so that a later clip tries again. Its holders report a poisoned lock as
// "Hochzieh-Modell gesperrt". Any thread; the network itself runs on its holder's thread.
#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "rechengrund/sperre.hpp"

namespace Ort {
struct Session;
struct SessionOptions;
}

namespace vesk::nah {

inline constexpr int KACHEL = 256;
inline constexpr int KACHEL_GROSS = 1024;
inline constexpr std::size_t KACHEL_WERTE = 3 * KACHEL * KACHEL;
inline constexpr std::size_t KACHEL_GROSS_WERTE = std::size_t(3) * KACHEL_GROSS * KACHEL_GROSS;

struct Hochzieher {
  virtual ~Hochzieher() = default;
  // `ein`: 3×256×256 planar values; `aus` receives 3×1024×1024. Throws `Fehler`.
  virtual void rechnen(std::span<const float> ein, std::vector<float>& aus) = 0;
};

class Onnx : public Hochzieher {
 public:
  // Throws `Fehler`: the environment's stored error, ONNX Runtime's option texts,
  // "Hochzieh-Modell öffnen: {}" (also for a model without the float input "bild" and output
  // "gross" of rank 4).
  static std::unique_ptr<Onnx> oeffnen(const std::filesystem::path& pfad, bool coreml);
  ~Onnx() override;
  void rechnen(std::span<const float> ein, std::vector<float>& aus) override;

 private:
  Onnx() = default;
  std::unique_ptr<Ort::Session> sitzung_;
  bool fest_ = false;  // the model declares "gross" as float [1, 3, 1024, 1024]: written straight into `aus`
};

// The options the network's sessions open with (benchmarks run their bare model with the same).
// Throws `Fehler` with ONNX Runtime's text.
Ort::SessionOptions sitzungs_optionen(bool coreml);

using Netz = rechengrund::Gesperrt<std::unique_ptr<Hochzieher>>;

// The process-wide network, opened from `pfad` on the first successful call (later paths are
// ignored). Throws the opening's `Fehler`.
Netz& netz(const std::filesystem::path& pfad);

}  // namespace vesk::nah
