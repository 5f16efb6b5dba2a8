// The stage operations this build carries: each stage's own module.
#include "clips/stufen.hpp"
#include "maske/job.hpp"
#include "nachschaerfen/stufe.hpp"
#include "nah/spur.hpp"
#include "nah/stufe.hpp"
#include "zwischenbilder/zeitlupe.hpp"

namespace vesk::clips {

const Stufen& eingebaute_stufen() {
  static const Stufen stufen{
      nachschaerfen::sicherstellen,
      zwischenbilder::sicherstellen,
      nah::sicherstellen,
      nah::spur_zuschneiden,
      maske::laeufe_sicherstellen,
      maske::clip_sicherstellen,
  };
  return stufen;
}

}  // namespace vesk::clips
