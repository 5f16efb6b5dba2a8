// A blocking queue between two threads of a mask computation: one side puts, the other takes.
// `schliessen` ends the stream (the taker still gets what is in the queue, then nothing);
// `abbrechen` ends it at once for both sides (both get false / nothing from then on), so a side
// that fails can free the other from a wait before it joins it.
#pragma once


#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace vesk::maske {

template <class T>
class Schlange {
 public:
  explicit Schlange(std::size_t kapazitaet) : kapazitaet_(kapazitaet == 0 ? 1 : kapazitaet) {}

  // Waits while the queue is full. False when it was closed or broken off (the value is dropped).
  bool legen(T wert) {
    std::unique_lock sperre(mutex_);
    platz_.wait(sperre, [&] { return abgebrochen_ || geschlossen_ || inhalt_.size() < kapazitaet_; });
    if (abgebrochen_ || geschlossen_) return false;
    inhalt_.push_back(std::move(wert));
    da_.notify_one();
    return true;
  }

  // Waits for a value; nothing once the queue is closed and empty, or broken off.
  std::optional<T> nehmen() {
    std::unique_lock sperre(mutex_);
    da_.wait(sperre, [&] { return abgebrochen_ || geschlossen_ || !inhalt_.empty(); });
    if (abgebrochen_ || inhalt_.empty()) return std::nullopt;
    T wert = std::move(inhalt_.front());
    inhalt_.pop_front();
    platz_.notify_one();
    return wert;
  }

  void schliessen() {
    std::lock_guard sperre(mutex_);
    geschlossen_ = true;
    da_.notify_all();
    platz_.notify_all();
  }

  void abbrechen() {
    std::lock_guard sperre(mutex_);
    abgebrochen_ = true;
    da_.notify_all();
    platz_.notify_all();
  }

 private:
  std::size_t kapazitaet_;
  std::mutex mutex_;
  std::condition_variable da_, platz_;
  std::deque<T> inhalt_;
  bool geschlossen_ = false;
  bool abgebrochen_ = false;
};

}  // namespace vesk::maske
