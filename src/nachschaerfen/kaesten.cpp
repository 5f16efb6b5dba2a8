/*
 * Turns person boxes, sampled at their own rate, into one crop window per video frame. `kaesten`
 * first assigns a nearby box to each frame, then takes one common size from the largest box
 * extents, and finally places that size around smoothed centres. Since `seite` does not exceed the
 * frame and `lage` clamps the position, the windows stay inside it. `kachel_anfaenge` divides a
 * window side into tile starts, and `kaesten_hash` condenses the finished list into one number.
 */
#include "nachschaerfen/kaesten.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "auftrag/schluessel.hpp"

namespace vesk::nachschaerfen {

namespace {

// The nearest present box around framing frame k within r frames; at equal distance the later.
std::optional<rahmen::Kasten> naechster(const std::vector<std::optional<rahmen::Kasten>>& boxen, std::size_t k,
                                        std::size_t r) {
  for (std::size_t d = 0; d <= r; ++d) {
    if (k + d < boxen.size() && boxen[k + d]) return boxen[k + d];
    // The comparison keeps the unsigned subtraction from wrapping near the start of the list.
    if (k >= d && boxen[k - d]) return boxen[k - d];
  }
  return std::nullopt;
}

// A box 480 pixels wide with a margin of 129.6 gives 610, rounded up to 616. The cap at the frame
// comes after the rounding, so a capped side need not be a multiple of 8. The last step ensures at
// least 8 pixels, or the whole frame side if that is smaller.
std::size_t seite(double groesste_px, double rand_px, std::size_t rahmen_px) {
  auto s = static_cast<std::size_t>(std::ceil(groesste_px + rand_px));
  s = (s + 7) / 8 * 8;
  s = std::min(s, rahmen_px);
  return std::max(s, std::min<std::size_t>(rahmen_px, 8));
}

// Needs seite_px ≤ rahmen_px, or the unsigned difference wraps. In a 1920 frame, side 616 around
// centre 100 would start at -208 and is moved to 0; the highest start is 1304.
std::size_t lage(double mitte_px, std::size_t seite_px, std::size_t rahmen_px) {
  const double links = std::round(mitte_px - double(seite_px) / 2.0);
  const double hoechstens = double(rahmen_px - seite_px);
  return static_cast<std::size_t>(std::clamp(links, 0.0, hoechstens));
}

void le64(std::string& bytes, std::uint64_t wert) {
  // Writes the lowest byte first by shifting, so the hash does not depend on the machine's byte
  // order.
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((wert >> (8 * i)) & 0xff));
}

}  // namespace

