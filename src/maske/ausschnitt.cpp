/*
 * Plans a moving crop around the people in a run of frames and carries pixels into and out of it.
 * Person boxes, given as fractions of the frame, are turned by `ausschnitt_planen` into one crop
 * size and one origin per frame, or into a whole-frame plan when cropping would save too little.
 * That plan then drives the rest: `fein_ausschnitt` scales it to a finer decode size,
 * `Ausschnittleser::stueck` cuts frames by it, and `einsetzen` pastes masks back at the same
 * origins. Lookups by frame number fall back to origin (0, 0) past the end of the plan.
 */
#include "maske/ausschnitt.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "lib/fehler.hpp"
#include "personen/netz.hpp"
#include "rechengrund/rohr.hpp"
#include "rechengrund/speicher.hpp"
#include "rahmen/rahmen.hpp"

namespace vesk::maske {

namespace {

std::size_t gerade_ab(std::size_t n) { return n & ~std::size_t{1}; }
std::size_t gerade_auf(std::size_t n) { return n + (n & 1); }
std::uint32_t gerade_ab32(std::uint32_t n) { return n & ~1u; }

// ceil(x) up to even, at most `grenze` down to even, at least 2.
std::size_t kante(double x, std::size_t grenze) {
  const double c = std::ceil(std::max(x, 0.0));
  // Converting a double too large for the integer type is undefined, so huge values are capped
  // first.
  std::size_t n = c >= 1e18 ? std::size_t(1e18) : std::size_t(c);
  // With x = 100.2 the ceiling 101 becomes 102; under a limit of 101 it becomes 100.
  n = std::min(gerade_auf(n), gerade_ab(grenze));
  // The floor of 2 wins even over a smaller `grenze`, so a caller that subtracts the result from
  // its limit must know the limit is at least 2 or guard the subtraction.
  return std::max<std::size_t>(n, 2);
}

std::size_t klemmen(double wert, std::size_t grenze) {
  const double r = std::round(wert);
  // Written as a negated comparison so that NaN ends up at 0 together with zero and negative
  // values.
  if (!(r > 0)) return 0;
  return std::min(std::size_t(r), grenze);
}

// The fallback plan: every origin is (0, 0) and the size is the frame's own, taken as it is,
// without rounding to even.
Ausschnittplan ganz(std::size_t n, std::size_t breite, std::size_t hoehe) {
  return {std::vector<Lage>(n), breite, hoehe, 0, true};
}

}  // namespace

std::optional<Kasten> personen_kasten(personen::Personen& netz, std::span<const std::uint8_t> rgb, std::uint32_t breite,
                                      std::uint32_t hoehe) {
  // Overwrites the input buffer kept in `netz`, so whatever an earlier frame left there is gone.
  personen::ebenen_aus(rgb, breite, hoehe, netz.eingabe);
  return kasten_aus_eingabe(*netz.netz, netz.eingabe);
}

std::optional<Kasten> kasten_aus_eingabe(personen::Maskierer& netz, std::span<const float> eingabe) {
  const auto m = netz.rechnen(eingabe);
  return rahmen::rahmen_aus_maske(m, personen::MASKE_SEITE, personen::MASKE_SEITE);
}

// Weights depend only on the distance in frames, so they are computed once. With the defaults a
// neighbour 10 frames away counts exp(-0.5) ≈ 0.61 and one 30 frames away exp(-4.5) ≈ 0.01.
std::vector<std::pair<double, double>> glaetten_mitten(const std::vector<std::pair<double, double>>& mitten,
                                                       std::size_t radius, double sigma) {
  std::vector<double> gewicht(radius + 1);
  for (std::size_t k = 0; k <= radius; ++k) gewicht[k] = std::exp(-double(k * k) / (2 * sigma * sigma));
  const std::size_t n = mitten.size();
  std::vector<std::pair<double, double>> aus(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t a = i >= radius ? i - radius : 0;
    // `n - 1` cannot wrap here: the loop body runs only when there is at least one centre.
    const std::size_t b = std::min(i + radius, n - 1);
    double sx = 0, sy = 0, sw = 0;
    for (std::size_t j = a; j <= b; ++j) {
      const double g = gewicht[i > j ? i - j : j - i];
      sx += g * mitten[j].first;
      sy += g * mitten[j].second;
      sw += g;
    }
    // Dividing by the weights actually used keeps the mean unbiased where the window is cut off at
    // either end.
    aus[i] = {sx / sw, sy / sw};
  }
  return aus;
}

// Works in pixels in four steps: fill gaps, join boxes over neighbouring frames, smooth the
// centres, then take the largest size any frame needs. The size is constant over the run; only the
// origin moves.
Ausschnittplan ausschnitt_planen(const std::vector<std::optional<Kasten>>& kaesten, std::size_t W, std::size_t H) {
  const std::size_t n = kaesten.size();
  const auto erster = std::find_if(kaesten.begin(), kaesten.end(), [](const auto& k) { return k.has_value(); });
  // Must come before `erster` is dereferenced: without a single box there is nothing to follow.
  if (n == 0 || W < 2 || H < 2 || erster == kaesten.end()) return ganz(n, W, H);

  std::vector<Kasten> gefuellt(n);
  // Frames before the first box borrow it, later gaps repeat the last one seen: none, A, none, B
  // becomes A, A, A, B.
  Kasten letzter = **erster;
  for (std::size_t i = 0; i < n; ++i) {
    if (kaesten[i]) letzter = *kaesten[i];
    gefuellt[i] = letzter;
  }
  const double w = double(W), h = double(H);
  struct Fenster {
    double links, oben, rechts, unten;
  };
  std::vector<Fenster> u(n);
  std::vector<std::pair<double, double>> mitten(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Each frame gets the union of the boxes up to 15 frames before and after it, so quick
    // movements are inside the window before they happen.
    const std::size_t a = i >= 15 ? i - 15 : 0;
    const std::size_t b = std::min(i + 15, n - 1);
    Fenster f{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (std::size_t j = a; j <= b; ++j) {
      const auto& k = gefuellt[j];
      f.links = std::min(f.links, double(k[0]) * w);
      f.oben = std::min(f.oben, double(k[1]) * h);
      f.rechts = std::max(f.rechts, double(k[2]) * w);
      f.unten = std::max(f.unten, double(k[3]) * h);
    }
    u[i] = f;
    mitten[i] = {(f.links + f.rechts) / 2, (f.oben + f.unten) / 2};
  }
  const auto s = glaetten_mitten(mitten);
  double nw = 0, nh = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& f = u[i];
    const auto [sx, sy] = s[i];
    // The smoothed centre may lie off the middle of the union, so the farther side decides, plus a
    // margin of 15 % of the union's width. A union from 400 to 600 with its centre at 510 needs 2
    // × (110 + 30) = 280 pixels.
    nw = std::max(nw, 2 * (std::max(sx - f.links, f.rechts - sx) + 0.15 * (f.rechts - f.links)));
    nh = std::max(nh, 2 * (std::max(sy - f.oben, f.unten - sy) + 0.15 * (f.unten - f.oben)));
  }
  // The crop keeps the frame's aspect ratio, so the needed width is expressed as a height: 960
  // pixels in a 1920 × 1080 frame ask for 540.
  double kandidat = std::max(nh, nw * h / w);
  kandidat = std::max(kandidat, 0.4 * h);
  // For a height of 1080 the crop is never lower than 432, and from 810 upwards the whole frame is
  // used instead.
  if (kandidat >= 0.75 * h) return ganz(n, W, H);

  Ausschnittplan plan;
  plan.hoehe = kante(std::min(kandidat, h), H);
  // Derived from the height already rounded, so both sides fit together: 540 gives 960 in a 1920 ×
  // 1080 frame.
  plan.breite = kante((w / h) * double(plan.hoehe), W);
  plan.lagen.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Clamping keeps the crop inside the frame, as `ausschneiden` requires. With a 960 wide crop
    // in a 1920 wide frame, a centre at 1700 wants x = 1220 and gets 960. The subtractions cannot
    // wrap, because W and H are at least 2 here and `kante` stays within them.
    plan.lagen[i] = {klemmen(s[i].first - double(plan.breite) / 2, W - plan.breite),
                     klemmen(s[i].second - double(plan.hoehe) / 2, H - plan.hoehe)};
  }
  for (std::size_t i = 0; i < n; ++i) {
    // Borrowed boxes say nothing about where people really are, so only frames with their own box
    // are counted.
    if (!kaesten[i]) continue;
    const auto& k = *kaesten[i];
    const double x = double(plan.lagen[i].x), y = double(plan.lagen[i].y);
    if (double(k[0]) * w < x - 2 || double(k[1]) * h < y - 2 || double(k[2]) * w > x + double(plan.breite) + 2 ||
        double(k[3]) * h > y + double(plan.hoehe) + 2)
      ++plan.angeschnitten;
  }
  return plan;
}

