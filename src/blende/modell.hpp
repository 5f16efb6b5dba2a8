// The depth model: one ONNX Runtime session per model file, opened once per process into a list
// that only grows (`MODELLE`), each model behind its own lock, and the per-frame inference
// `tiefe` (RGB24 in, a min–max normalised depth map out). The CoreML execution provider is asked
// for first, as on the shipped platform; where the runtime lacks it the session falls back to the
// CPU provider with one "[blende]" line. Blocking-pool threads; lock order: depth model, then the
// person network.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "blende/modelldateien.hpp"
#include "rechengrund/sperre.hpp"
#include "lib/app.hpp"

namespace Ort {
struct Session;
struct SessionOptions;
}

namespace vesk::blende {

struct Modell {
  std::unique_ptr<Ort::Session> sitzung;
  std::string eingang;                 // the session's first input
  std::string ausgang;                 // the session's first output
  std::string beschleuniger;           // "CoreML" or "CPU"
  std::optional<Masse> feste_masse;    // a fixed input size (width, height)
  Modell();
  Modell(Modell&&) noexcept;
  ~Modell();
};

using ModellSperre = rechengrund::Gesperrt<Modell>;

// The model of that file, opened on the first call (its address stays valid for the process).
// Throws "Modell-Liste gesperrt", the environment's error or the session's error ("Modell öffnen: …",
// also for a model whose first input is no float tensor of rank 4 or whose first output no float
// tensor).
ModellSperre& modell_oeffnen(const std::filesystem::path& pfad);

// The depth model's session options on the CPU provider: graph optimisation level 3
// (ORT_ENABLE_LAYOUT), 8 intra-op threads that block when idle. For measurements against the model.
Ort::SessionOptions sitzungs_optionen();

// The depth map (breite × hoehe floats, row-major, 0…1) of an RGB24 frame of that size (the
// model's input size). "Bildpuffer" when the frame is shorter than 3 × breite × hoehe bytes.
std::vector<float> tiefe(Modell& modell, std::span<const std::uint8_t> rgb, std::uint32_t breite,
                         std::uint32_t hoehe);

// The input size a model file will use for a source of breite × hoehe; never blocks.
Masse eingangs_masse_fuer_datei(const std::filesystem::path& pfad, std::uint32_t breite, std::uint32_t hoehe);

// Whether the depth model (518×518 or dynamic file) and the person model are in `modelle`.
bool modell_vorhanden(const App& app);

}  // namespace vesk::blende
