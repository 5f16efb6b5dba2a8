// Per-key locks whose table entries live only while someone holds a ticket for the key: the
// audio preview serialises requests for one preview file, the render serialises renders of one
// mark id. A ticket is taken, then its mutex locked for the whole work, on one thread. Any thread.
#pragma once


#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vesk::clips {

struct SperrRegister {
  std::mutex sperre;
  std::map<std::string, std::shared_ptr<std::mutex>> eintraege;
};

// The ticket of one key. Dropping the last ticket of a key removes its entry.
class ProbeSperre {
 public:
  static ProbeSperre anmelden(SperrRegister& register_, const std::string& schluessel);
  ProbeSperre(ProbeSperre&& other) noexcept = default;
  ProbeSperre(const ProbeSperre&) = delete;
  ProbeSperre& operator=(const ProbeSperre&) = delete;
  ProbeSperre& operator=(ProbeSperre&&) = delete;
  ~ProbeSperre();
  std::mutex& mutex() { return *mutex_; }

 private:
  ProbeSperre(SperrRegister* r, std::string s, std::shared_ptr<std::mutex> m)
      : register_(r), schluessel_(std::move(s)), mutex_(std::move(m)) {}
  SperrRegister* register_ = nullptr;
  std::string schluessel_;
  std::shared_ptr<std::mutex> mutex_;
};

SperrRegister& probe_sperren();  // audio previews, by file name
SperrRegister& clip_sperren();   // renders, by mark id

}  // namespace vesk::clips