// Scales the source so that its longer side is at most 2 × `lang`, never enlarging it. A 3840 ×
// 2160 source with `lang` 1080 gives 2160 × 1214; against a working size of 1080 × 608 the factors
// are 2.0 and about 1.997.
std::optional<FeinMasse> fein_masse(std::uint32_t wq, std::uint32_t hq, std::uint32_t lang, std::uint32_t breite,
                                    std::uint32_t hoehe) {
  const std::uint32_t m = std::max(wq, hq);
  // The product is formed in 64 bits, since doubling a large `lang` could overflow 32.
  const std::uint32_t g = gerade_ab32(std::uint32_t(std::min<std::uint64_t>(m, 2ull * lang)));
  const double s = std::min(double(g) / double(std::max(m, 1u)), 1.0);
  FeinMasse f;
  f.breite = gerade_ab32(std::uint32_t(s * double(wq)));
  f.hoehe = gerade_ab32(std::uint32_t(s * double(hq)));
  f.lang = g;
  // Each axis has its own factor because rounding to even shifts them apart slightly.
  f.faktor_x = double(f.breite) / double(std::max(breite, 1u));
  f.faktor_y = double(f.hoehe) / double(std::max(hoehe, 1u));
  if (f.faktor_x < 1.25 || f.faktor_y < 1.25) return std::nullopt;
  return f;
}

