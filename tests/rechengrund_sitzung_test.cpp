// The one session opener: a model whose inputs or outputs differ from what the stage feeds and
// reads fails at open time, with the expected and the found tensor in the German error; each stage
// refuses a model of another stage that way.
#include <gtest/gtest.h>

#include <onnxruntime_cxx_api.h>

#include <filesystem>
#include <functional>
#include <string>

#include "blende/modell.hpp"
#include "gesichter/gesichter.hpp"
#include "lib/fehler.hpp"
#include "nah/netz.hpp"
#include "rechengrund/sitzung.hpp"
#include "takt/messung.hpp"
#include "tamrola.hpp"
#include "zwischenbilder/rife.hpp"

namespace {

namespace fs = std::filesystem;
using vesk::rechengrund::ModellErwartung;
using vesk::rechengrund::TensorErwartung;

constexpr auto F32 = ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
constexpr auto U8 = ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8;
constexpr auto F16 = ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16;
constexpr auto F64 = ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE;

// "x" float [1, 4] in, "y" float [1, 4] out.
const fs::path VERDOPPELN = fs::path(VESK_TESTMODELLE) / "verdoppeln.onnx";

// Turns the outcome into text, so success and failure can stand in the same table. Only
// vesk::Fehler is caught; an exception of another type leaves the function and fails the test.
std::string fehler_von(const std::function<void()>& f) {
  try {
    f();
  } catch (const vesk::Fehler& e) {
    return e.what();
  }
  return "kein Fehler";
}

// The model file stays the same throughout, so the expectation is the only thing that varies. The
// opened session is dropped at once.
std::string oeffnen(const ModellErwartung& erwartung) {
  return fehler_von([&] { vesk::rechengrund::sitzung_oeffnen(VERDOPPELN, "Probe-Modell", {.threads = 1}, erwartung); });
}

TEST(RechengrundSitzung, AbweichungScheitertBeimOeffnen) {
  // The message goes by what the expectation states. Without a rank it names only the types,
  // without types it says "Tensor", and without a name the tensor is taken by its position and
  // reported under the model's own name.
  struct Fall {
    const char* was;
    ModellErwartung erwartung;
    const char* fehler;
  };
  // A list that is left out is not checked, which lets a case look at the outputs alone. Positions
  // are counted from 1 in the message: the second of two unnamed inputs is "Eingabe 2".
  const Fall faelle[] = {
      {"Eingabe mit anderem Namen", {.eingaben = {{"bild", {F32}, 2}}},
       "Probe-Modell öffnen: Eingabe „bild“ erwartet, gefunden „x“"},
      {"Eingabe mit anderem Typ", {.eingaben = {{"x", {U8}, 2}}},
       "Probe-Modell öffnen: Eingabe „x“ erwartet uint8 mit Rang 2, gefunden float mit Rang 2"},
      {"Eingabe mit anderem Rang", {.eingaben = {{"x", {F32}, 4}}},
       "Probe-Modell öffnen: Eingabe „x“ erwartet float mit Rang 4, gefunden float mit Rang 2"},
      {"Ausgabe mit anderem Namen", {.eingaben = {{"x", {F32}, 2}}, .ausgaben = {{"gross", {F32}, 2}}},
       "Probe-Modell öffnen: Ausgabe „gross“ erwartet, gefunden „y“"},
      {"Ausgabe keiner der erlaubten Typen", {.ausgaben = {{"y", {F16, F64}}}},
       "Probe-Modell öffnen: Ausgabe „y“ erwartet float16 oder double, gefunden float"},
      {"Ausgabe mit anderem Rang", {.ausgaben = {{"", {}, 3}}},
       "Probe-Modell öffnen: Ausgabe „y“ erwartet Tensor mit Rang 3, gefunden float mit Rang 2"},
      {"mehr Eingaben nach Stelle als das Modell hat", {.eingaben = {{"", {F32}}, {"", {F32}}}},
       "Probe-Modell öffnen: Eingabe 2 erwartet, gefunden „x“"},
  };
  for (const Fall& f : faelle) EXPECT_EQ(oeffnen(f.erwartung), f.fehler) << f.was;
}

// An empty name, an empty type list and a rank of -1 each leave that point open. Where several
// types are listed, one match is enough: y is float and passes {F16, F32}.
TEST(RechengrundSitzung, PassendesModellOeffnetAuchMitOffenenAngaben) {
  const ModellErwartung faelle[] = {
      {},
      {.eingaben = {{"x", {F32}, 2}}, .ausgaben = {{"y", {F32}, 2}}},
      {.eingaben = {{"", {F32}, 2}}, .ausgaben = {{"", {F16, F32}}}},  // any name, any rank
      {.eingaben = {{"x", {}, -1}}},
  };
  for (const ModellErwartung& e : faelle) EXPECT_EQ(oeffnen(e), "kein Fehler");
}

TEST(RechengrundSitzung, UnlesbareDateiTraegtDenAnzeigenamen) {
  // Both ways of loading must put the display name in front; the rest of the text is not compared.
  for (bool abgebildet : {false, true}) {
    EXPECT_EQ(fehler_von([&] {
                vesk::rechengrund::sitzung_oeffnen(fs::path(VESK_TESTMODELLE) / "fehlt.onnx", "Probe-Modell",
                                                   {.abgebildet = abgebildet}, {});
              }).rfind("Probe-Modell öffnen: ", 0),
              0u)
        << abgebildet;
  }
  // A folder exists but cannot be mapped as a model, and gets a message of its own.
  EXPECT_EQ(fehler_von([] {
              vesk::rechengrund::sitzung_oeffnen(fs::path(VESK_TESTMODELLE), "Probe-Modell", {.abgebildet = true}, {});
            }),
            "Probe-Modell öffnen: keine Modelldatei");
}

// Opened from the mapped file, a session computes as one opened from the path and is checked alike.
TEST(RechengrundSitzung, AbgebildeteDateiRechnetWieGelesene) {
  const ModellErwartung erwartung{.eingaben = {{"x", {F32}, 2}}, .ausgaben = {{"y", {F32}, 2}}};
  auto sitzung = vesk::rechengrund::sitzung_oeffnen(VERDOPPELN, "Probe-Modell", {.abgebildet = true}, erwartung);
  auto speicher = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  float x[4] = {1, 2, 3, 4};
  const std::int64_t form[2] = {1, 4};
  // The tensor uses the memory of x without copying it, so x must live until Run has returned. The
  // shape 1 by 4 matches the 4 values handed over.
  auto ein = Ort::Value::CreateTensor<float>(speicher, x, 4, form, 2);
  const char* ein_name = "x";
  const char* aus_name = "y";
  auto aus = sitzung->Run(Ort::RunOptions{nullptr}, &ein_name, &ein, 1, &aus_name, 1);
  // Points into the output held by aus and is valid only as long as aus lives.
  const float* y = aus.front().GetTensorData<float>();
  EXPECT_EQ(std::vector<float>(y, y + 4), (std::vector<float>{2, 4, 6, 8}));
  // The expected text is the same as for the file opened by path, so the check does not depend on
  // how the model was loaded.
  EXPECT_EQ(fehler_von([&] {
              vesk::rechengrund::sitzung_oeffnen(VERDOPPELN, "Probe-Modell", {.abgebildet = true},
                                                 {.eingaben = {{"x", {U8}, 2}}});
            }),
            "Probe-Modell öffnen: Eingabe „x“ erwartet uint8 mit Rang 2, gefunden float mit Rang 2");
}

// Every stage opens through the opener with its own expectation: a model of another stage fails
// at open time with the stage's display name.
TEST(RechengrundSitzung, JedeStufePrueftIhrModell) {
  namespace v = vesk;
  const fs::path nah = fs::path(VESK_TESTMODELLE) / "realesr-general-x4v3-256.onnx";
  const fs::path rife = fs::path(VESK_TESTMODELLE) / "rife.onnx";
  struct Fall {
    const char* stufe;
    // Wrapped in a function so that the model is opened inside fehler_von; opened while the table
    // is being built, the error would end the test.
    std::function<void()> oeffnen;
    const char* fehler;
  };
  // Each stage gets a model that opens well but does not suit it. For the depth stage the name "x"
  // even matches and only the rank differs. The second Takt case passes a fitting mel model first,
  // so the refusal comes from the beat model; in the first case the mel model is the one reported.
  const Fall faelle[] = {
      {"Gesichter", [&] { v::gesichter::YuNet::oeffnen(nah); },
       "Gesichter-Modell öffnen: Eingabe „input“ erwartet, gefunden „bild“"},
      {"Zeitlupe", [&] { v::zwischenbilder::Rife::oeffnen(VERDOPPELN); },
       "Zeitlupen-Modell öffnen: Eingabe „img0“ erwartet, gefunden „x“"},
      {"Nah", [&] { v::nah::Onnx::oeffnen(rife, false); },
       "Hochzieh-Modell öffnen: Eingabe „bild“ erwartet, gefunden „img0“, „img1“, „timestep“"},
      {"Tiefe", [&] { v::blende::modell_oeffnen(VERDOPPELN); },
       "Modell öffnen: Eingabe „x“ erwartet float mit Rang 4, gefunden float mit Rang 2"},
      {"Takt, Mel-Modell", [&] { v::takt::engine_oeffnen(VERDOPPELN, VERDOPPELN); },
       "Takt-Modell öffnen: Eingabe „audio_pcm“ erwartet, gefunden „x“"},
      {"Takt, Schlag-Modell", [&] { v::takt::engine_oeffnen(fs::path(VESK_TESTMODELLE) / "mel_spectrogram.onnx", VERDOPPELN); },
       "Takt-Modell öffnen: Eingabe „spectrogram“ erwartet, gefunden „x“"},
  };
  for (const Fall& f : faelle) EXPECT_EQ(fehler_von(f.oeffnen), f.fehler) << f.stufe;
}

}  // namespace
