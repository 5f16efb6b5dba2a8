#include "clips/sperren.hpp"

namespace vesk::clips {

ProbeSperre ProbeSperre::anmelden(SperrRegister& r, const std::string& schluessel) {
  std::lock_guard lock(r.sperre);
  auto& eintrag = r.eintraege[schluessel];
  if (!eintrag) eintrag = std::make_shared<std::mutex>();
  return ProbeSperre(&r, schluessel, eintrag);
}

ProbeSperre::~ProbeSperre() {
  if (register_ == nullptr || !mutex_) return;  // moved from
  std::lock_guard lock(register_->sperre);
  auto it = register_->eintraege.find(schluessel_);
  // The entry and this ticket: nobody else holds or waits for the key.
  if (it != register_->eintraege.end() && it->second == mutex_ && mutex_.use_count() == 2) register_->eintraege.erase(it);
}

SperrRegister& probe_sperren() {
  static SperrRegister SPERREN;
  return SPERREN;
}

SperrRegister& clip_sperren() {
  static SperrRegister SPERREN;
  return SPERREN;
}

}  // namespace vesk::clips
