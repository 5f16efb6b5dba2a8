/*
 * Keeps one person network per process, lets urgent callers overtake a long-running holder, and
 * fits person masks to the size of the frame. `mit_vorrang` announces itself in a shared counter
 * before it waits for the lock. A holder that calls `vorrang_lassen` between its steps sees the
 * counter, gives the lock up and takes it back once the counter is zero.
 */
#include "blende/personen.hpp"

#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "blende/modelldateien.hpp"
#include "lib/fehler.hpp"

namespace vesk::blende {

namespace fs = std::filesystem;

std::atomic<std::uint64_t> PERSONEN_GEFRAGT{0};

namespace {

std::mutex personen_setzen;
PersonenSperre* personen = nullptr;  // set once, never dropped (outlives every user, also at exit)
auto* vergessene = new std::vector<PersonenSperre*>();  // instances forgotten by tests, kept alive

}  // namespace

fs::path personen_sicherstellen(const App& app) { return maske::spur_modell_sicherstellen(app); }

// `ordner` matters only while no instance exists; later calls get the present one whatever folder
// they name.
PersonenSperre& personen_oeffnen(const fs::path& ordner) {
  {
    std::lock_guard<std::mutex> sperre(personen_setzen);
    if (personen) return *personen;
  }
  // Opened outside the guard: two first callers may both load; one instance remains.
  auto neu = std::make_unique<PersonenSperre>(maske::netz_oeffnen(ordner));
  std::lock_guard<std::mutex> sperre(personen_setzen);
  if (personen == nullptr) personen = neu.release();
  return *personen;
}

void personen_vergessen() {
  std::lock_guard<std::mutex> sperre(personen_setzen);
  // Moved aside instead of deleted, since callers may still hold references; the next
  // `personen_oeffnen` loads a new instance.
  if (personen) vergessene->push_back(std::exchange(personen, nullptr));
}

Vorrang mit_vorrang(PersonenSperre& sperre) {
  // Counted before blocking, otherwise the current holder could not notice the request. On success
  // the count is still raised when the `Vorrang` is returned.
  PERSONEN_GEFRAGT.fetch_add(1);
  auto halter = sperre.sperren();
  if (halter.vergiftet()) {
    // Released before the count drops, so a holder that polls for zero no longer finds this caller
    // on the lock.
    halter.loslassen();
    PERSONEN_GEFRAGT.fetch_sub(1);
    throw Fehler("Personen-Modell gesperrt");
  }
  return Vorrang(std::move(halter));
}

// Expects `halter` to hold the lock and returns with it held, or throws with it released. Others
// may have used the network in between.
void vorrang_lassen(PersonenSperre::Halter& halter) {
  if (PERSONEN_GEFRAGT.load() == 0) return;
  halter.loslassen();
  while (PERSONEN_GEFRAGT.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  halter.wieder_sperren();
  if (halter.vergiftet()) {
    halter.loslassen();
    throw Fehler("Personen-Modell gesperrt");
  }
}

std::vector<float> personen_maske(maske::Personen& personen, std::span<const std::uint8_t> rgb,
                                  std::uint32_t breite, std::uint32_t hoehe, std::uint32_t quelle_breite,
                                  std::uint32_t quelle_hoehe) {
  // The size follows the source's proportions, not the frame's: a 518×518 frame of a 1920×1080
  // source is scaled to 518×294 for the network, and its mask is spread back to 518×518.
  const auto [w, h] = modell_masse(quelle_breite, quelle_hoehe);
  if (breite == w && hoehe == h) return maske::bild_maske(*personen.netz, personen.eingabe, rgb, breite, hoehe);
  // Two 32-bit sizes times 3 can exceed 64 bits, hence the wider type.
  const auto noetig = static_cast<unsigned __int128>(breite) * hoehe * 3;
  if (noetig > std::numeric_limits<std::size_t>::max() || rgb.size() < static_cast<std::size_t>(noetig)) {
    throw Fehler("Bildpuffer");
  }
  const auto klein = maske::rgb_skalieren(rgb, breite, hoehe, w, h);
  const auto m = maske::bild_maske(*personen.netz, personen.eingabe, klein, w, h);
  return maske_umlegen(m, w, h, breite, hoehe);
}

std::vector<float> maske_umlegen(const std::vector<float>& maske, std::uint32_t breite, std::uint32_t hoehe,
                                 std::uint32_t ziel_breite, std::uint32_t ziel_hoehe) {
  if (breite == ziel_breite && hoehe == ziel_hoehe) return maske;
  std::vector<float> aus(std::size_t(ziel_breite) * ziel_hoehe);
  for (std::uint64_t y = 0; y < ziel_hoehe; ++y) {
    // Nearest value, rounded down, so the index stays below `hoehe`: from 294 to 518 rows, row 517
    // reads row 293.
    const std::uint64_t sy = y * hoehe / ziel_hoehe;
    for (std::uint64_t x = 0; x < ziel_breite; ++x) {
      const std::uint64_t sx = x * breite / ziel_breite;
      aus[y * ziel_breite + x] = maske[sy * breite + sx];
    }
  }
  return aus;
}

}  // namespace vesk::blende
