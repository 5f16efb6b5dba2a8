// The one way the program opens an ONNX Runtime session: the stage's session options (its pool
// threads fitted to the cores the process may use and running below the window), and the
// model's inputs and outputs checked against what the stage feeds and reads, at open time, so a
// wrong model file fails with a German error that names what was expected and what was found
// instead of failing later inside a run.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <onnxruntime_c_api.h>

namespace Ort {
struct Session;
struct SessionOptions;
}  // namespace Ort

namespace vesk::rechengrund {

// One input or output the stage relies on. An empty name takes the model's tensor at the same
// position among the expected ones of that kind (the stage reads the name from the model); empty
// `typen` or `rang` < 0 accept any element type or rank.
struct TensorErwartung {
  std::string name{};
  std::vector<ONNXTensorElementDataType> typen{};
  int rang = -1;
};

struct ModellErwartung {
  std::vector<TensorErwartung> eingaben{};
  std::vector<TensorErwartung> ausgaben{};  // the model may have more; those are not read
};

struct SitzungsOptionen {
  int threads = 0;  // intra-op threads, at most the cores the process may use (0: that many)
  GraphOptimizationLevel stufe = GraphOptimizationLevel::ORT_ENABLE_ALL;
  bool spinnen = false;  // idle pool threads spin instead of blocking (`ohne_warteschleife`)
  bool cpu_ohne_arena = false;  // the CPU provider appended explicitly, without its memory arena
  // The file is mapped into memory and the runtime parses the mapped bytes, instead of reading it
  // into buffers of its own; the mapping ends once the session is open. Only for a model in one
  // file (no weights in files beside it).
  bool abgebildet = false;
  // A further provider appended before the CPU one ("CoreML" with its settings); throws when the
  // runtime lacks it.
  std::optional<std::pair<std::string, std::map<std::string, std::string>>> anbieter{};
};

// The runtime's options for `optionen` (benchmarks open their bare sessions with them). Throws
// `Fehler` with the runtime's text.
Ort::SessionOptions optionen_bauen(const SitzungsOptionen& optionen);

// Opens `pfad`. An option the runtime refuses throws `Fehler` with the runtime's text; a file the
// runtime cannot load throws "<anzeigename> öffnen: <cause>"; a model that does not meet
// `erwartung` throws e.g. "<anzeigename> öffnen: Eingabe „bild“ erwartet float mit Rang 4,
// gefunden uint8 mit Rang 3".
std::unique_ptr<Ort::Session> sitzung_oeffnen(const std::filesystem::path& pfad, std::string_view anzeigename,
                                              const SitzungsOptionen& optionen, const ModellErwartung& erwartung);

// The part after "<anzeigename> öffnen: " for a session that does not meet `erwartung`, or empty.
std::string abweichung(const Ort::Session& sitzung, const ModellErwartung& erwartung);

// "float", "uint8", "float16", …; "Typ <n>" for the rest.
std::string typ_name(ONNXTensorElementDataType typ);

}  // namespace vesk::rechengrund
