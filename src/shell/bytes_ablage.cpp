/*
 * Keeps binary answers in a queue, oldest at the front, until they are fetched or pushed out.
 * sperre_ guards the queue and summe_, which must equal the byte total of the queued entries.
 */
#include "shell/bytes_ablage.hpp"

#include <random>

namespace vesk::shell {

namespace {

std::string neue_marke() {
  std::random_device zufall;
  static constexpr char kZiffern[] = "0123456789abcdef";
  std::string marke;
  for (int i = 0; i < 4; ++i) {
    std::uint32_t wert = zufall();
    // Takes the lowest four bits first; the order is irrelevant for a random mark.
    for (int k = 0; k < 8; ++k, wert >>= 4) marke += kZiffern[wert & 0xF];
  }
  return marke;
}

}  // namespace

std::string BytesAblage::ablegen(std::vector<std::uint8_t> bytes) {
  std::string marke = neue_marke();
  std::lock_guard lock(sperre_);
  summe_ += bytes.size();
  eintraege_.push_back({marke, std::move(bytes)});
  // The newest entry stays even when it alone exceeds max_bytes_, so the mark returned here is
  // valid at first.
  while (eintraege_.size() > 1 && (eintraege_.size() > max_anzahl_ || summe_ > max_bytes_)) {
    summe_ -= eintraege_.front().bytes.size();
    eintraege_.pop_front();
  }
  return marke;
}

std::optional<std::vector<std::uint8_t>> BytesAblage::abholen(std::string_view marke) {
  std::lock_guard lock(sperre_);
  for (auto it = eintraege_.begin(); it != eintraege_.end(); ++it) {
    if (it->marke != marke) continue;
    auto bytes = std::move(it->bytes);
    // Counts the moved-to vector, because the entry's own is empty by now.
    summe_ -= bytes.size();
    eintraege_.erase(it);
    return bytes;
  }
  return std::nullopt;
}

std::optional<std::string_view> BytesAblage::marke_aus_pfad(std::string_view pfad) {
  if (!pfad.starts_with(kAntwortPfad)) return std::nullopt;
  // The result is a view into pfad and must not outlive it.
  const auto marke = pfad.substr(kAntwortPfad.size());
  if (marke.size() != 32) return std::nullopt;
  for (char c : marke)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  return marke;
}

}  // namespace vesk::shell
