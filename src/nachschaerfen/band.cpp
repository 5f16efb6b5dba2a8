#include "nachschaerfen/band.hpp"

#include <future>

namespace vesk::nachschaerfen {

namespace {

std::future<void> starten(const Schritt& schritt, std::size_t bild) {
  return std::async(std::launch::async, [&schritt, bild] { schritt(bild); });
}

}  // namespace

void band(std::size_t n, const Schritt& vor, const Schritt& mitte, const Schritt& nach) {
  if (n == 0) return;
  // Futures of std::async wait in their destructors: on an error no step outlives the call.
  std::future<void> vorne = starten(vor, 0);
  std::future<void> hinten;
  for (std::size_t i = 0; i < n; ++i) {
    try {
      vorne.get();
      if (i + 1 < n) vorne = starten(vor, i + 1);
      mitte(i);
    } catch (...) {
      // The last step of the frame before came first: its error wins.
      if (hinten.valid()) hinten.get();
      throw;
    }
    if (hinten.valid()) hinten.get();
    hinten = starten(nach, i);
  }
  hinten.get();
}

}  // namespace vesk::nachschaerfen
