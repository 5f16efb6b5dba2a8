// An ffmpeg child of the plate job whose standard error is drained by a thread of its own while
// it runs, into a bounded tail (the last 4,000 bytes), so a chatty child never blocks on a full
// error pipe. Leaving a scope early kills the child's group first, then joins the drain and reaps.
// One owner thread.
#pragma once

#include <mutex>
#include <string>
#include <thread>

#include "clips/ffmpeg_lauf.hpp"
#include "lib/kindprozess.hpp"

namespace vesk::saal {

class Prozess {
 public:
  explicit Prozess(kindprozess::Kind kind);
  Prozess(const Prozess&) = delete;
  Prozess& operator=(const Prozess&) = delete;
  ~Prozess();

  kindprozess::Kind& kind() { return kind_; }
  // Waits for the child; its exit code (none: ended by a signal).
  std::optional<int> warten();
  // The drained standard error, trimmed (complete after `warten`).
  std::string fehlertext();

 private:
  kindprozess::Kind kind_;
  std::mutex sperre_;
  clips::FehlerEnde ende_;
  std::thread abfluss_;
};

}  // namespace vesk::saal
