#include "clips/zoom_kette.hpp"

#include <cmath>

#include "lib/zahlen.hpp"

namespace vesk::clips {

namespace {

double r4(double v) { return std::round(v * 10000.0) / 10000.0; }

struct Bildpunkt {
  double bild;  // frame index
  double wert;
};

std::string ausdruck(const std::vector<Bildpunkt>& p) {
  bool konstant = true;
  for (const auto& q : p) konstant = konstant && r4(q.wert) == r4(p[0].wert);
  if (konstant) return fest(p[0].wert, 4);
  std::vector<std::string> terme;
  terme.push_back("lt(on," + fest(r4(p[0].bild), 4) + ")*" + fest(p[0].wert, 4));
  for (std::size_t i = 1; i < p.size(); ++i) {
    const double a = r4(p[i - 1].bild);
    const double b = r4(p[i].bild);
    if (!(b > a)) continue;  // two points on one frame: the value jumps there
    const std::string sa = fest(a, 4);
    const std::string sb = fest(b, 4);
    terme.push_back("gte(on," + sa + ")*lt(on," + sb + ")*lerp(" + fest(p[i - 1].wert, 4) + "," +
                    fest(p[i].wert, 4) + ",(on-" + sa + ")/" + fest(b - a, 4) + ")");
  }
  terme.push_back("gte(on," + fest(r4(p.back().bild), 4) + ")*" + fest(p.back().wert, 4));
  return zoom_summe(std::move(terme));
}

}  // namespace

std::string zoom_summe(std::vector<std::string> terme) {
  // ffmpeg's expression parser recurses per "+", so long sums are nested in groups of 40.
  while (terme.size() > 40) {
    std::vector<std::string> gruppen;
    for (std::size_t i = 0; i < terme.size(); i += 40) {
      std::string g = "(";
      for (std::size_t k = i; k < std::min(i + 40, terme.size()); ++k) g += (k > i ? "+" : "") + terme[k];
      gruppen.push_back(g + ")");
    }
    terme = std::move(gruppen);
  }
  std::string summe;
  for (std::size_t i = 0; i < terme.size(); ++i) summe += (i > 0 ? "+" : "") + terme[i];
  return summe;
}

std::string zoom_kette(const std::vector<auftrag::ZoomPunkt>& punkte, std::uint32_t breite, std::uint32_t hoehe, double fps) {
  std::string z = "1.0000", x = "1.0000", y = "1.0000";
  if (!punkte.empty()) {
    std::vector<Bildpunkt> pz, px, py;
    for (const auto& p : punkte) {
      const double bild = std::round(p.t * fps);
      pz.push_back({bild, p.faktor});
      px.push_back({bild, p.x});
      py.push_back({bild, p.y});
    }
    z = ausdruck(pz);
    x = ausdruck(px);
    y = ausdruck(py);
  }
  return "zoompan=z='" + z + "':x='iw*(" + x + ")-iw/zoom/2':y='ih*(" + y + ")-ih/zoom/2':d=1:fps=" + fest(fps, 4) +
         ":s=" + std::to_string(breite) + "x" + std::to_string(hoehe);
}

}  // namespace vesk::clips
