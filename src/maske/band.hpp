// The large network over a run of frames as a band of three steps: while the network computes
// frame i on the calling thread, frame i + 1 is prepared (resized to 1024 × 1024 and normalised)
// on a second thread and frame i − 1 is finished (its values resampled to the frame's size and
// clamped, then handed to `nach`) on a third. Each step keeps the frames' order, so the results
// are the same as `bild_maske` frame after frame; only the steps overlap. Two input buffers
// alternate: the caller's (the network's own, kept by `Personen`) and one of the band's.
// One thread calls `geben` and `ende`; `nach` runs on the finishing thread, one frame at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <vector>

#include "personen/netz.hpp"

namespace vesk::maske {

class Netzband {
 public:
  // (frame index from 0, its mask values at breite × hoehe in [0, 1])
  using Nach = std::function<void(std::size_t, std::vector<float>)>;

  Netzband(personen::Maskierer& netz, std::vector<float>& puffer, std::uint32_t breite, std::uint32_t hoehe, Nach nach);
  Netzband(const Netzband&) = delete;
  Netzband& operator=(const Netzband&) = delete;
  // Waits for the steps still running (their errors are dropped: `ende` was not reached).
  ~Netzband() = default;

  // The next frame (rgb24, breite × hoehe). Starts its preparation and runs the network on the
  // frame before. An error of any step ("Bildpuffer", the network's, `nach`'s) is thrown here or
  // from `ende`.
  void geben(std::vector<std::uint8_t> rgb);
  // Runs the last frame and waits until every frame went through `nach`.
  void ende();

  // Frames whose `nach` has completed (as seen by the calling thread).
  std::size_t fertig() const { return fertig_; }
  // Seconds of preparation, network and resampling, summed over the frames so far.
  double sekunden() const { return sekunden_; }

 private:
  void rechnen(std::size_t bild);
  void abholen();

  personen::Maskierer& netz_;
  std::vector<float> zweiter_;
  std::vector<float>* puffer_[2];
  std::uint32_t breite_, hoehe_;
  Nach nach_;
  std::vector<std::uint8_t> bild_[2];
  std::size_t gegeben_ = 0;
  std::size_t fertig_ = 0;
  double sekunden_ = 0;
  // Last, so that they are waited for before the buffers they use go away.
  std::future<double> vor_;   // preparation of the frame that waits for the network
  std::future<double> nach_f_;  // finishing of the frame the network computed last
};

}  // namespace vesk::maske
