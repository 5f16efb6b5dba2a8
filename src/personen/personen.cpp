/*
 * Shares one network across the process and lets urgent callers overtake a background holder.
 * personen_setzen guards just the pointers, while work on the network runs under the
 * PersonenSperre itself; the counter sits outside both, so a holder can see a waiter without
 * giving up its lock.
 */
#include "personen/personen.hpp"

#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "lib/fehler.hpp"

namespace vesk::personen {

namespace fs = std::filesystem;

std::atomic<std::uint64_t> PERSONEN_GEFRAGT{0};

namespace {

std::mutex personen_setzen;
PersonenSperre* personen = nullptr;  // set once, never dropped (outlives every user, also at exit)
auto* vergessene = new std::vector<PersonenSperre*>();  // instances forgotten by tests, kept alive

}  // namespace

fs::path personen_sicherstellen(const App& app) { return personen::spur_modell_sicherstellen(app); }

PersonenSperre& personen_oeffnen(const fs::path& ordner) {
  {
    std::lock_guard<std::mutex> sperre(personen_setzen);
    if (personen) return *personen;
  }
  // Opened outside the guard: two first callers may both load; one instance remains.
  auto neu = std::make_unique<PersonenSperre>(personen::netz_oeffnen(ordner));
  // A losing `neu` is destroyed after this guard is released, because it was declared first.
  std::lock_guard<std::mutex> sperre(personen_setzen);
  if (personen == nullptr) personen = neu.release();
  return *personen;
}

void personen_vergessen() {
  std::lock_guard<std::mutex> sperre(personen_setzen);
  if (personen) vergessene->push_back(std::exchange(personen, nullptr));
}

Vorrang mit_vorrang(PersonenSperre& sperre) {
  // Raised before blocking; otherwise the background holder would read 0 and keep the lock.
  PERSONEN_GEFRAGT.fetch_add(1);
  auto halter = sperre.sperren();
  if (halter.vergiftet()) {
    halter.loslassen();
    // No Vorrang exists yet to lower the counter, so it happens here; left raised, it would keep
    // vorrang_lassen waiting forever.
    PERSONEN_GEFRAGT.fetch_sub(1);
    throw Fehler("Personen-Modell gesperrt");
  }
  return Vorrang(std::move(halter));
}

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

}  // namespace vesk::personen
