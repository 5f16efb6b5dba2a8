// The inference interface of the engine and its one implementation over ONNX Runtime.
//
// A `Model` is used by one thread at a time; the engine's owner serialises all use. Every model
// gets its own session; the sessions `InterpreterRuntime` opens share one process-wide environment,
// `session_model` takes a session its owner opened in an environment of its own choosing.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Ort {
struct Session;
}

namespace tamrola::runtime {

struct Tensor {
  std::vector<std::size_t> shape;  // row-major, outermost first
  std::vector<float> data;         // product(shape) values
};

using Inputs = std::vector<std::pair<std::string, Tensor>>;
using Outputs = std::map<std::string, Tensor>;

class Model {
 public:
  virtual ~Model() = default;
  virtual Outputs run(const Inputs& inputs) = 0;
};

class Runtime {
 public:
  virtual ~Runtime() = default;
  virtual std::unique_ptr<Model> load_model(const std::filesystem::path& path) = 0;
};

// Short name that prefixes the adapter messages of the interpreter.
inline constexpr const char* INTERPRETER = "onnxruntime";

class InterpreterRuntime : public Runtime {
 public:
  std::unique_ptr<Model> load_model(const std::filesystem::path& path) override;
};

// A model over a session its owner opened with options and checks of its own. Throws `Error`
// when the session's names cannot be read.
std::unique_ptr<Model> session_model(std::unique_ptr<Ort::Session> session);

}  // namespace tamrola::runtime
