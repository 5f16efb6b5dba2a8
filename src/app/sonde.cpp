/*
 * Passes the probe on, so `main.cpp` needs no mask header.
 */
#include "app/sonde.hpp"

#include "maske/sonde.hpp"

namespace vesk::app {

void sonde_personen() { maske::sonde_personen(); }

}  // namespace vesk::app
