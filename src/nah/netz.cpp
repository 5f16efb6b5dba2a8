/*
 * Opens an ONNX Runtime session for the tile-enlarging model and runs tiles through it. Opening
 * picks the provider, builds the session against the expected input and output, and then notes
 * whether the declared output shape is fully fixed; that flag later decides which of two result
 * paths a run takes. Runtime exceptions leave a run as `Fehler`. The process-wide instance is
 * published under a mutex that guards the pointer alone, while holders take turns on the network
 * through the lock in `Netz`.
 */
#include "nah/netz.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <onnxruntime_cxx_api.h>

#include "lib/fehler.hpp"
#include "rechengrund/sitzung.hpp"
#include "lib/protokoll.hpp"

namespace vesk::nah {

namespace fs = std::filesystem;

namespace {

constexpr const char* COREML = "CoreMLExecutionProvider";

std::mutex setzen;
Netz* NETZ = nullptr;  // set once, never dropped (outlives every holder)

}  // namespace

namespace {

// The CPU provider is the runtime's default; this runtime has no selection policy to set.
rechengrund::SitzungsOptionen optionen(bool coreml) {
  rechengrund::SitzungsOptionen o;
  if (coreml)
    o.anbieter = {"CoreML",
                  {{"ModelFormat", "MLProgram"}, {"MLComputeUnits", "CPUAndGPU"}, {"RequireStaticInputShapes", "1"}}};
  return o;
}

// The tile goes in as "bild" and comes back as "gross", both float [1, 3, h, w].
const rechengrund::ModellErwartung ERWARTUNG{.eingaben = {{"bild", {ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT}, 4}},
                                             .ausgaben = {{"gross", {ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT}, 4}}};

}  // namespace

Ort::SessionOptions sitzungs_optionen(bool coreml) { return rechengrund::optionen_bauen(optionen(coreml)); }

namespace {

bool coreml_vorhanden(std::size_t* anbieter) {
  const auto liste = Ort::GetAvailableProviders();
  *anbieter = liste.size();
  return std::find(liste.begin(), liste.end(), COREML) != liste.end();
}

std::unique_ptr<Onnx> oeffnen_wie_gewuenscht(const fs::path& pfad) {
  // Only the exact value "cpu" skips CoreML; an unset variable or another spelling goes on to the
  // provider check.
  const char* wert = std::getenv("PLENVIK_NAH");
  if (wert != nullptr && std::string_view(wert) == "cpu") return Onnx::oeffnen(pfad, false);
  std::size_t anbieter = 0;
  if (!coreml_vorhanden(&anbieter)) {
    if (anbieter > 1) melden("[nah]", "CoreML nicht verfügbar (nicht eingebaut), Rückfall CPU");
    return Onnx::oeffnen(pfad, false);
  }
  // A failure with CoreML is not final: it is logged and the CPU opening below gets its turn. An
  // exception from that second opening goes to the caller.
  try {
    return Onnx::oeffnen(pfad, true);
  } catch (const std::exception& e) {
    melden("[nah]", fmt::format("CoreML nicht verfügbar ({}), Rückfall CPU", e.what()));
  }
  return Onnx::oeffnen(pfad, false);
}

// Whether the model's only output is "gross", Float32 of exactly [1, 3, 1024, 1024].
bool ausgang_fest(Ort::Session& sitzung) {
  // A runtime exception while reading the declaration counts as "not fixed", so the model still
  // opens and takes the checked copying path in `rechnen`.
  try {
    if (sitzung.GetOutputCount() != 1) return false;
    Ort::AllocatorWithDefaultOptions zuteiler;
    if (std::string(sitzung.GetOutputNameAllocated(0, zuteiler).get()) != "gross") return false;
    // The shape info is a view into the type info: keep that alive while reading it.
    const Ort::TypeInfo typ = sitzung.GetOutputTypeInfo(0);
    const auto info = typ.GetTensorTypeAndShapeInfo();
    // A free dimension is reported as -1, so a model with an open height or width fails this
    // comparison.
    return info.GetElementType() == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT &&
           info.GetShape() == std::vector<std::int64_t>{1, 3, KACHEL_GROSS, KACHEL_GROSS};
  } catch (const Ort::Exception&) {
    return false;
  }
}

}  // namespace

std::unique_ptr<Onnx> Onnx::oeffnen(const fs::path& pfad, bool coreml) {
  // The constructor is private, which std::make_unique could not reach.
  std::unique_ptr<Onnx> netz(new Onnx());
  netz->sitzung_ = rechengrund::sitzung_oeffnen(pfad, "Hochzieh-Modell", optionen(coreml), ERWARTUNG);
  netz->fest_ = ausgang_fest(*netz->sitzung_);
  return netz;
}

// Defined here because the header only forward-declares Ort::Session, and the unique_ptr's deleter
// needs the complete type.
Onnx::~Onnx() = default;

void Onnx::rechnen(std::span<const float> ein, std::vector<float>& aus) {
  constexpr std::array<std::int64_t, 4> form{1, 3, KACHEL, KACHEL};
  constexpr std::array<std::int64_t, 4> gross{1, 3, KACHEL_GROSS, KACHEL_GROSS};
  const char* ein_name = "bild";
  const char* aus_name = "gross";
  std::vector<Ort::Value> ergebnis;
  try {
    const auto speicher = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
    // The tensor borrows the memory of `ein` without a copy, so the span has to stay valid until
    // Run returns. The cast only satisfies the signature; the input is read, not written.
    auto tensor = Ort::Value::CreateTensor<float>(speicher, const_cast<float*>(ein.data()), ein.size(), form.data(),
                                                  form.size());
    if (fest_) {
      // The runtime writes the tile into `aus` itself: no copy of 12 MB per tile.
      aus.resize(KACHEL_GROSS_WERTE);
      // `ziel` points into the vector's storage, so the resize has to come first and `aus` must
      // not reallocate before Run returns.
      auto ziel = Ort::Value::CreateTensor<float>(speicher, aus.data(), aus.size(), gross.data(), gross.size());
      try {
        sitzung_->Run(Ort::RunOptions{nullptr}, &ein_name, &tensor, 1, &aus_name, &ziel, 1);
      } catch (const Ort::Exception& e) {
        throw Fehler(std::string("Hochzieh-Modell rechnen: ") + e.what());
      }
      return;
    }
    try {
      ergebnis = sitzung_->Run(Ort::RunOptions{nullptr}, &ein_name, &tensor, 1, &aus_name, 1);
    } catch (const Ort::Exception& e) {
      throw Fehler(std::string("Hochzieh-Modell rechnen: ") + e.what());
    }
    const auto info = ergebnis.at(0).GetTensorTypeAndShapeInfo();
    const auto gestalt = info.GetShape();
    if (gestalt != std::vector<std::int64_t>{1, 3, KACHEL_GROSS, KACHEL_GROSS})
      throw Fehler(fmt::format("Hochzieh-Modell: Ausgang [{}]", fmt::join(gestalt, ", ")));
    // The shape check above makes sure that 3 · 1024 · 1024 = 3145728 values are there to copy.
    // The buffer belongs to `ergebnis` and goes away with it.
    const float* werte = ergebnis[0].GetTensorData<float>();
    aus.assign(werte, werte + KACHEL_GROSS_WERTE);
  } catch (const Ort::Exception& e) {
    throw Fehler(e.what());
  }
}

Netz& netz(const fs::path& pfad) {
  {
    std::lock_guard<std::mutex> sperre(setzen);
    if (NETZ) return *NETZ;
  }
  auto neu = std::make_unique<Netz>(oeffnen_wie_gewuenscht(pfad));
  std::lock_guard<std::mutex> sperre(setzen);
  // Opening runs outside the lock, so two first callers may each open a model. The later one finds
  // NETZ set, returns the earlier network and drops its own in `neu`, after the lock is released.
  if (NETZ == nullptr) NETZ = neu.release();
  return *NETZ;
}

}  // namespace vesk::nah
