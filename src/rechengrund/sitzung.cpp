/*
 * Builds the runtime's options, opens a model by path or from a read-only mapping, and compares
 * its inputs and outputs with what the caller expects. The comparison works on descriptions copied
 * out of the session and returns its finding as text. Runtime errors, file errors and mismatches
 * thus meet in one string, which becomes a single `Fehler` carrying the display name. The options
 * also carry the two callbacks through which the runtime starts and joins its pool threads.
 */
#include "rechengrund/sitzung.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <unordered_map>

#include <cpu_provider_factory.h>
#include <fmt/format.h>
#include <onnxruntime_cxx_api.h>

#include "lib/fd.hpp"
#include "lib/fehler.hpp"
#include "lib/vorrang.hpp"
#include "rechengrund/onnx_optionen.hpp"
#include "rechengrund/umgebung.hpp"

namespace vesk::rechengrund {

namespace fs = std::filesystem;

std::string typ_name(ONNXTensorElementDataType typ) {
  switch (typ) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT: return "float";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8: return "uint8";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8: return "int8";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT16: return "uint16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16: return "int16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32: return "int32";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64: return "int64";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_STRING: return "string";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL: return "bool";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16: return "float16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE: return "double";
    // The number keeps an unlisted type identifiable: the undefined type, 0, gives "Typ 0".
    default: return fmt::format("Typ {}", static_cast<int>(typ));
  }
}

