// The frame-interpolation network ("rife-4.26.onnx") on ONNX Runtime's CPU provider: two frames
// as planar float tensors [1, 3, Hp, Wp] (values byte/255, padded with zeros to multiples of 128)
// and a timestep give the frame in between. One process-wide session behind a lock (`RIFE`),
// opened at the first use and kept; never used by two threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "rechengrund/sperre.hpp"

namespace Ort {
struct Session;
}

namespace vesk::zwischenbilder {

class Rife {
 public:
  Rife();
  Rife(Rife&&) noexcept;
  Rife& operator=(Rife&&) noexcept;
  ~Rife();

  // Throws the environment's or ONNX Runtime's text, or "Zeitlupen-Modell öffnen: …" (also for a
  // model without the float inputs "img0", "img1", "timestep" and the output "mitte", all rank 4).
  static Rife oeffnen(const std::filesystem::path& modell);

  // The in-between frame at `tau` of the tensors `a` and `b` (views, not copied) into `mitte`.
  // Throws "Zeitlupen-Modell rechnen: …", "Zeitlupen-Modell: Ausgang [..] statt [..]" or
  // ONNX Runtime's text.
  void mitte(std::span<float> a, std::span<float> b, std::uint32_t wp, std::uint32_t hp, float tau,
             std::vector<float>& mitte);

 private:
  std::unique_ptr<Ort::Session> sitzung_;
};

// The process-wide network: opened from `modell` at the first call (a failed opening is tried
// again by the next call; of two racing openings the first stored stays). Throws the opening's text.
rechengrund::Gesperrt<Rife>& rife(const std::filesystem::path& modell);

// An RGB24 frame of W×H as the network's tensor of 3·Hp·Wp floats (written into `ebenen`).
void ebenen(std::span<const std::uint8_t> rgb, std::uint32_t w, std::uint32_t h, std::uint32_t wp, std::uint32_t hp,
            std::vector<float>& ebenen);
// The W×H area of a tensor back as RGB24: min(round(clamp(v, 0, 1)·255), 255).
void rgb_aus(std::span<const float> ebenen, std::uint32_t w, std::uint32_t h, std::uint32_t wp, std::uint32_t hp,
             std::vector<std::uint8_t>& rgb);

}  // namespace vesk::zwischenbilder
