// Proves that the ONNX Runtime of the build loads a model made by our generator and runs it.
#include <gtest/gtest.h>

#include <onnxruntime_cxx_api.h>

#include <array>

namespace {

TEST(OnnxLaufzeit, GeneriertesModellRechnet) {
  Ort::Env umgebung(ORT_LOGGING_LEVEL_WARNING, "vesk-test");
  Ort::SessionOptions optionen;
  optionen.SetIntraOpNumThreads(1);
  Ort::Session sitzung(umgebung, VESK_TESTMODELLE "/verdoppeln.onnx", optionen);
  std::array<float, 4> ein{1.f, -2.f, 0.5f, 3.f};
  std::array<int64_t, 2> form{1, 4};
  auto speicher = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  auto tensor = Ort::Value::CreateTensor<float>(speicher, ein.data(), ein.size(), form.data(), form.size());
  const char* eingaenge[] = {"x"};
  const char* ausgaenge[] = {"y"};
  auto aus = sitzung.Run(Ort::RunOptions{nullptr}, eingaenge, &tensor, 1, ausgaenge, 1);
  const float* y = aus[0].GetTensorData<float>();
  EXPECT_FLOAT_EQ(y[0], 2.f);
  EXPECT_FLOAT_EQ(y[1], -4.f);
  EXPECT_FLOAT_EQ(y[2], 1.f);
  EXPECT_FLOAT_EQ(y[3], 6.f);
}

}  // namespace