FeinAusschnitt fein_ausschnitt(const Ausschnittplan& plan, const FeinMasse& fein) {
  FeinAusschnitt a;
  a.breite = kante(double(plan.breite) * fein.faktor_x, fein.breite);
  a.hoehe = kante(double(plan.hoehe) * fein.faktor_y, fein.hoehe);
  // `kante` returns at least 2, which can exceed a tiny frame; the guard keeps the unsigned
  // subtraction from wrapping.
  const std::size_t max_x = fein.breite >= a.breite ? fein.breite - a.breite : 0;
  const std::size_t max_y = fein.hoehe >= a.hoehe ? fein.hoehe - a.hoehe : 0;
  for (const auto& l : plan.lagen)
    a.lagen.push_back({klemmen(fein.faktor_x * double(l.x), max_x), klemmen(fein.faktor_y * double(l.y), max_y)});
  return a;
}

std::vector<std::uint8_t> ausschneiden(std::span<const std::uint8_t> bild, std::size_t bild_breite, std::size_t k,
                                       std::size_t x, std::size_t y, std::size_t w, std::size_t h) {
  std::vector<std::uint8_t> aus(w * h * k);
  for (std::size_t r = 0; r < h; ++r) {
    // Byte offset of the row's first pixel: with 3 bytes per pixel, a width of 100, x = 10 and y +
    // r = 2 it is 3 × 210 = 630.
    const std::size_t start = k * ((y + r) * bild_breite + x);
    std::copy_n(bild.begin() + std::ptrdiff_t(start), w * k, aus.begin() + std::ptrdiff_t(r * w * k));
  }
  return aus;
}

