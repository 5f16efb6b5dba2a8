// The pure steps of face detection: decoding the strides, overlap suppression, the crop around
// the person box, mapping back into the frame and the final choice.
#include <algorithm>
#include <cmath>
#include <limits>

#include "gesichter/gesichter.hpp"
#include "lib/fehler.hpp"
#include "personen/netz.hpp"

namespace vesk::gesichter {

namespace {

// NaN passes through unchanged, since both comparisons with it are false; callers that must reject
// it do so themselves.
float klemmen(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

// A reversed side counts as 0, so the "intersection" of two disjoint boxes has area 0 instead of a
// positive product of two negatives.
float flaeche(float x0, float y0, float x1, float y1) { return std::max(x1 - x0, 0.0f) * std::max(y1 - y0, 0.0f); }

std::uint32_t rund_auf(float v) {  // halves away from zero, never below 0
  return v > 0 ? static_cast<std::uint32_t>(std::round(v)) : 0;
}

}  // namespace

// Cells are read row by row on a grid of EINGABE_SEITE / schritt columns. Boxes come out as left,
// top, right, bottom in input pixels, followed by the score.
std::vector<Gesicht> dekodieren(std::span<const StufenAusgabe> stufen) {
  std::vector<Gesicht> kandidaten;
  for (const auto& st : stufen) {
    const std::size_t c = EINGABE_SEITE / st.schritt;
    const auto s = static_cast<float>(st.schritt);
    const std::size_t n = std::min(st.cls.size(), st.obj.size());
    for (std::size_t i = 0; i < n; ++i) {
      // Geometric mean of both outputs: 0.81 and 0.49 give 0.63. Clamping first keeps the root's
      // argument from going negative.
      const float score = std::sqrt(klemmen(st.cls[i], 0, 1) * klemmen(st.obj[i], 0, 1));
      // The negated comparison also drops a NaN score. The size test guarantees four box values
      // for cell i before they are read.
      if (!(score >= SCHWELLE) || st.bbox.size() < 4 * i + 4) continue;
      const auto zeile = static_cast<float>(i / c), spalte = static_cast<float>(i % c);
      // Offsets count in cells from the cell's column and row: at stride 8, column 3 and offset
      // 0.5 give mx = 28. Sizes are logarithms in strides, so a stored 0 means 8 pixels wide and
      // the box runs from 24 to 32.
      const float mx = (st.bbox[4 * i] + spalte) * s, my = (st.bbox[4 * i + 1] + zeile) * s;
      const float hb = std::exp(st.bbox[4 * i + 2]) * s * 0.5f, hh = std::exp(st.bbox[4 * i + 3]) * s * 0.5f;
      kandidaten.push_back({mx - hb, my - hh, mx + hb, my + hh, score});
    }
  }
  return kandidaten;
}

std::vector<Gesicht> nms(std::vector<Gesicht> kandidaten) {
  // strong_order ranks even NaN, so the comparator stays a valid ordering; equal scores keep their
  // input order.
  std::stable_sort(kandidaten.begin(), kandidaten.end(), [](const Gesicht& a, const Gesicht& b) {
    return std::strong_order(a[4], b[4]) > 0;
  });
  std::vector<Gesicht> behalten;
  for (const auto& k : kandidaten) {
    bool weg = false;
    // Only kept boxes can suppress: one that was itself dropped does not remove its neighbours.
    for (const auto& b : behalten) {
      const float schnitt = flaeche(std::max(k[0], b[0]), std::max(k[1], b[1]), std::min(k[2], b[2]), std::min(k[3], b[3]));
      const float vereint = flaeche(k[0], k[1], k[2], k[3]) + flaeche(b[0], b[1], b[2], b[3]) - schnitt;
      // Two 10 by 10 boxes shifted by 5 along one axis share 50 of 150, a ratio of 0.33. The test
      // for a positive union avoids dividing by zero, so empty boxes do not suppress each other.
      if (vereint > 0 && schnitt / vereint > UEBERLAPPUNG) {
        weg = true;
        break;
      }
    }
    if (!weg) behalten.push_back(k);
  }
  return behalten;
}

// Takes the box as fractions of the frame and widens it by a tenth of its size on each side. With
// W = 1000 and a box from 0.2 to 0.6, the crop spans columns 160 to 640, so cw is 480.
Ausschnitt ausschnitt(const rahmen::Kasten& k, std::uint32_t W, std::uint32_t H) {
  Ausschnitt a;
  a.W = W;
  a.H = H;
  const float dx = 0.1f * (k[2] - k[0]), dy = 0.1f * (k[3] - k[1]);
  const float w = static_cast<float>(W), h = static_cast<float>(H);
  // Limits the value before the cast, because converting an out-of-range float to an integer is
  // undefined. NaN becomes 0.
  const auto grenze = [](float v, std::uint32_t max) {
    return static_cast<std::uint32_t>(std::min<double>(max, std::max(0.0f, v)));
  };
  // Left and top round down, right and bottom round up. The 0.001 absorbs float error: 159.9999
  // still gives 160, and 640.0001 does not spill into column 641.
  const std::uint32_t L = grenze(std::floor(std::max(k[0] - dx, 0.0f) * w + 0.001f), W);
  const std::uint32_t T = grenze(std::floor(std::max(k[1] - dy, 0.0f) * h + 0.001f), H);
  const std::uint32_t R = grenze(std::ceil(std::min(k[2] + dx, 1.0f) * w - 0.001f), W);
  const std::uint32_t B = grenze(std::ceil(std::min(k[3] + dy, 1.0f) * h - 0.001f), H);
  // The start stays on the last pixel at most and the end lies at least one past it, so a
  // degenerate box still yields one pixel. For an empty frame cw and ch are 1 all the same, which
  // keeps the division for f defined; eingabe_fuellen then refuses such a crop.
  a.cx = std::min(W == 0 ? 0 : W - 1, L);
  a.cy = std::min(H == 0 ? 0 : H - 1, T);
  const std::uint32_t rechts = std::min(W, std::max(L + 1, R)), unten = std::min(H, std::max(T + 1, B));
  a.cw = std::max<std::uint32_t>(1, rechts > a.cx ? rechts - a.cx : 0);
  a.ch = std::max<std::uint32_t>(1, unten > a.cy ? unten - a.cy : 0);
  // One factor for both sides keeps the proportions: the longer side fills the input, but small
  // crops grow at most twofold. The clamp below keeps a very thin crop at least one pixel wide.
  a.f = std::min(static_cast<float>(EINGABE_SEITE) / static_cast<float>(std::max(a.cw, a.ch)), 2.0f);
  a.rw = std::clamp<std::uint32_t>(rund_auf(a.f * static_cast<float>(a.cw)), 1, EINGABE_SEITE);
  a.rh = std::clamp<std::uint32_t>(rund_auf(a.f * static_cast<float>(a.ch)), 1, EINGABE_SEITE);
  return a;
}

// Undoes the crop and scaling: divide by f, add the crop's origin, then divide by the frame size.
// No padding offset is needed because eingabe_fuellen places the picture at the top left.
Gesicht im_bild(const Gesicht& g, const Ausschnitt& a) {
  const float W = static_cast<float>(a.W), H = static_cast<float>(a.H);
  const float cx = static_cast<float>(a.cx), cy = static_cast<float>(a.cy);
  return {klemmen((g[0] / a.f + cx) / W, 0, 1), klemmen((g[1] / a.f + cy) / H, 0, 1),
          klemmen((g[2] / a.f + cx) / W, 0, 1), klemmen((g[3] / a.f + cy) / H, 0, 1), g[4]};
}

std::vector<Gesicht> sichten(std::vector<Gesicht> gesichter) {
  // Written as negations so that boxes with NaN edges go too, before heights are compared.
  std::erase_if(gesichter, [](const Gesicht& g) { return !(g[2] > g[0]) || !(g[3] > g[1]); });
  std::stable_sort(gesichter.begin(), gesichter.end(), [](const Gesicht& a, const Gesicht& b) {
    return std::strong_order(a[3] - a[1], b[3] - b[1]) > 0;
  });
  const float h0 = gesichter.empty() ? 0.0f : gesichter.front()[3] - gesichter.front()[1];
  // Keeps faces at least a third as tall as the tallest: with h0 = 0.3, one of 0.05 goes. h0 is
  // taken beforehand, as erasing moves elements. The descending sort means the size limit below
  // cuts the smallest.
  std::erase_if(gesichter, [&](const Gesicht& g) { return !(g[3] - g[1] >= h0 * 0.33333334f); });
  if (gesichter.size() > HOECHSTENS) gesichter.resize(HOECHSTENS);
  return gesichter;
}

// Four decimals for the edges, two for the score: 0.12346 becomes 0.1235 and 0.876 becomes 0.88.
Gesicht runden(const Gesicht& g) {
  Gesicht r{};
  for (std::size_t i = 0; i < 4; ++i) r[i] = std::round(g[i] * 10000.0f) / 10000.0f;
  r[4] = std::round(g[4] * 100.0f) / 100.0f;
  return r;
}

// Shrinks to LESE_KANTE on the longer side and never enlarges; the 1.0 in the maximum prevents
// division by zero. Clearing the lowest bit makes both sides even, so at scale 1 a side of 641
// becomes 640 and a side of 1 becomes 0.
std::pair<std::uint32_t, std::uint32_t> lese_masse(std::uint32_t breite, std::uint32_t hoehe) {
  const double s = std::min(LESE_KANTE / std::max<double>({double(breite), double(hoehe), 1.0}), 1.0);
  const auto gerade = [](double v) { return static_cast<std::uint32_t>(std::floor(v)) & ~1u; };
  return {gerade(s * breite), gerade(s * hoehe)};
}

void eingabe_fuellen(std::span<const std::uint8_t> rgb, const Ausschnitt& a, std::vector<float>& eingabe) {
  constexpr std::size_t S = EINGABE_SEITE;
  // Zeroes everything first, so the area right of and below the scaled picture stays black and
  // nothing remains from an earlier call.
  eingabe.assign(3 * S * S, 0.0f);
  if (rgb.size() < std::size_t(a.W) * a.H * 3 || a.cx + a.cw > a.W || a.cy + a.ch > a.H) throw Fehler("Bildpuffer");
  std::vector<std::uint8_t> stueck(std::size_t(a.cw) * a.ch * 3);
  for (std::uint32_t y = 0; y < a.ch; ++y) {
    const std::uint8_t* von = rgb.data() + (std::size_t(a.cy + y) * a.W + a.cx) * 3;
    std::copy(von, von + std::size_t(a.cw) * 3, stueck.data() + std::size_t(y) * a.cw * 3);
  }
  const auto klein = personen::rgb_skalieren(stueck, a.cw, a.ch, a.rw, a.rh);
  // Three whole planes in the order blue, green, red, while the source pixels are interleaved RGB.
  // Values stay in 0 to 255.
  float* blau = eingabe.data();
  float* gruen = blau + S * S;
  float* rot = gruen + S * S;
  for (std::uint32_t y = 0; y < a.rh; ++y) {
    for (std::uint32_t x = 0; x < a.rw; ++x) {
      const std::uint8_t* p = klein.data() + (std::size_t(y) * a.rw + x) * 3;
      const std::size_t i = std::size_t(y) * S + x;
      rot[i] = p[0];
      gruen[i] = p[1];
      blau[i] = p[2];
    }
  }
}

}  // namespace vesk::gesichter
