#include "clips/zoom_kette.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "auftrag/zeitachse.hpp"
#include "lib/zahlen.hpp"

namespace vesk::clips {

namespace {

double r4(double v) { return std::round(v * 10000.0) / 10000.0; }

struct Bildpunkt {
  double bild;  // frame index
  double wert;
};

// One piece of the curve: from frame `ab` (the first piece from the start) up to the next one.
struct Stueck {
  double ab;
  std::string ausdruck;
};

// `on` is the frame number on the run's clock: "on", or "(on+n)" for a stretch from frame n on.
std::string lerp(double a, double b, double von, double bis, const std::string& on) {
  if (r4(a) == r4(b)) return fest(a, 4);
  const std::string sa = fest(von, 4);
  return "lerp(" + fest(a, 4) + "," + fest(b, 4) + ",(" + on + "-" + sa + ")/" + fest(bis - von, 4) + ")";
}

// The piece of `stuecke[von, bis)` that holds `on`, by halving.
std::string baum(const std::vector<Stueck>& stuecke, std::size_t von, std::size_t bis, const std::string& on) {
  if (bis - von == 1) return stuecke[von].ausdruck;
  const std::size_t mitte = von + (bis - von) / 2;
  return "if(lt(" + on + "," + fest(stuecke[mitte].ab, 4) + ")," + baum(stuecke, von, mitte, on) + "," +
         baum(stuecke, mitte, bis, on) + ")";
}

// The points that shape frames [ab, bis): from the last one at or before `ab` to the first one
// after `bis - 1`. The pieces between them are those of the whole curve, so every frame of the
// stretch takes the same piece and value as on the whole run.
std::vector<Bildpunkt> um_strecke(const std::vector<Bildpunkt>& p, double ab, double bis) {
  std::size_t von = 0, hinter = p.size();
  for (std::size_t i = 0; i < p.size(); ++i)
    if (r4(p[i].bild) <= ab) von = i;
  for (std::size_t i = p.size(); i-- > von;)
    if (r4(p[i].bild) > bis - 1) hinter = i + 1;
  return {p.begin() + static_cast<std::ptrdiff_t>(von), p.begin() + static_cast<std::ptrdiff_t>(hinter)};
}

std::string ausdruck(const std::vector<Bildpunkt>& p, const std::string& on) {
  bool konstant = true;
  for (const auto& q : p) konstant = konstant && r4(q.wert) == r4(p[0].wert);
  if (konstant) return fest(p[0].wert, 4);
  // The first value before the first key frame, straight lines between neighbouring key frames
  // (two points on one frame: the value jumps there), the last value from the last one on.
  std::vector<Stueck> stuecke{{-INFINITY, fest(p[0].wert, 4)}};
  for (std::size_t i = 1; i < p.size(); ++i) {
    const double a = r4(p[i - 1].bild);
    const double b = r4(p[i].bild);
    if (b > a) stuecke.push_back({a, lerp(p[i - 1].wert, p[i].wert, a, b, on)});
  }
  stuecke.push_back({r4(p.back().bild), fest(p.back().wert, 4)});
  return baum(stuecke, 0, stuecke.size(), on);
}

}  // namespace

std::string zoom_kette(const std::vector<auftrag::ZoomPunkt>& punkte, std::uint32_t breite, std::uint32_t hoehe, double fps,
                       const std::optional<BildStrecke>& strecke) {
  std::string z = "1.0000", x = "1.0000", y = "1.0000";
  if (!punkte.empty()) {
    const std::string on = strecke && strecke->ab > 0 ? "(on+" + std::to_string(strecke->ab) + ")" : "on";
    std::vector<Bildpunkt> pz, px, py;
    for (const auto& p : punkte) {
      const double bild = std::round(p.t * fps);
      pz.push_back({bild, p.faktor});
      px.push_back({bild, p.x});
      py.push_back({bild, p.y});
    }
    if (strecke) {
      const double ab = static_cast<double>(strecke->ab), bis = static_cast<double>(strecke->ab + strecke->bilder);
      pz = um_strecke(pz, ab, bis);
      px = um_strecke(px, ab, bis);
      py = um_strecke(py, ab, bis);
    }
    z = ausdruck(pz, on);
    x = ausdruck(px, on);
    y = ausdruck(py, on);
  }
  return "zoompan=z='" + z + "':x='iw*(" + x + ")-iw/zoom/2':y='ih*(" + y + ")-ih/zoom/2':d=1:fps=" + fest(fps, 4) +
         ":s=" + std::to_string(breite) + "x" + std::to_string(hoehe);
}

std::uint64_t teil_bilder(const auftrag::FolgeTeil& teil, double fps) {
  if (!(fps > 0)) return 0;
  if (teil.tempo < 0.999999999) {
    // The interpolated file's count (the slow-motion stage's): at least one frame.
    const double n = std::round(fps * (teil.bis - teil.von) / teil.tempo);
    return n >= 1 ? static_cast<std::uint64_t>(n) : 1;
  }
  // The source frames the part's cut keeps: those from half a frame before `von` to half a frame
  // before `bis`.
  const auto erstes = std::ceil(teil.von * fps - 0.5);
  const auto hinter = std::ceil(teil.bis * fps - 0.5);
  return hinter > erstes ? static_cast<std::uint64_t>(hinter - erstes) : 0;
}

std::vector<auftrag::ZoomPunkt> lauf_kamera(const auftrag::FolgeTeil* erstes, std::size_t anzahl, double fps) {
  if (!auftrag::lauf_zoom(erstes, anzahl) || !(fps > 0)) return {};
  std::vector<auftrag::ZoomPunkt> punkte;
  std::uint64_t bisher = 0;
  for (std::size_t i = 0; i < anzahl; ++i) {
    const auto& teil = erstes[i];
    const std::uint64_t bilder = teil_bilder(teil, fps);
    const double anfang_s = static_cast<double>(bisher) / fps;
    const double laenge = static_cast<double>(bilder) / fps;
    std::vector<auftrag::ZoomPunkt> eigene = teil.zoom;
    if (eigene.empty()) eigene.push_back({0, 1, 0.5, 0.5});
    for (auto& p : eigene) p.t = anfang_s + std::clamp(p.t, 0.0, laenge);
    auto vorne = eigene.front();
    auto hinten = eigene.back();
    vorne.t = anfang_s;
    hinten.t = anfang_s + laenge;
    punkte.push_back(vorne);
    punkte.insert(punkte.end(), eigene.begin(), eigene.end());
    punkte.push_back(hinten);
    bisher += bilder;
  }
  return punkte;
}

}  // namespace vesk::clips
