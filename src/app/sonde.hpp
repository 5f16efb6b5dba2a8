// The person-model probe ("--probe-personen"). Runs without GTK and without a display.
#pragma once

namespace vesk::app {

void sonde_personen();

}  // namespace vesk::app
