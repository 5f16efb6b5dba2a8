#include "rechengrund/umgebung.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "lib/fehler.hpp"
#include "lib/protokoll.hpp"

namespace vesk::rechengrund {

namespace {

void protokollieren(void*, OrtLoggingLevel stufe, const char*, const char* kennung, const char* ort,
                    const char* nachricht) {
  static constexpr const char* stufen[] = {"ausführlich", "info", "Warnung", "Fehler", "schwer"};
  const int i = static_cast<int>(stufe);
  const char* wort = (i >= 0 && i < 5) ? stufen[i] : "?";
  const std::string wer = (kennung != nullptr && *kennung != '\0') ? std::string(kennung) + " " : std::string();
  melden("[onnx]", fmt::format("{}{} ({}): {}", wer, wort, ort ? ort : "", nachricht ? nachricht : ""));
}

struct Zustand {
  std::unique_ptr<Ort::Env> umgebung;
  std::string fehler;
};

// Lives as long as the process: sessions kept in process-wide caches are released during static
// destruction, and a session released after its environment hangs on its threads.
const Zustand& zustand() {
  static const Zustand& z = *[] {
    auto* neu = new Zustand;
    // The runtime would keep a device id and an event store under $HOME/.cache on every model
    // use; the program writes nothing outside its own folders. Set before the runtime's first
    // use, which reads it once.
    ::setenv("ORT_DISABLE_TELEMETRY", "1", 1);
    try {
      neu->umgebung = std::make_unique<Ort::Env>(ORT_LOGGING_LEVEL_WARNING, "plenvik", &protokollieren, nullptr);
      neu->umgebung->DisableTelemetryEvents();
    } catch (const std::exception& e) {
      neu->fehler = std::string("ONNX Runtime: ") + e.what();
    }
    return neu;
  }();
  return z;
}

}  // namespace

Ort::Env& Umgebung::holen() const {
  const Zustand& z = zustand();
  if (!z.umgebung) throw Fehler(z.fehler);
  return *z.umgebung;
}

}  // namespace vesk::rechengrund