std::vector<std::uint8_t> einsetzen(std::span<const std::uint8_t> maske, std::size_t mw, std::size_t mh,
                                    const Ausschnittplan& plan, std::size_t bild, std::size_t W, std::size_t H) {
  if (plan.ganz && mw == W && mh == H) return {maske.begin(), maske.end()};
  const std::size_t cw = plan.breite, ch = plan.hoehe;
  std::vector<std::uint8_t> klein;
  std::span<const std::uint8_t> quelle = maske;
  if (mw != cw || mh != ch) {
    klein.resize(cw * ch);
    // The source cells `a` up to but excluding `b` that target cell `i` covers. Shrinking 5 to 2
    // gives 0–2 and 2–5; enlarging 2 to 4 would give empty ranges, so at least one cell is taken.
    auto spanne = [](std::size_t m, std::size_t c, std::size_t i) {
      const std::size_t a = m * i / c;
      const std::size_t b = std::min(std::max(m * (i + 1) / c, a + 1), m);
      return std::pair{a, b};
    };
    for (std::size_t r = 0; r < ch; ++r) {
      const auto [ya, yb] = spanne(mh, ch, r);
      for (std::size_t q = 0; q < cw; ++q) {
        const auto [xa, xb] = spanne(mw, cw, q);
        std::uint64_t summe = 0, anzahl = 0;
        for (std::size_t y = ya; y < yb; ++y)
          for (std::size_t x = xa; x < xb; ++x, ++anzahl) summe += maske[y * mw + x];
        // Adding half the count before dividing rounds to the nearest value instead of down.
        klein[r * cw + q] = anzahl ? std::uint8_t((summe + anzahl / 2) / anzahl) : 0;
      }
    }
    // `quelle` only views `klein`, which is therefore declared outside this block and lives until
    // the copy below.
    quelle = klein;
  }
  const Lage lage = bild < plan.lagen.size() ? plan.lagen[bild] : Lage{};
  std::vector<std::uint8_t> aus(W * H, 0);
  // Columns past the right edge are dropped; the inner minimum makes the width 0 instead of
  // wrapping when the origin lies beyond W.
  const std::size_t breite = std::min(cw, W - std::min(lage.x, W));
  for (std::size_t r = 0; r < ch && lage.y + r < H; ++r)
    std::copy_n(quelle.begin() + std::ptrdiff_t(r * cw), breite, aus.begin() + std::ptrdiff_t((lage.y + r) * W + lage.x));
  return aus;
}

std::vector<std::vector<std::uint8_t>> Ausschnittleser::stueck(std::uint64_t a, std::uint64_t c) const {
  auto kind = rechengrund::roh_leser(ffmpeg, pfad, a, c, std::nullopt, fps);
  std::vector<std::vector<std::uint8_t>> aus;
  aus.reserve(c);
  std::vector<std::uint8_t> bild(breite * hoehe * 3);
  for (std::uint64_t k = 0; k < c; ++k) {
    try {
      if (!rechengrund::genau_lesen(kind.ausgabe().get(), bild)) throw Fehler(std::string(rechengrund::DATENENDE));
    } catch (const std::exception& e) {
      throw Fehler(fmt::format("Bilderspeicher lesen (Bild {}…{}): {}", a, a + c, e.what()));
    }
    if (plan) {
      // The plan is indexed by the frame's number in the store, not by its position in this chunk.
      const Lage l = a + k < plan->lagen.size() ? plan->lagen[a + k] : Lage{};
      aus.push_back(ausschneiden(bild, breite, 3, l.x, l.y, aus_breite, aus_hoehe));
    } else {
      aus.push_back(bild);
    }
  }
  // Closed before waiting, so a child still writing does not stay blocked on a full pipe.
  kind.ausgabe().schliessen();
  rechengrund::warten(kind, "Bilderspeicher lesen");
  return aus;
}

}  // namespace vesk::maske
