/*
 * Runs ONNX models behind the model interface and formats lists for error texts. Loading opens a
 * session in the shared environment, or takes one from its owner, and reads the input and output
 * names once. A run checks names and sizes, lends the input data to the session, asks for all
 * outputs and copies the results into plain tensors. Exceptions of ONNX Runtime while loading or
 * executing leave as the engine's own error.
 */
#include "runtime.hpp"

#include <onnxruntime_cxx_api.h>

#include <mutex>
#include <numeric>

#include "fehler.hpp"

namespace tamrola {

std::string als_liste(const std::vector<std::size_t>& werte) {
  std::string s = "[";
  for (std::size_t i = 0; i < werte.size(); ++i) s += (i ? ", " : "") + std::to_string(werte[i]);
  return s + "]";
}

std::string als_liste(const std::vector<std::string>& namen) {
  std::string s = "[";
  for (std::size_t i = 0; i < namen.size(); ++i) s += (i ? ", \"" : "\"") + namen[i] + "\"";
  return s + "]";
}

}  // namespace tamrola

namespace tamrola::runtime {

namespace {

// Lives as long as the process: sessions held by callers' process-wide caches are released
// during static destruction, and a session released after its environment hangs on its threads.
Ort::Env& umgebung() {
  static Ort::Env* env = new Ort::Env(ORT_LOGGING_LEVEL_WARNING, "tamrola");
  return *env;
}

// Marks errors found by this adapter; texts of ONNX Runtime's exceptions are passed on without the
// prefix.
std::string kurz(const std::string& text) { return std::string(INTERPRETER) + ": " + text; }

class InterpreterModel : public Model {
 public:
  explicit InterpreterModel(std::unique_ptr<Ort::Session> sitzung) : sitzung_(std::move(sitzung)) {
    Ort::AllocatorWithDefaultOptions zuteiler;
    for (std::size_t i = 0; i < sitzung_->GetInputCount(); ++i) {
      // The allocated name is freed at the end of this statement, so it is copied into a string at
      // once.
      std::string name = sitzung_->GetInputNameAllocated(i, zuteiler).get();
      if (!name.empty()) eingaenge_.emplace(name, i);
    }
    for (std::size_t i = 0; i < sitzung_->GetOutputCount(); ++i) {
      std::string name = sitzung_->GetOutputNameAllocated(i, zuteiler).get();
      ausgaenge_.push_back(name.empty() ? "output_" + std::to_string(i) : name);
    }
  }

  Outputs run(const Inputs& inputs) override {
    auto speicher = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    std::vector<const char*> namen;
    std::vector<Ort::Value> werte;
    std::vector<std::vector<int64_t>> formen;
    for (const auto& [name, tensor] : inputs) {
      if (!eingaenge_.count(name)) throw Error(kurz("unknown input name '" + name + "'"));
      // The product starts at 1, so an empty shape stands for a single value. The check comes
      // before the tensor is made because ONNX Runtime gets just a pointer and a length for data
      // it does not own.
      std::size_t soll = std::accumulate(tensor.shape.begin(), tensor.shape.end(), std::size_t{1},
                                         std::multiplies<>());
      if (soll != tensor.data.size()) {
        throw Error(kurz("failed to create input tensor '" + name + "': data length " +
                         std::to_string(tensor.data.size()) + " does not match shape " +
                         als_liste(tensor.shape)));
      }
      formen.emplace_back(tensor.shape.begin(), tensor.shape.end());
      // The session only reads its inputs; the const_cast is the C API's signature.
      werte.push_back(Ort::Value::CreateTensor<float>(speicher, const_cast<float*>(tensor.data.data()),
                                                      tensor.data.size(), formen.back().data(),
                                                      formen.back().size()));
      // Names and values point into the caller's inputs, which therefore have to stay unchanged
      // until the session has run.
      namen.push_back(name.c_str());
    }
    std::vector<const char*> aus;
    // The outputs are requested in the order of the stored names, which is why result i can be
    // labelled with name i below.
    for (const auto& n : ausgaenge_) aus.push_back(n.c_str());
    std::vector<Ort::Value> ergebnis;
    try {
      ergebnis = sitzung_->Run(Ort::RunOptions{nullptr}, namen.data(), werte.data(), werte.size(), aus.data(),
                              aus.size());
    } catch (const Ort::Exception& e) {
      throw Error(e.what());
    }
    Outputs outputs;
    for (std::size_t i = 0; i < ergebnis.size(); ++i) {
      auto info = ergebnis[i].GetTensorTypeAndShapeInfo();
      // The type is checked before the data is read as float; a model with an integer or
      // half-precision output is refused here.
      if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
        throw Error(kurz("output '" + ausgaenge_[i] + "' is not f32"));
      }
      Tensor t;
      for (int64_t d : info.GetShape()) t.shape.push_back(static_cast<std::size_t>(d));
      const float* p = ergebnis[i].GetTensorData<float>();
      // Copied because the memory belongs to the result value, which is released when this method
      // returns.
      t.data.assign(p, p + info.GetElementCount());
      outputs[ausgaenge_[i]] = std::move(t);
    }
    return outputs;
  }

 private:
  std::unique_ptr<Ort::Session> sitzung_;
  std::map<std::string, std::size_t> eingaenge_;
  std::vector<std::string> ausgaenge_;
};

}  // namespace

// One try block covers both opening the session and reading its names in the constructor, since
// either can throw.
std::unique_ptr<Model> InterpreterRuntime::load_model(const std::filesystem::path& path) {
  try {
    Ort::SessionOptions optionen;
    optionen.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
    return std::make_unique<InterpreterModel>(std::make_unique<Ort::Session>(umgebung(), path.c_str(), optionen));
  } catch (const Ort::Exception& e) {
    throw Error(e.what());
  }
}

std::unique_ptr<Model> session_model(std::unique_ptr<Ort::Session> session) {
  try {
    return std::make_unique<InterpreterModel>(std::move(session));
  } catch (const Ort::Exception& e) {
    throw Error(e.what());
  }
}

}  // namespace tamrola::runtime
