// Binary answers on their way to the page. A command that answers raw bytes (a window of a depth
// track) is not pushed through the script channel: the bytes are put here under a fresh random
// mark, the page is told the mark, and it fetches the bytes once from the app's own scheme
// ("vesk://localhost/__antwort/<mark>"). A mark is good for one fetch; unfetched answers are
// dropped oldest first beyond a small count or size. GTK-free; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::shell {

inline constexpr std::string_view kAntwortPfad = "/__antwort/";

class BytesAblage {
 public:
  explicit BytesAblage(std::size_t max_anzahl = 16, std::size_t max_bytes = 512u << 20)
      : max_anzahl_(max_anzahl), max_bytes_(max_bytes) {}

  // Stores the bytes; returns their mark (32 lower-case hex digits of a random 128-bit number).
  std::string ablegen(std::vector<std::uint8_t> bytes);
  // The bytes of that mark, removed from the store; none for an unknown, used or dropped mark.
  std::optional<std::vector<std::uint8_t>> abholen(std::string_view marke);
  // The mark of a request path "/__antwort/<mark>"; none for any other path.
  static std::optional<std::string_view> marke_aus_pfad(std::string_view pfad);

 private:
  struct Eintrag {
    std::string marke;
    std::vector<std::uint8_t> bytes;
  };
  std::size_t max_anzahl_;
  std::size_t max_bytes_;
  std::mutex sperre_;
  std::deque<Eintrag> eintraege_;
  std::size_t summe_ = 0;
};

}  // namespace vesk::shell
