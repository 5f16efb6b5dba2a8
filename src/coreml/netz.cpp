/*
 * Runs a model through ONNX Runtime and returns one output as floats. Opening creates the session
 * and records the output names; rechnen then checks the inputs against their shapes, lends the
 * caller's buffers to the runtime and asks for a single output. ausgabe_lesen turns that tensor
 * into a shape with strides, and detail::werte_kopieren copies the values out, widening half
 * floats on the way. Runtime exceptions caught along this path are rethrown as Fehler with the
 * model's name.
 */
#include "coreml/netz.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>
#include <onnxruntime_cxx_api.h>

#include "lib/fehler.hpp"
#include "rechengrund/modellordner.hpp"

namespace vesk::coreml {

// The comparison is exact, so an unset variable, "ALL" or a misspelt value all give CpuUndGpu.
Recheneinheiten einheiten_aus_umgebung() {
  const char* wert = std::getenv("PLENVIK_COREML");
  if (wert == nullptr) return Recheneinheiten::CpuUndGpu;
  const std::string_view w(wert);
  if (w == "all") return Recheneinheiten::Alle;
  if (w == "cpu") return Recheneinheiten::NurCpu;
  return Recheneinheiten::CpuUndGpu;
}

std::string_view einheiten_text(Recheneinheiten einheiten) {
  switch (einheiten) {
    case Recheneinheiten::NurCpu: return "CPU";
    case Recheneinheiten::Alle: return "alle";
    case Recheneinheiten::CpuUndGpu: break;
  }
  return "CPU und GPU";
}

// Inputs must be float because rechnen creates only float tensors. The output may also be half
// precision, since ausgabe_lesen widens it. One rank applies to all of them.
rechengrund::ModellErwartung erwartung(std::vector<std::string> eingaenge, std::string ausgang, int rang) {
  rechengrund::ModellErwartung e;
  for (auto& name : eingaenge) e.eingaben.push_back({std::move(name), {ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT}, rang});
  e.ausgaben.push_back(
      {std::move(ausgang), {ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16}, rang});
  return e;
}

std::string fehler(std::string_view name, std::string_view schritt, std::string_view ursache) {
  return fmt::format("{} {}: {}", name, schritt, ursache);
}

Netz Netz::oeffnen(const std::filesystem::path& ordner, const char* name, Leerlauf leerlauf,
                   const rechengrund::ModellErwartung& erwartung) {
  return oeffnen_mit(ordner, name, einheiten_aus_umgebung(), leerlauf, erwartung);
}

Netz Netz::oeffnen_mit(const std::filesystem::path& ordner, const char* name, Recheneinheiten einheiten,
                       Leerlauf leerlauf, const rechengrund::ModellErwartung& erwartung) {
  Netz netz;
  netz.name_ = name;
  netz.einheiten_ = einheiten;
  // There is no accelerator behind this layer on Linux: every choice runs on the CPU provider.
  try {
    netz.sitzung_ = rechengrund::sitzung_oeffnen(ordner / rechengrund::MODELL_MARKE, name,
                                                 {.spinnen = leerlauf == Leerlauf::spinnen}, erwartung);
  } catch (const Fehler& e) {
    // A fetched folder that cannot be opened stays broken for good unless it is fetched again.
    if (!rechengrund::ordner_verwerfen(ordner)) throw;
    // Reached only when ordner_verwerfen returned true; otherwise the first error goes on
    // unchanged, without promising a new download.
    throw Fehler(fmt::format("{} — der Modellordner wurde verworfen und wird bei der nächsten Nutzung neu geladen",
                             e.what()));
  }
  try {
    Ort::AllocatorWithDefaultOptions zuteiler;
    for (std::size_t i = 0; i < netz.sitzung_->GetOutputCount(); ++i) {
      // The returned name is freed at the end of this statement, so the list keeps its own copy
      // for the check in rechnen.
      netz.ausgaenge_.emplace_back(netz.sitzung_->GetOutputNameAllocated(i, zuteiler).get());
    }
  } catch (const Ort::Exception& e) {
    throw Fehler(fehler(name, "öffnen", e.what()));
  }
  return netz;
}

Netz::Netz(Netz&&) noexcept = default;
Netz& Netz::operator=(Netz&&) noexcept = default;
Netz::~Netz() = default;

namespace {

// An empty shape gives 1, the count of a scalar; a zero in any dimension gives 0.
std::size_t produkt(const std::vector<std::size_t>& form) {
  std::size_t n = 1;
  for (auto d : form) n *= d;
  return n;
}

}  // namespace

Ausgabe Netz::rechnen(const std::vector<Eingang>& eingaenge, const std::string& ausgang) const {
  const auto speicher = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
  std::vector<Ort::Value> werte;
  std::vector<const char*> namen;
  werte.reserve(eingaenge.size());
  for (const auto& e : eingaenge) {
    const std::size_t erwartet = produkt(e.form);
    // The form {1, 3, 2, 2} needs exactly 12 values. A longer buffer is refused as well, since it
    // points to a wrong shape.
    if (e.werte.size() != erwartet) {
      throw Fehler(fmt::format("{}: Eingang {} hat {} Werte statt {}", name_, e.name, e.werte.size(), erwartet));
    }
    std::vector<std::int64_t> form(e.form.begin(), e.form.end());
    try {
      // The tensor reads the caller's buffer in place; the runtime does not write inputs.
      werte.push_back(Ort::Value::CreateTensor<float>(speicher, const_cast<float*>(e.werte.data()), e.werte.size(),
                                                      form.data(), form.size()));
    } catch (const Ort::Exception& x) {
      throw Fehler(fehler(name_, "Eingang " + e.name, x.what()));
    }
    // Only the pointer is kept: it refers to the caller's string, which outlives the run. Names
    // and values must stay in the same order, as the runtime pairs them by index.
    namen.push_back(e.name.c_str());
  }
  // Only the output asked for is computed: the runtime skips the parts of the graph that feed
  // nothing else.
  bool bekannt = false;
  for (const auto& a : ausgaenge_) bekannt |= a == ausgang;
  if (!bekannt) throw Fehler(fmt::format("{}: kein Ausgang „{}“", name_, ausgang));
  const char* ausgabe_name = ausgang.c_str();
  std::vector<Ort::Value> ergebnis;
  try {
    ergebnis = sitzung_->Run(Ort::RunOptions{nullptr}, namen.data(), werte.data(), werte.size(), &ausgabe_name, 1);
    // Reading stays inside the try so that runtime errors from it are wrapped too. The values are
    // copied before ergebnis releases the tensor.
    return ausgabe_lesen(ergebnis.at(0));
  } catch (const Ort::Exception& x) {
    throw Fehler(fehler(name_, "rechnen", x.what()));
  }
}

Ausgabe Netz::ausgabe_lesen(const Ort::Value& wert) const {
  if (!wert.IsTensor()) throw Fehler(fmt::format("{}: Ausgang ohne Werte", name_));
  const auto info = wert.GetTensorTypeAndShapeInfo();
  const auto typ = info.GetElementType();
  detail::Zahlart art;
  if (typ == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
    art = detail::Zahlart::F32;
  } else if (typ == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16) {
    art = detail::Zahlart::F16;
  } else {
    // Other element types are refused because lesen can decode only these two.
    throw Fehler(fmt::format("{}: Ausgang im Format ONNXTensorElementDataType({})", name_, static_cast<int>(typ)));
  }
  Ausgabe aus;
  std::vector<std::int64_t> schritte;
  // A negative dimension becomes 0, which makes the value count 0, so nothing is read.
  for (auto d : info.GetShape()) aus.form.push_back(d < 0 ? 0 : static_cast<std::size_t>(d));
  // The runtime's tensors are dense: row-major strides.
  schritte.resize(aus.form.size());
  // Built from the last dimension backwards: the shape {1, 3, 4} gives the strides 12, 4, 1.
  std::int64_t s = 1;
  for (std::size_t i = aus.form.size(); i-- > 0;) {
    schritte[i] = s;
    s *= static_cast<std::int64_t>(aus.form[i]);
  }
  aus.werte = detail::werte_kopieren(wert.GetTensorRawData(), art, aus.form, schritte);
  return aus;
}

namespace detail {

// Half precision has one sign bit, five exponent bits and ten mantissa bits. 0xC100 has the sign
// set, exponent 16 and mantissa 256, so it becomes -(1 + 0.25) · 2 = -2.5.
float halb_zu_float(std::uint16_t halb) {
  const bool negativ = (halb & 0x8000u) != 0;
  const int exponent = (halb >> 10) & 0x1f;
  const int mantisse = halb & 0x3ff;
  float wert;
  if (exponent == 0) {
    // Exponent 0 has no implied leading 1: 0x0001 is 2^-24, and 0x8000 stays a negative zero.
    wert = std::ldexp(static_cast<float>(mantisse), -24);
  } else if (exponent == 31) {
    wert = mantisse == 0 ? INFINITY : NAN;
  } else {
    wert = std::ldexp(1.0f + static_cast<float>(mantisse) / 1024.0f, exponent - 15);
  }
  return negativ ? -wert : wert;
}

namespace {

// The position counts elements, not bytes.
float lesen(const void* daten, Zahlart art, std::size_t position) {
  if (art == Zahlart::F32) return static_cast<const float*>(daten)[position];
  return halb_zu_float(static_cast<const std::uint16_t*>(daten)[position]);
}

}  // namespace

std::vector<float> werte_kopieren(const void* daten, Zahlart art, const std::vector<std::size_t>& form,
                                  const std::vector<std::int64_t>& schritte) {
  const std::size_t anzahl = produkt(form);
  std::vector<float> werte(anzahl);
  // Dense means that each stride equals the product of the dimensions after it. ausgabe_lesen
  // builds such strides, so its calls take the short path.
  bool dicht = schritte.size() == form.size();
  std::int64_t s = 1;
  for (std::size_t i = form.size(); dicht && i-- > 0;) {
    dicht = schritte[i] == s;
    s *= static_cast<std::int64_t>(form[i]);
  }
  if (dicht) {
    if (art == Zahlart::F32) {
      // memcpy must not get a null pointer even for zero bytes, and an empty vector may hand one
      // out.
      if (anzahl > 0) std::memcpy(werte.data(), daten, anzahl * sizeof(float));
    } else {
      for (std::size_t k = 0; k < anzahl; ++k) werte[k] = lesen(daten, art, k);
    }
    return werte;
  }
  // Dimensions without a stride add nothing to the position.
  const std::size_t dims = std::min(schritte.size(), form.size());
  std::vector<std::size_t> index(form.size(), 0);
  for (std::size_t k = 0; k < anzahl; ++k) {
    std::int64_t position = 0;
    // With the form {2, 3} and strides {4, 1}, the positions read are 0, 1, 2, 4, 5, 6: the
    // padding after each row is skipped.
    for (std::size_t d = 0; d < dims; ++d) position += static_cast<std::int64_t>(index[d]) * schritte[d];
    werte[k] = lesen(daten, art, static_cast<std::size_t>(position));
    // Counts up like an odometer: the last index runs fastest, and one that reaches its limit
    // returns to 0 and carries into the index before it.
    for (std::size_t d = form.size(); d-- > 0;) {
      if (++index[d] < form[d]) break;
      index[d] = 0;
    }
  }
  return werte;
}

}  // namespace detail

}  // namespace vesk::coreml
