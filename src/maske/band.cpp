/*
 * Runs preparation, network and finishing for neighbouring frames at the same time, with futures
 * as the only synchronisation. Each `geben` starts preparing its frame and pushes the one before
 * through `rechnen`; `ende` must follow the last frame to push that one through too.
 */
#include "maske/band.hpp"
#include "personen/netz.hpp"

#include <chrono>
#include <utility>

namespace vesk::maske {

namespace {

using Uhr = std::chrono::steady_clock;

double sekunden_seit(Uhr::time_point t) { return std::chrono::duration<double>(Uhr::now() - t).count(); }

}  // namespace

Netzband::Netzband(personen::Maskierer& netz, std::vector<float>& puffer, std::uint32_t breite, std::uint32_t hoehe, Nach nach)
    : netz_(netz), zweiter_(personen::MASKE_EINGABE, 0.0f), puffer_{&puffer, &zweiter_}, breite_(breite), hoehe_(hoehe),
      nach_(std::move(nach)) {}

void Netzband::geben(std::vector<std::uint8_t> rgb) {
  const std::size_t i = gegeben_;
  const std::size_t s = i % 2;
  // Slot s last held frame i − 2, which the network has finished with (in the call before).
  bild_[s] = std::move(rgb);
  // Kept in a local because `vor_` still belongs to the previous frame until `rechnen` has
  // collected it.
  auto vor = std::async(std::launch::async, [this, s] {
    const auto t = Uhr::now();
    personen::ebenen_aus(bild_[s], breite_, hoehe_, *puffer_[s]);
    return sekunden_seit(t);
  });
  ++gegeben_;
  if (i > 0) rechnen(i - 1);
  vor_ = std::move(vor);
}

void Netzband::rechnen(std::size_t bild) {
  sekunden_ += vor_.get();
  const auto t = Uhr::now();
  auto werte = netz_.rechnen(*puffer_[bild % 2]);
  sekunden_ += sekunden_seit(t);
  // Waiting for the previous finishing step first keeps `nach` in frame order and never running
  // twice at once.
  abholen();
  nach_f_ = std::async(std::launch::async, [this, bild, werte = std::move(werte)]() mutable {
    const auto t0 = Uhr::now();
    auto m = personen::auf_bildgroesse(std::move(werte), breite_, hoehe_);
    const double d = sekunden_seit(t0);
    nach_(bild, std::move(m));
    return d;
  });
}

void Netzband::abholen() {
  if (!nach_f_.valid()) return;
  sekunden_ += nach_f_.get();
  ++fertig_;
}

void Netzband::ende() {
  // Invalid when no frame was given, so an empty run does nothing.
  if (vor_.valid()) rechnen(gegeben_ - 1);
  abholen();
}

}  // namespace vesk::maske