std::optional<std::vector<Kasten>> kaesten(const std::vector<std::optional<rahmen::Kasten>>& boxen, std::size_t n,
                                           std::size_t breite, std::size_t hoehe, double box_fps, double start_s,
                                           double fps) {
  if (breite == 0 || hoehe == 0) return std::nullopt;
  std::vector<std::optional<rahmen::Kasten>> je_bild(n);
  if (!boxen.empty()) {
    // The search reaches about one second of boxes in either direction; a rate that is NaN or not
    // positive leaves a radius of 0.
    const double radius = std::round(box_fps);
    const std::size_t r = radius > 0 ? static_cast<std::size_t>(radius) : 0;
    const double letzter = double(boxen.size() - 1);
    for (std::size_t i = 0; i < n; ++i) {
      // Frame 45 at 30 fps with start 2 and 10 boxes per second gives (1.5 + 2) · 10 = box 35.
      // Times outside the list use its first or last entry. NaN survives the clamp and is caught
      // before the cast.
      const double k = std::clamp(std::floor((double(i) / fps + start_s) * box_fps), 0.0, letzter);
      je_bild[i] = naechster(boxen, static_cast<std::size_t>(std::isnan(k) ? 0.0 : k), r);
    }
  }
  const auto erster = std::find_if(je_bild.begin(), je_bild.end(), [](const auto& b) { return b.has_value(); });
  // Also covers n = 0 and an empty box list, so the dereference of `erster` below is valid.
  if (erster == je_bild.end()) return std::nullopt;

  // Boxes are fractions of the frame: 0.25 to 0.5 of 1920 is 480 pixels. The maximum over the
  // frames gives one size that holds for the whole list.
  double bw = 0, bh = 0;
  for (const auto& b : je_bild) {
    if (!b) continue;
    bw = std::max(bw, double((*b)[2] - (*b)[0]) * double(breite));
    bh = std::max(bh, double((*b)[3] - (*b)[1]) * double(hoehe));
  }
  // One margin, taken from the frame height, for both axes.
  const double rand = 2.0 * (0.06 * double(hoehe));
  const std::size_t kb = seite(bw, rand, breite);
  const std::size_t kh = seite(bh, rand, hoehe);

  std::vector<double> cx(n), cy(n);
  double mx = 0, my = 0;
  const auto mitte = [&](const rahmen::Kasten& b) {
    mx = double((b[0] + b[2]) / 2.0f) * double(breite);
    my = double((b[1] + b[3]) / 2.0f) * double(hoehe);
  };
  // Frames before the first box start with that box's centre instead of 0, which would pull the
  // smoothed path to the corner.
  mitte(**erster);
  for (std::size_t i = 0; i < n; ++i) {
    if (je_bild[i]) mitte(*je_bild[i]);  // frames without a box hold the last centre
    cx[i] = mx;
    cy[i] = my;
  }
  // Smoothing acts on centres, before `lage` rounds and clamps. At 30 fps the sigma is 12 frames.
  cx = glaetten(cx, 0.4 * fps);
  cy = glaetten(cy, 0.4 * fps);

  std::vector<Kasten> liste(n);
  for (std::size_t i = 0; i < n; ++i) liste[i] = {lage(cx[i], kb, breite), lage(cy[i], kh, hoehe), kb, kh};
  return liste;
}

std::vector<double> glaetten(const std::vector<double>& werte, double sigma) {
  // The negated test also sends NaN back unsmoothed, before it could reach the cast below.
  if (werte.size() < 2 || !(sigma >= 0.5)) return werte;
  const auto r = static_cast<std::ptrdiff_t>(std::ceil(3.0 * sigma));
  std::vector<double> gewicht;
  for (std::ptrdiff_t k = -r; k <= r; ++k) gewicht.push_back(std::exp(-double(k * k) / (2.0 * sigma * sigma)));
  const auto letzter = static_cast<std::ptrdiff_t>(werte.size()) - 1;
  std::vector<double> aus(werte.size());
  for (std::ptrdiff_t i = 0; i <= letzter; ++i) {
    double summe = 0, gewichte = 0;
    for (std::ptrdiff_t k = -r; k <= r; ++k) {
      const double w = gewicht[std::size_t(k + r)];
      // Beyond the ends the first or last value is repeated. Together with the division by the
      // weight sum, a constant series stays constant.
      summe += w * werte[std::size_t(std::clamp(i + k, std::ptrdiff_t(0), letzter))];
      gewichte += w;
    }
    aus[std::size_t(i)] = summe / gewichte;
  }
  return aus;
}

std::vector<std::size_t> kachel_anfaenge(std::size_t laenge) {
  if (laenge <= KACHEL) return {0};
  // Rounds up to the fewest tiles that keep at least 64 pixels of overlap. Length 1920 gives 3
  // tiles starting at 0, 576 and 1152, the last ending exactly at 1920. Above one tile length c is
  // at least 2, so the divisor c - 1 is not 0.
  const std::size_t c = (laenge - 64 + 703) / 704;
  std::vector<std::size_t> anfaenge(c);
  for (std::size_t j = 0; j < c; ++j) anfaenge[j] = j * (laenge - KACHEL) / (c - 1);
  return anfaenge;
}

std::uint64_t kaesten_hash(const std::vector<Kasten>& liste) {
  std::string bytes;
  bytes.reserve(8 + liste.size() * 32);
  // The count goes in first, then four values per window; changing the order or the width of a
  // field changes the hash.
  le64(bytes, liste.size());
  for (const auto& k : liste) {
    le64(bytes, k.x);
    le64(bytes, k.y);
    le64(bytes, k.breite);
    le64(bytes, k.hoehe);
  }
  return auftrag::siphash13(bytes);
}

}  // namespace vesk::nachschaerfen