namespace {

// What the model declares for one input or output. `typ` and `rang` mean something only while
// `tensor` is true; for a sequence or a map they keep their defaults.
struct Gefunden {
  std::string name;
  bool tensor = false;
  ONNXTensorElementDataType typ = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  std::size_t rang = 0;
};

Gefunden beschreiben(std::string name, const Ort::TypeInfo& info) {
  Gefunden g{std::move(name)};
  if (info.GetONNXType() != ONNX_TYPE_TENSOR) return g;
  // The shape info is a view into the type info: read it while that lives.
  const auto tensor = info.GetTensorTypeAndShapeInfo();
  g.tensor = true;
  g.typ = tensor.GetElementType();
  g.rang = tensor.GetDimensionsCount();
  return g;
}

std::vector<Gefunden> eingaben(const Ort::Session& sitzung) {
  Ort::AllocatorWithDefaultOptions zuteiler;
  std::vector<Gefunden> liste;
  // The runtime's name buffer is freed at the end of the statement; the `std::string` parameter of
  // `beschreiben` has copied it by then.
  for (std::size_t i = 0; i < sitzung.GetInputCount(); ++i)
    liste.push_back(beschreiben(sitzung.GetInputNameAllocated(i, zuteiler).get(), sitzung.GetInputTypeInfo(i)));
  return liste;
}

std::vector<Gefunden> ausgaben(const Ort::Session& sitzung) {
  Ort::AllocatorWithDefaultOptions zuteiler;
  std::vector<Gefunden> liste;
  for (std::size_t i = 0; i < sitzung.GetOutputCount(); ++i)
    liste.push_back(beschreiben(sitzung.GetOutputNameAllocated(i, zuteiler).get(), sitzung.GetOutputTypeInfo(i)));
  return liste;
}

std::string typen_text(const std::vector<ONNXTensorElementDataType>& typen) {
  std::string text;
  // Float and float16 together give "float oder float16".
  for (std::size_t i = 0; i < typen.size(); ++i) text += (i == 0 ? "" : " oder ") + typ_name(typen[i]);
  return text;
}

std::string erwartet_text(const TensorErwartung& e) {
  std::string text = e.typen.empty() ? "Tensor" : typen_text(e.typen);
  if (e.rang >= 0) text += fmt::format(" mit Rang {}", e.rang);
  return text;
}

std::string gefunden_text(const TensorErwartung& e, const Gefunden& g) {
  if (!g.tensor) return "keinen Tensor";
  std::string text = typ_name(g.typ);
  // The rank found is named only when a rank was asked for, so both halves of the message compare
  // the same properties.
  if (e.rang >= 0) text += fmt::format(" mit Rang {}", g.rang);
  return text;
}

std::string namen_text(const std::vector<Gefunden>& liste) {
  if (liste.empty()) return "keine";
  std::string text;
  for (std::size_t i = 0; i < liste.size(); ++i) text += fmt::format("{}„{}“", i == 0 ? "" : ", ", liste[i].name);
  return text;
}

bool passt(const TensorErwartung& e, const Gefunden& g) {
  if (!g.tensor) return false;
  if (!e.typen.empty() && std::find(e.typen.begin(), e.typen.end(), g.typ) == e.typen.end()) return false;
  // The negative case has to come first: cast to `std::size_t`, -1 would become a huge rank that
  // no model meets.
  return e.rang < 0 || static_cast<std::size_t>(e.rang) == g.rang;
}

// `art` is "Eingabe" or "Ausgabe".
std::string pruefen(const char* art, const std::vector<TensorErwartung>& erwartet, const std::vector<Gefunden>& da) {
  // Stops at the first mismatch. Tensors the model has beyond the expected ones are not looked at,
  // and an empty expectation accepts any model.
  for (std::size_t i = 0; i < erwartet.size(); ++i) {
    const TensorErwartung& e = erwartet[i];
    const Gefunden* g = nullptr;
    if (e.name.empty()) {
      // The position counts all expected entries, named ones included. If the second input is
      // unnamed and the model has only „bild“, the text is "Eingabe 2 erwartet, gefunden „bild“".
      if (i >= da.size()) return fmt::format("{} {} erwartet, gefunden {}", art, i + 1, namen_text(da));
      g = &da[i];
    } else {
      const auto treffer = std::find_if(da.begin(), da.end(), [&](const Gefunden& x) { return x.name == e.name; });
      if (treffer == da.end()) return fmt::format("{} „{}“ erwartet, gefunden {}", art, e.name, namen_text(da));
      g = &*treffer;
    }
    // The message uses the model's own name, because the expectation's may be empty.
    if (!passt(e, *g))
      return fmt::format("{} „{}“ erwartet {}, gefunden {}", art, g->name, erwartet_text(e), gefunden_text(e, *g));
  }
  return "";
}

// The session over the file mapped read-only into memory, unmapped again once the runtime has
// parsed it. Throws `Fehler` with the system's text when the file cannot be mapped.
std::unique_ptr<Ort::Session> abgebildet_oeffnen(Ort::Env& umgebung, const fs::path& pfad,
                                                 const Ort::SessionOptions& optionen) {
  const Fd fd(::open(pfad.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  // When the open fails, `fstat` is skipped, so `errno` still holds the reason for the failed
  // open.
  if (!fd.offen() || ::fstat(fd.get(), &info) != 0) throw Fehler(std::strerror(errno));
  // A directory can be opened read-only too, and a mapping of length zero is refused by the
  // system; both get a clearer text here.
  if (!S_ISREG(info.st_mode) || info.st_size <= 0) throw Fehler("keine Modelldatei");
  const auto groesse = static_cast<std::size_t>(info.st_size);
  void* bytes = ::mmap(nullptr, groesse, PROT_READ, MAP_PRIVATE, fd.get(), 0);
  if (bytes == MAP_FAILED) throw Fehler(std::strerror(errno));
  // Unmaps on every way out, also when the session's constructor throws. On success the session is
  // complete before this destructor runs.
  struct Abbildung {
    void* bytes;
    std::size_t groesse;
    ~Abbildung() { ::munmap(bytes, groesse); }
  } abbildung{bytes, groesse};
  return std::make_unique<Ort::Session>(umgebung, abbildung.bytes, abbildung.groesse, optionen);
}

// ONNX Runtime's pool threads, made by us so that each starts below the window (lib/vorrang.hpp).
OrtCustomThreadHandle faden_anlegen(void*, OrtThreadWorkerFn arbeit, void* wert) {
  // The thread object lives on the heap because the runtime keeps only an opaque handle to it;
  // `faden_beenden` takes ownership back. The priority is lowered inside the new thread, before it
  // takes any work.
  auto* faden = new std::thread([arbeit, wert] {
    vorrang::faden_senken();
    arbeit(wert);
  });
  return reinterpret_cast<OrtCustomThreadHandle>(faden);
}

void faden_beenden(OrtCustomThreadHandle griff) {
  // The owner deletes the thread object only after the join; destroying a `std::thread` that is
  // still joinable would end the program.
  std::unique_ptr<std::thread> faden(reinterpret_cast<std::thread*>(const_cast<OrtCustomHandleType*>(griff)));
  if (faden->joinable()) faden->join();
}

}  // namespace

Ort::SessionOptions optionen_bauen(const SitzungsOptionen& o) {
  try {
    Ort::SessionOptions optionen;
    // Providers rank in the order they are appended, so this one gets the first choice of the
    // graph's nodes and the CPU takes the rest.
    if (o.anbieter) {
      const std::unordered_map<std::string, std::string> einstellung(o.anbieter->second.begin(),
                                                                     o.anbieter->second.end());
      optionen.AppendExecutionProvider(o.anbieter->first, einstellung);
    }
    if (o.cpu_ohne_arena) {
      // The 0 asks for the CPU provider without an arena. This C call reports failure as a status,
      // which `ThrowOnError` turns into the exception caught below.
      Ort::ThrowOnError(OrtSessionOptionsAppendExecutionProvider_CPU(optionen, 0));
      optionen.DisableCpuMemArena();
    }
    optionen.SetGraphOptimizationLevel(o.stufe);
    // No more threads than the cores this process may use, each below the window.
    const int kerne = vorrang::eigene_kerne();
    // On 8 cores a request for 12 threads gives 8, a request for 3 gives 3, and 0 or less gives 8.
    optionen.SetIntraOpNumThreads(o.threads > 0 ? std::min(o.threads, kerne) : kerne);
    optionen.SetInterOpNumThreads(1);
    // The two callbacks belong together: the handle made by the first is a `std::thread` pointer
    // that only the second knows how to join and delete.
    optionen.SetCustomCreateThreadFn(faden_anlegen);
    optionen.SetCustomJoinThreadFn(faden_beenden);
    if (!o.spinnen) ohne_warteschleife(optionen);
    return optionen;
  } catch (const Ort::Exception& e) {
    throw Fehler(e.what());
  }
}

std::string abweichung(const Ort::Session& sitzung, const ModellErwartung& erwartung) {
  std::string text = pruefen("Eingabe", erwartung.eingaben, eingaben(sitzung));
  // Outputs are compared only once the inputs fit, so the text names one mismatch at a time.
  if (text.empty()) text = pruefen("Ausgabe", erwartung.ausgaben, ausgaben(sitzung));
  return text;
}

std::unique_ptr<Ort::Session> sitzung_oeffnen(const fs::path& pfad, std::string_view anzeigename,
                                              const SitzungsOptionen& optionen, const ModellErwartung& erwartung) {
  // The environment and the options come before the `try`, so their errors reach the caller
  // without the "öffnen" prefix that blames the model file.
  Ort::Env& umgebung = UMGEBUNG.holen();
  const Ort::SessionOptions gebaut = optionen_bauen(optionen);
  std::unique_ptr<Ort::Session> sitzung;
  std::string falsch;
  try {
    sitzung = optionen.abgebildet ? abgebildet_oeffnen(umgebung, pfad, gebaut)
                                  : std::make_unique<Ort::Session>(umgebung, pfad.c_str(), gebaut);
    falsch = abweichung(*sitzung, erwartung);
  } catch (const Ort::Exception& e) {
    falsch = e.what();
  } catch (const Fehler& e) {
    falsch = e.what();
  }
  // A session that opened but does not fit is released while this exception unwinds, so the caller
  // never receives it.
  if (!falsch.empty()) throw Fehler(fmt::format("{} öffnen: {}", anzeigename, falsch));
  return sitzung;
}

}  // namespace vesk::rechengrund
