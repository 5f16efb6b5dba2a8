/*
 * Turns off the intra-op pool's spinning through a config entry, which the runtime reads when the
 * session is created.
 */
#include "rechengrund/onnx_optionen.hpp"

#include <onnxruntime_cxx_api.h>

namespace vesk::rechengrund {

void ohne_warteschleife(Ort::SessionOptions& optionen) {
  optionen.AddConfigEntry("session.intra_op.allow_spinning", "0");
}

}  // namespace vesk::rechengrund
