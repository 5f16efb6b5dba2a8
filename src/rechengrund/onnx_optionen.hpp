// What every ONNX Runtime session of the program sets alike, whatever its thread count and
// graph level.
#pragma once

namespace Ort {
struct SessionOptions;
}

namespace vesk::rechengrund {

// Idle threads of the session's pool block at once instead of spinning: a session's runs sit
// between other work (ffmpeg's readers and writers, other networks, a second session of the
// same stage), and spinning pool threads take those cores while waiting for the next run.
// Changes only how threads wait, never what a run computes.
void ohne_warteschleife(Ort::SessionOptions& optionen);

}  // namespace vesk::rechengrund
