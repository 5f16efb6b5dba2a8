#include "app/sonde.hpp"

#include <cstdio>

namespace vesk::app {

void sonde_personen() {
  std::puts("Die Personen-Modell-Probe ist in diesem Build nicht enthalten.");
}

}  // namespace vesk::app
