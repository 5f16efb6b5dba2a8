#include "blende/modell.hpp"

#include <array>
#include <cstdlib>
#include <limits>
#include <map>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <onnxruntime_cxx_api.h>

#include "rechengrund/normierung.hpp"
#include "lib/fehler.hpp"
#include "rechengrund/sitzung.hpp"
#include "lib/protokoll.hpp"
#include "personen/netz.hpp"
#include "ablage/ablage.hpp"

namespace vesk::blende {

namespace fs = std::filesystem;

Modell::Modell() = default;
Modell::Modell(Modell&&) noexcept = default;
Modell::~Modell() = default;

namespace {

using Liste = std::vector<std::pair<fs::path, ModellSperre*>>;

// Process-wide and never destroyed: sessions must not be torn down after the environment at exit.
rechengrund::Gesperrt<Liste>& MODELLE = *new rechengrund::Gesperrt<Liste>();

// ORT_ENABLE_LAYOUT: basic and extended optimisations plus layout changes (not ORT_ENABLE_ALL).
constexpr auto OPTIMIERUNG = static_cast<GraphOptimizationLevel>(3);

}  // namespace

namespace {

// Spinning pool threads took the cores from the person network and ffmpeg that run between two
// depth runs and, on a busy machine, slowed the model's own next run (both measured at two to
// three times their time): the idle threads block.
rechengrund::SitzungsOptionen optionen(bool coreml) {
  rechengrund::SitzungsOptionen o{.threads = 8, .stufe = OPTIMIERUNG};
  if (coreml) {
    const char* wert = std::getenv("PLENVIK_COREML");
    const std::string w = wert ? wert : "";
    std::map<std::string, std::string> einstellung;
    einstellung["MLComputeUnits"] = w == "ane" ? "CPUAndNeuralEngine" : w == "cpugpu" ? "CPUAndGPU" : "ALL";
    if (w != "nn") einstellung["ModelFormat"] = "MLProgram";
    o.anbieter = {"CoreML", einstellung};  // the opening throws when the runtime lacks it
  }
  return o;
}

// Depth models differ in their tensor names and in the rank of their map: the first input and
// output are taken by position, whatever their names. The frame goes in as float [1, 3, h, w];
// the map is read as floats, its rank checked per run ("Unerwartete Modell-Ausgabe").
const rechengrund::ModellErwartung ERWARTUNG{.eingaben = {{"", {ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT}, 4}},
                                             .ausgaben = {{"", {ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT}}}};

std::unique_ptr<Ort::Session> sitzung_bauen(const fs::path& pfad, bool coreml) {
  return rechengrund::sitzung_oeffnen(pfad, "Modell", optionen(coreml), ERWARTUNG);
}

}  // namespace

Ort::SessionOptions sitzungs_optionen() { return rechengrund::optionen_bauen(optionen(false)); }

namespace {

std::string typ_beschreibung(const Ort::Session& sitzung) {
  const auto info = sitzung.GetInputTypeInfo(0);
  if (info.GetONNXType() != ONNX_TYPE_TENSOR) return "kein Tensor";
  const auto tensor = info.GetTensorTypeAndShapeInfo();
  return fmt::format("tensor(typ {}) [{}]", static_cast<int>(tensor.GetElementType()),
                     fmt::join(tensor.GetShape(), ", "));
}

std::unique_ptr<Modell> neu_oeffnen(const fs::path& pfad) {
  const char* wert = std::getenv("PLENVIK_COREML");
  auto modell = std::make_unique<Modell>();
  try {
    if (wert != nullptr && std::string_view(wert) == "cpu") {
      melden("[blende]", "CoreML nicht verfügbar (CPU erzwungen), Rückfall CPU");
      modell->sitzung = sitzung_bauen(pfad, false);
      modell->beschleuniger = "CPU";
    } else {
      try {
        modell->sitzung = sitzung_bauen(pfad, true);
        modell->beschleuniger = "CoreML";
      } catch (const std::exception& e) {
        melden("[blende]", fmt::format("CoreML nicht verfügbar ({}), Rückfall CPU", e.what()));
        modell->sitzung = sitzung_bauen(pfad, false);
        modell->beschleuniger = "CPU";
      }
    }
    Ort::AllocatorWithDefaultOptions zuteiler;
    modell->eingang = modell->sitzung->GetInputNameAllocated(0, zuteiler).get();
    modell->ausgang = modell->sitzung->GetOutputNameAllocated(0, zuteiler).get();
    modell->feste_masse = feste_masse_der_datei(pfad);
    if (!modell->feste_masse && typ_beschreibung(*modell->sitzung).find("518") != std::string::npos) {
      modell->feste_masse = Masse{518, 518};
    }
  } catch (const Ort::Exception& e) {
    throw Fehler(e.what());
  }
  return modell;
}

}  // namespace

ModellSperre& modell_oeffnen(const fs::path& pfad) {
  const auto liste = MODELLE.sperren();
  if (liste.vergiftet()) throw Fehler("Modell-Liste gesperrt");
  return liste.rechnen([&](Liste& l) -> ModellSperre& {
    for (const auto& [p, m] : l) {
      if (p == pfad) return *m;
    }
    auto neu = neu_oeffnen(pfad);
    // Kept for the life of the process: callers hold references.
    auto* sperre = new ModellSperre(std::move(*neu));
    l.emplace_back(pfad, sperre);
    return *sperre;
  });
}

std::vector<float> tiefe(Modell& modell, std::span<const std::uint8_t> rgb, std::uint32_t breite,
                         std::uint32_t hoehe) {
  const std::size_t n = std::size_t(breite) * hoehe;
  if (static_cast<unsigned __int128>(breite) * hoehe * 3 > rgb.size()) throw Fehler("Bildpuffer");
  const auto& tabelle = rechengrund::normierung();
  std::vector<float> eingabe(3 * n);
  float* r = eingabe.data();
  float* g = r + n;
  float* b = g + n;
  const std::uint8_t* q = rgb.data();
  for (std::size_t p = 0; p < n; ++p, q += 3) {
    r[p] = tabelle[0][q[0]];
    g[p] = tabelle[1][q[1]];
    b[p] = tabelle[2][q[2]];
  }
  std::vector<Ort::Value> aus;
  try {
    const auto speicher = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
    const std::array<std::int64_t, 4> form{1, 3, hoehe, breite};
    auto tensor = Ort::Value::CreateTensor<float>(speicher, eingabe.data(), eingabe.size(), form.data(), form.size());
    const char* ein_name = modell.eingang.c_str();
    const char* aus_name = modell.ausgang.c_str();
    try {
      aus = modell.sitzung->Run(Ort::RunOptions{nullptr}, &ein_name, &tensor, 1, &aus_name, 1);
    } catch (const Ort::Exception& e) {
      throw Fehler(std::string("Modell rechnen: ") + e.what());
    }
  } catch (const Ort::Exception& e) {
    throw Fehler(e.what());
  }
  const float* werte = nullptr;
  std::vector<std::int64_t> form;
  std::size_t anzahl = 0;
  try {
    const auto info = aus.at(0).GetTensorTypeAndShapeInfo();
    form = info.GetShape();
    anzahl = info.GetElementCount();
    werte = aus[0].GetTensorData<float>();
  } catch (const Ort::Exception& e) {
    throw Fehler(e.what());
  }
  const auto unerwartet = [&] { return Fehler(fmt::format("Unerwartete Modell-Ausgabe [{}]", fmt::join(form, ", "))); };
  if (form.size() < 2 || form.size() > 4) throw unerwartet();
  const std::int64_t H = form[form.size() - 2];
  const std::int64_t W = form[form.size() - 1];
  // An empty map or one that holds fewer values than its last two dimensions promise is refused
  // instead of read past.
  if (H <= 0 || W <= 0 || std::size_t(H) * std::size_t(W) > anzahl) throw unerwartet();
  std::vector<float> karte(n);
  float klein = std::numeric_limits<float>::infinity();
  float gross = -std::numeric_limits<float>::infinity();
  std::vector<std::size_t> spalten(breite);
  for (std::uint32_t x = 0; x < breite; ++x) spalten[x] = std::size_t(std::uint64_t(x) * std::uint64_t(W) / breite);
  for (std::uint32_t y = 0; y < hoehe; ++y) {
    const float* zeile = werte + std::size_t(std::uint64_t(y) * std::uint64_t(H) / hoehe) * std::size_t(W);
    float* ziel = karte.data() + std::size_t(y) * breite;
    for (std::uint32_t x = 0; x < breite; ++x) {
      const float v = zeile[spalten[x]];
      ziel[x] = v;
      klein = std::min(klein, v);
      gross = std::max(gross, v);
    }
  }
  const float spanne = gross > klein ? gross - klein : 1.0f;
  for (float& v : karte) v = (v - klein) / spanne;
  return karte;
}

Masse eingangs_masse_fuer_datei(const fs::path& pfad, std::uint32_t breite, std::uint32_t hoehe) {
  if (auto liste = MODELLE.versuchen(); liste && !liste->vergiftet()) {
    for (const auto& [p, m] : **liste) {
      if (p != pfad) continue;
      if (auto modell = m->versuchen(); modell && !modell->vergiftet()) {
        if ((*modell)->feste_masse) return *(*modell)->feste_masse;
        return modell_masse(breite, hoehe);
      }
      break;
    }
  }
  if (auto fest = feste_masse_der_datei(pfad)) return *fest;
  return modell_masse(breite, hoehe);
}

bool modell_vorhanden(const App& app) {
  fs::path modelle;
  try {
    modelle = ablage::ablage_ordner(app, "modelle");
  } catch (const std::exception&) {
    return false;
  }
  std::error_code e;
  const bool tiefe = fs::exists(modelle / "depth-anything-v2-small.onnx", e) ||
                     fs::exists(modelle / "depth-anything-v2-small-518.onnx", e);
  return tiefe && personen::spur_modell_vorhanden(modelle);
}

}  // namespace vesk::blende
