// The runner of compiled model folders: one opened network with named 32-bit float inputs and one
// named output read back as a shape and a flat row-major list. On Linux a model folder carries the
// network as "model.onnx", run with ONNX Runtime on the CPU in the shared environment; the
// compute-unit choice of `PLENVIK_COREML` is still read and kept (`einheiten`), so reports show
// what was asked for. Every failure is a `vesk::Fehler` whose text begins with the display name.
// Opening and running happen on the caller's thread (a blocking-pool thread); the runner takes no
// lock of its own, its owners serialise runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rechengrund/sitzung.hpp"

namespace Ort {
struct Session;
struct Value;
}

namespace vesk::coreml {

// Compute units as the model configuration counts them.
enum class Recheneinheiten : int { NurCpu = 0, CpuUndGpu = 1, Alle = 2 };

// From `PLENVIK_COREML`, read at each call: "all" → all units, "cpu" → CPU only, else CPU and GPU.
Recheneinheiten einheiten_aus_umgebung();
std::string_view einheiten_text(Recheneinheiten einheiten);

struct Eingang {
  std::string name;
  std::vector<std::size_t> form;  // outermost first
  std::span<const float> werte;   // row-major; read in place, never copied
};

struct Ausgabe {
  std::vector<std::size_t> form;
  std::vector<float> werte;  // product-of-shape values, row-major
};

// How the session's idle pool threads wait for the next run: they block (the default, leaving the
// cores to the ffmpeg children and other networks beside the runs), or spin a while first, which
// only pays for networks whose runs are short and follow each other closely.
enum class Leerlauf { blockieren, spinnen };

class Netz {
 public:
  // `name`: static display name that begins every error text ("Masken-Modell"). A model that does
  // not meet `erwartung` fails here ("<name> öffnen: Eingabe „bild“ erwartet …"). A fetched model
  // folder (`rechengrund::ordner_sicherstellen`) that fails to open is thrown away so that its next
  // use fetches it again, and the text ends with " — der Modellordner wurde verworfen und wird bei
  // der nächsten Nutzung neu geladen".
  static Netz oeffnen(const std::filesystem::path& ordner, const char* name,
                      Leerlauf leerlauf = Leerlauf::blockieren, const rechengrund::ModellErwartung& erwartung = {});
  static Netz oeffnen_mit(const std::filesystem::path& ordner, const char* name, Recheneinheiten einheiten,
                          Leerlauf leerlauf = Leerlauf::blockieren,
                          const rechengrund::ModellErwartung& erwartung = {});

  Netz(Netz&&) noexcept;
  Netz& operator=(Netz&&) noexcept;
  ~Netz();

  // One run; inputs are checked and wrapped in the order given. The runner stays usable after a
  // failed run.
  Ausgabe rechnen(const std::vector<Eingang>& eingaenge, const std::string& ausgang) const;

  const char* name() const { return name_; }
  Recheneinheiten einheiten() const { return einheiten_; }

 private:
  Netz() = default;
  Ausgabe ausgabe_lesen(const Ort::Value& wert) const;
  std::unique_ptr<Ort::Session> sitzung_;
  const char* name_ = "";
  Recheneinheiten einheiten_ = Recheneinheiten::CpuUndGpu;
  std::vector<std::string> ausgaenge_;
};

// What a network run through this layer must offer: the named inputs, fed as float, and the named
// output, read as float or float16 (the runner reads no other type), each of rank `rang`.
rechengrund::ModellErwartung erwartung(std::vector<std::string> eingaenge, std::string ausgang, int rang = 4);

// "{name} {schritt}: {ursache}".
std::string fehler(std::string_view name, std::string_view schritt, std::string_view ursache);

namespace detail {

enum class Zahlart { F16, F32 };

// The exact value of an IEEE half-precision number.
float halb_zu_float(std::uint16_t halb);

// Copies product-of-shape elements into a compact row-major list: straight when `schritte` are the
// row-major strides of `form`, else by walking every index tuple (last index fastest) and reading
// at Σ index·stride over the first min(|schritte|, |form|) dimensions. Strides count elements.
std::vector<float> werte_kopieren(const void* daten, Zahlart art, const std::vector<std::size_t>& form,
                                  const std::vector<std::int64_t>& schritte);

}  // namespace detail

}  // namespace vesk::coreml
