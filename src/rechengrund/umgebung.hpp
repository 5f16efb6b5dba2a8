// The one ONNX Runtime environment of the process (`UMGEBUNG`), shared by every ONNX session of
// the program: the depth model, the person network's runner, the face detector, the slow-motion
// and close-up networks. Created on first use under a once-guard, named "plenvik", with a logging
// callback that writes the runtime's warnings and errors to standard error ("[onnx]"). A failed
// creation is kept as "ONNX Runtime: <cause>" and thrown to every later user; nothing retries.
#pragma once

#include <onnxruntime_cxx_api.h>

namespace vesk::rechengrund {

class Umgebung {
 public:
  // The environment, or throws `vesk::Fehler` with the stored creation error. Any thread.
  Ort::Env& holen() const;
};

inline constexpr Umgebung UMGEBUNG{};

}  // namespace vesk::rechengrund
