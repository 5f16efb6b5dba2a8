/*
 * Binds each stage operation to the function of its own module in one constant table, built on the
 * first call and handed out by reference afterwards.
 */
#include "befehle/stufen.hpp"

#include "maske/job.hpp"
#include "nachschaerfen/stufe.hpp"
#include "nah/spur.hpp"
#include "nah/stufe.hpp"
#include "zwischenbilder/zeitlupe.hpp"

namespace vesk::befehle {

const auftrag::Stufen& eingebaute_stufen() {
  static const auftrag::Stufen stufen{
      nachschaerfen::sicherstellen,
      zwischenbilder::sicherstellen,
      nah::sicherstellen,
      nah::spur_zuschneiden,
      maske::laeufe_sicherstellen,
      maske::clip_sicherstellen,
  };
  return stufen;
}

}  // namespace vesk::befehle
