// A stand-in person network that takes its time and records who ran it: for the tests of the
// person model's lock, whose order of runs between the focus track and the framing is the point.
#pragma once

#include <chrono>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "personen/netz.hpp"

namespace testhilfe {

// The runs in their order, by the name each running thread gave itself in `WER`.
struct Protokoll {
  std::mutex sperre;
  std::vector<std::string> eintraege;
  void schreiben(std::string e) {
    std::lock_guard<std::mutex> g(sperre);
    eintraege.push_back(std::move(e));
  }
};
inline thread_local std::string WER = "?";

// Each run writes `WER` into the record, sleeps `dauer` and answers an empty mask.
struct Langsam : vesk::personen::Maskierer {
  Langsam(Protokoll& p, std::chrono::milliseconds dauer) : p(p), dauer(dauer) {}
  std::vector<float> rechnen(std::span<const float>) override {
    p.schreiben(WER);
    std::this_thread::sleep_for(dauer);
    return std::vector<float>(vesk::personen::MASKE_FLAECHE, 0.0f);
  }
  Protokoll& p;
  std::chrono::milliseconds dauer;
};

}  // namespace testhilfe
