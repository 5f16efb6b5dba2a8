// The one person network of the process (`PERSONEN`) and its priority rule.
//
// The framing job (the user waits for it) takes the network only through `mit_vorrang`, which
// raises `PERSONEN_GEFRAGT` before it waits and lowers it after the lock is released, on every
// way out. The per-source depth track (minutes of background work) holds the lock for a block and
// calls `vorrang_lassen` between frames: while a framing request is pending it lets the lock go
// and waits in 5 ms steps until the counter is 0. Everyone else locks `PersonenSperre` directly.
// All work on the network runs on blocking-pool threads; lock order: depth model, then persons.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "rechengrund/sperre.hpp"
#include "lib/app.hpp"
#include "personen/netz.hpp"

namespace vesk::personen {

using PersonenSperre = rechengrund::Gesperrt<Personen>;

// Framing requests waiting for or holding the person network. Sequentially consistent.
extern std::atomic<std::uint64_t> PERSONEN_GEFRAGT;

// The model folder (downloaded and unpacked on first use, progress on "modell-fortschritt").
std::filesystem::path personen_sicherstellen(const App& app);

// The process-wide network, opened on the first successful call (later paths are not looked at).
PersonenSperre& personen_oeffnen(const std::filesystem::path& ordner);

// For tests that run many cases in one process: the next `personen_oeffnen` opens afresh. The
// forgotten instance stays alive (a caller may still hold it). The program never calls it.
void personen_vergessen();

// The framing job's hold: the lock with the counter raised; releases the lock, then lowers the
// counter, when it ends.
class Vorrang {
 public:
  explicit Vorrang(PersonenSperre::Halter halter) : halter_(std::move(halter)) {}
  Vorrang(Vorrang&& anderer) noexcept : halter_(std::move(anderer.halter_)), aktiv_(anderer.aktiv_) {
    anderer.aktiv_ = false;
  }
  Vorrang& operator=(Vorrang&&) = delete;
  ~Vorrang() {
    halter_.loslassen();
    if (aktiv_) PERSONEN_GEFRAGT.fetch_sub(1);
  }
  personen::Personen& operator*() const { return *halter_; }
  personen::Personen* operator->() const { return &*halter_; }
  // A run of the network: see `Gesperrt::Halter::rechnen`.
  template <class F>
  decltype(auto) rechnen(F&& schritt) const {
    return halter_.rechnen(std::forward<F>(schritt));
  }

 private:
  PersonenSperre::Halter halter_;
  bool aktiv_ = true;
};

// Raises the counter, waits for the lock. A poisoned lock: released at once, counter restored,
// "Personen-Modell gesperrt".
Vorrang mit_vorrang(PersonenSperre& sperre);

// The background holder's yield point (after a frame's depth step, before its person mask):
// while framing requests are pending, releases the lock, sleeps 5 ms at a time until the counter
// is 0, then takes the lock again; "Personen-Modell gesperrt" when it is poisoned by then.
void vorrang_lassen(PersonenSperre::Halter& halter);

}  // namespace vesk::personen
