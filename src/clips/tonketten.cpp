/*
 * Builds filter text for music and cleans the source-sound segments. demo_tonkette cuts the title,
 * stretches it with the terms of zieh_glieder, then trims, levels and fades it.
 */
#include "clips/tonketten.hpp"

#include <algorithm>
#include <cmath>

#include "clips/bausteine.hpp"
#include "lib/zahlen.hpp"

namespace vesk::clips {

std::vector<std::string> zieh_glieder(const std::string& method, double speed) {
  if (method == "rubberband")
    return {"rubberband=tempo=" + fest(speed, 6) +
            ":transients=crisp:detector=percussive:phase=laminar:channels=together"};
  // Playing the samples at another rate shifts the pitch too: speed 1.05 gives 50400 Hz, resampled
  // to 48000.
  if (method == "asetrate")
    return {"asetrate=" + baustein::ganz(speed * 48000), "aresample=48000"};
  return {};
}

std::string demo_tonkette(const TaktAuftrag& takt, double laenge) {
  std::string kette = TON_FORMAT;
  // The cut is measured in title time: start 10, laenge 30 and speed 1.1 take 10 to 43, and 33 s
  // shrink to 30.
  kette += ",atrim=start=" + fest(takt.start_sec, 4) + ":end=" + fest(takt.start_sec + laenge * takt.speed, 4) +
           ",asetpts=PTS-STARTPTS";
  for (const auto& glied : zieh_glieder(takt.method, takt.speed)) kette += "," + glied;
  kette += ",atrim=duration=" + fest(laenge, 3) + ",asetpts=PTS-STARTPTS,loudnorm=I=-14:TP=-1.5:LRA=11,aresample=48000," +
           baustein::blenden(laenge);
  return kette;
}

std::vector<OtonTeil> o_ton_teile(const std::vector<OtonTeil>& teile, double dauer) {
  std::vector<OtonTeil> behalten;
  for (const auto& t : teile) {
    if (!(t.von >= 0)) continue;
    const double ab = std::isnan(t.ab) ? 0.0 : std::max(t.ab, 0.0);
    const double a = t.bis - t.von;
    const double b = dauer - ab;
    // With von 2, bis 10, ab 5 and dauer 9, min(8, 4) leaves 2 to 6. A NaN length yields to the
    // other.
    const double len = std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b);
    if (!(len > 0.01) || !(t.pegel > 0)) continue;
    behalten.push_back({t.von, t.von + len, ab, t.pegel, t.ein, t.aus});
  }
  return behalten;
}

}  // namespace vesk::clips
