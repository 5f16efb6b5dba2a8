/*
 * Moves stand_ one way from ruhe over wartet to frei, so only the first answer or time-out reports
 * true and later close requests get schliessen.
 */
#include "shell/abschied.hpp"

namespace vesk::shell {

Abschied::Schritt Abschied::anfragen() {
  switch (stand_) {
    case Stand::frei:
      return Schritt::schliessen;
    case Stand::wartet:
      return Schritt::warten;
    case Stand::ruhe:
      break;
  }
  stand_ = Stand::wartet;
  return Schritt::seite_fragen;
}

bool Abschied::seite_bereit() {
  if (stand_ != Stand::wartet) return false;
  stand_ = Stand::frei;
  return true;
}

bool Abschied::frist_um() { return seite_bereit(); }

}  // namespace vesk::shell
