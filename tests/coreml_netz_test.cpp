// The compiled-folder runner on the stand-in person networks: compute-unit choice, value-count
// checks, float16 widening, refused output formats, missing outputs, and the compact copy of
// strided outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "coreml/netz.hpp"
#include "hilfen/fehler.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"

namespace {

using testhilfe::fehler_von;
namespace fs = std::filesystem;
using vesk::coreml::Netz;
using vesk::coreml::Recheneinheiten;

// A model folder holding one of the stand-in files as its "model.onnx".
fs::path ordner_mit(const testhilfe::TempOrdner& t, const std::string& datei) {
  // The folder is named after the file, so one temporary folder can hold several models. The same
  // file twice in one folder would make copy_file throw, as it does not overwrite by default.
  const fs::path ordner = t.pfad() / (datei + ".mlmodelc");
  fs::create_directories(ordner);
  fs::copy_file(fs::path(VESK_TESTMODELLE) / datei, ordner / "model.onnx");
  return ordner;
}


TEST(CoremlNetz, RecheneinheitenAusUmgebung) {
  struct Fall {
    const char* wert;
    Recheneinheiten einheiten;
  };
  // The match is exact: "ALL", "gpu" and the empty string are treated like an unset variable and
  // give CPU and GPU.
  for (const Fall& f : {Fall{nullptr, Recheneinheiten::CpuUndGpu}, Fall{"all", Recheneinheiten::Alle},
                        Fall{"cpu", Recheneinheiten::NurCpu}, Fall{"ALL", Recheneinheiten::CpuUndGpu},
                        Fall{"gpu", Recheneinheiten::CpuUndGpu}, Fall{"", Recheneinheiten::CpuUndGpu}}) {
    if (f.wert) setenv("PLENVIK_COREML", f.wert, 1);
    else unsetenv("PLENVIK_COREML");
    // A null pointer must not be streamed as text, hence the replacement for the unset case.
    EXPECT_EQ(vesk::coreml::einheiten_aus_umgebung(), f.einheiten) << (f.wert ? f.wert : "(nicht gesetzt)");
  }
  // The choice is read when a network is opened, so the variable has to be set before oeffnen.
  setenv("PLENVIK_COREML", "cpu", 1);
  testhilfe::TempOrdner t;
  EXPECT_EQ(Netz::oeffnen(ordner_mit(t, "personen.onnx"), "Masken-Modell").einheiten(), Recheneinheiten::NurCpu);
  // The environment belongs to the whole process; left set, it would also steer networks opened by
  // later tests.
  unsetenv("PLENVIK_COREML");
}

TEST(CoremlNetz, RechnetRoteMaske) {
  testhilfe::TempOrdner t;
  const Netz netz = Netz::oeffnen(ordner_mit(t, "personen.onnx"), "Masken-Modell");
  // Pixel 0 saturated red, pixel 1 yellow, pixel 2 grey; normalised as the person model expects.
  std::vector<float> bild(3 * 1024 * 1024, 0.0f);
  // Each channel is stored as (value - mean) / deviation. Full red becomes (1 - 0.485) / 0.229,
  // about 2.25, and a green of 0 becomes -0.456 / 0.224, about -2.04. The planes follow one
  // another, so channel k of pixel p sits at k * 1024 * 1024 + p.
  const float mittel[3] = {0.485f, 0.456f, 0.406f}, abw[3] = {0.229f, 0.224f, 0.225f};
  const float farben[3][3] = {{1, 0, 0}, {1, 1, 0}, {0.5f, 0.5f, 0.5f}};
  for (int p = 0; p < 3; ++p)
    for (int k = 0; k < 3; ++k) bild[std::size_t(k) * 1024 * 1024 + p] = (farben[p][k] - mittel[k]) / abw[k];
  const auto aus = netz.rechnen({{"bild", {1, 3, 1024, 1024}, bild}}, "maske");
  EXPECT_EQ(aus.form, (std::vector<std::size_t>{1, 1, 1024, 1024}));
  // Stops the test on a wrong size, since the lines below index into the values.
  ASSERT_EQ(aus.werte.size(), 1024u * 1024u);
  EXPECT_EQ(aus.werte[0], 1.0f);
  EXPECT_EQ(aus.werte[1], 0.0f);
  EXPECT_EQ(aus.werte[2], 0.0f);
}

TEST(CoremlNetz, ModellLaufSchreibtNichtsInsHeim) {
  // A fresh process (the runtime's environment is made once per process) runs a model with its
  // home in a temporary folder: the folder stays empty.
  testhilfe::TempOrdner heim;
  // Starts this same test binary again, limited to the one test that runs a model, so the child
  // does not come back here. An empty XDG_CACHE_HOME counts as unset, which puts a default cache
  // below the watched HOME.
  const auto lauf = testhilfe::starten({fs::read_symlink("/proc/self/exe").string(),
                                        "--gtest_filter=CoremlNetz.RechnetRoteMaske"},
                                       {{"HOME", heim.pfad().string()}, {"XDG_CACHE_HOME", ""}});
  ASSERT_EQ(lauf.status, 0) << lauf.aus << lauf.err;
  // A filter that matches nothing can also end with status 0, so the summary has to prove that the
  // model really ran.
  ASSERT_NE(lauf.aus.find("[  PASSED  ] 1 test"), std::string::npos) << lauf.aus;
  std::vector<std::string> inhalt;
  for (const auto& e : fs::recursive_directory_iterator(heim.pfad())) inhalt.push_back(e.path().string());
  EXPECT_TRUE(inhalt.empty()) << ::testing::PrintToString(inhalt);
}

TEST(CoremlNetz, Fehlertexte) {
  testhilfe::TempOrdner t;
  const Netz netz = Netz::oeffnen(ordner_mit(t, "personen.onnx"), "Masken-Modell");
  const Netz f64 = Netz::oeffnen(ordner_mit(t, "personen_f64.onnx"), "Masken-Modell");
  // 3 * 1024 * 1024 values; the second list is one short, the smallest mismatch the count check
  // must notice.
  std::vector<float> voll(3145728, 0.0f);
  std::vector<float> kurz(3145727, 0.0f);
  EXPECT_EQ(fehler_von([&] { netz.rechnen({{"bild", {1, 3, 1024, 1024}, kurz}}, "maske"); }),
            "Masken-Modell: Eingang bild hat 3145727 Werte statt 3145728");
  EXPECT_EQ(fehler_von([&] { netz.rechnen({{"bild", {1, 3, 1024, 1024}, voll}}, "saal"); }),
            "Masken-Modell: kein Ausgang „saal“");
  // The run itself works here and the refusal concerns the result: 11 is ONNX Runtime's number for
  // double, which is not converted.
  EXPECT_EQ(fehler_von([&] { f64.rechnen({{"bild", {1, 3, 1024, 1024}, voll}}, "maske"); }),
            "Masken-Modell: Ausgang im Format ONNXTensorElementDataType(11)");
  // 3 * 512 * 2048 is again 3145728, so the count check passes and the runtime refuses the shape.
  // The rest of the message is the runtime's own wording, so only the prefix is compared.
  EXPECT_EQ(fehler_von([&] { netz.rechnen({{"bild", {1, 3, 512, 2048}, voll}}, "maske"); }).rfind("Masken-Modell rechnen: ", 0), 0u);
  // The runner stays usable after failed runs.
  EXPECT_EQ(netz.rechnen({{"bild", {1, 3, 1024, 1024}, voll}}, "maske").werte.size(), 1048576u);
  EXPECT_EQ(fehler_von([&] { Netz::oeffnen(t.pfad() / "fehlt.mlmodelc", "Saal-Modell"); }).rfind("Saal-Modell öffnen: ", 0), 0u);
}

TEST(CoremlNetz, Float16WirdGenauAufgeweitet) {
  testhilfe::TempOrdner t;
  const Netz netz = Netz::oeffnen(ordner_mit(t, "personen_f16.onnx"), "Masken-Modell");
  // With -3 everywhere no pixel is red, which is why pixel 1 must stay 0 below.
  std::vector<float> bild(3145728, -3.0f);
  bild[0] = 10.0f;  // R high, G and B low: red
  const auto aus = netz.rechnen({{"bild", {1, 3, 1024, 1024}, bild}}, "maske");
  EXPECT_EQ(aus.werte[0], 1.0f);
  EXPECT_EQ(aus.werte[1], 0.0f);
  using vesk::coreml::detail::halb_zu_float;
  // The smallest subnormal: no exponent bits and only the last fraction bit set, so the value is
  // 2^-24. A conversion that handles only normal numbers would fail here.
  EXPECT_EQ(halb_zu_float(0x0001), std::ldexp(1.0f, -24));
  EXPECT_EQ(halb_zu_float(0x7c00), INFINITY);
  EXPECT_EQ(halb_zu_float(0xfc00), -INFINITY);
  // NaN is unequal even to itself, so it needs isnan instead of a comparison.
  EXPECT_TRUE(std::isnan(halb_zu_float(0x7e00)));
  EXPECT_EQ(halb_zu_float(0x3c00), 1.0f);
  EXPECT_EQ(halb_zu_float(0xc000), -2.0f);
  // The largest finite value, (2 - 2^-10) * 2^15 = 65504, one bit pattern below infinity.
  EXPECT_EQ(halb_zu_float(0x7bff), 65504.0f);
}

TEST(CoremlNetz, LueckenhafteZeilenWerdenKompakt) {
  using vesk::coreml::detail::werte_kopieren;
  using vesk::coreml::detail::Zahlart;
  // 2 × 3 values stored with rows 4 apart (one gap value per row).
  const float daten[] = {1, 2, 3, -1, 4, 5, 6, -1};
  // Strides count elements, not bytes: row r, column c is read at 4 * r + c, so the -1 at
  // positions 3 and 7 is skipped.
  EXPECT_EQ(werte_kopieren(daten, Zahlart::F32, {2, 3}, {4, 1}), (std::vector<float>{1, 2, 3, 4, 5, 6}));
  // Transposed strides: column-major storage read back row-major.
  const float spalten[] = {1, 4, 2, 5, 3, 6};
  // Here the position is r + 2 * c, so row 0 reads positions 0, 2 and 4, giving 1, 2, 3.
  EXPECT_EQ(werte_kopieren(spalten, Zahlart::F32, {2, 3}, {1, 2}), (std::vector<float>{1, 2, 3, 4, 5, 6}));
  const std::uint16_t halb[] = {0x3c00, 0x4000, 0x0000, 0x4200};
  // Positions 0 and 2 are read, 0x3c00 as 1 and 0x0000 as 0; the gap values 0x4000 and 0x4200
  // would show up as 2 and 3.
  EXPECT_EQ(werte_kopieren(halb, Zahlart::F16, {2, 1}, {2, 1}), (std::vector<float>{1, 0}));
}

}  // namespace
