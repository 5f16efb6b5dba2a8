// The pure parts: frame counts, blocks of ranges, profile bounds, the box of a mask, rounding.
#include <algorithm>
#include <cmath>
#include <limits>

#include "rahmen/rahmen.hpp"

namespace vesk::rahmen {

namespace {

// A float as a whole count, cut towards 0: NaN and below 0 give 0, beyond the range the largest.
std::uint64_t saettigend(double x) {
  if (!(x > 0)) return 0;
  // As a double this constant is 2^64, so every value that passes fits the cast below, which would
  // otherwise be undefined.
  if (x >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(x);
}

}  // namespace

std::uint32_t bilder_fuer(double dauer_s) {
  // A started frame counts as a whole one: a duration worth 1.5 frames gives 2.
  const std::uint64_t n = saettigend(std::ceil(dauer_s * FPS));
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

std::uint32_t block_zahl(std::uint32_t bilder) {
  // Division rounding up, in 64 bits because the sum could wrap near the largest frame count. One
  // frame gives one block, BLOCK_BILDER + 1 frames give two.
  return static_cast<std::uint32_t>((std::uint64_t(bilder) + BLOCK_BILDER - 1) / BLOCK_BILDER);
}

std::vector<std::uint32_t> bloecke_fuer(const std::vector<auftrag::Stueck>& bereiche, std::uint32_t bilder) {
  const std::uint64_t n = block_zahl(bilder);
  const std::uint64_t letzter_block = n == 0 ? 0 : n - 1;
  std::vector<std::uint32_t> bloecke;
  for (const auto& b : bereiche) {
    // The negated comparison drops empty and reversed ranges; infinite or NaN ends are skipped as
    // well.
    if (!std::isfinite(b.von) || !std::isfinite(b.bis) || !(b.bis > b.von)) continue;
    const std::uint64_t erster = std::min(letzter_block, saettigend(std::floor(std::max(b.von, 0.0) * FPS)) / BLOCK_BILDER);
    const std::uint64_t oben = saettigend(std::ceil(b.bis * FPS));
    // `oben` is the first frame after the range, hence the minus 1: a range ending exactly at
    // frame BLOCK_BILDER stays in block 0 and does not pull in block 1.
    const std::uint64_t letzter = std::min(letzter_block, (oben == 0 ? 0 : oben - 1) / BLOCK_BILDER);
    for (std::uint64_t k = erster; k <= letzter; ++k) bloecke.push_back(static_cast<std::uint32_t>(k));
  }
  // Overlapping ranges name a block twice, and unique removes only neighbours, so the sort must
  // come first.
  std::sort(bloecke.begin(), bloecke.end());
  bloecke.erase(std::unique(bloecke.begin(), bloecke.end()), bloecke.end());
  return bloecke;
}

// Finds the first and last index of what matters in a row or column count, ignoring specks.
// Non-zero entries are grouped into runs, light runs are dropped, and the result spans from the
// first kept run to the last, including whatever lies between them.
std::optional<std::pair<std::size_t, std::size_t>> profil_grenzen(std::span<const std::uint32_t> profil) {
  if (profil.empty()) return std::nullopt;
  std::uint64_t summe = 0;
  for (auto v : profil) summe += v;
  if (summe == 0) return std::nullopt;
  // The largest index distance that still joins two entries. For 100 entries it is 3, so 10 and 13
  // belong to one run while 10 and 14 start two.
  const auto luecke = std::max<std::size_t>(
      1, static_cast<std::size_t>(std::round(static_cast<float>(profil.size()) * 0.03f)));
  struct Lauf {
    std::size_t anfang, ende;
    std::uint64_t gewicht;
  };
  std::vector<Lauf> laeufe;
  for (std::size_t i = 0; i < profil.size(); ++i) {
    if (profil[i] == 0) continue;
    if (!laeufe.empty() && i - laeufe.back().ende <= luecke) {
      laeufe.back().ende = i;
      laeufe.back().gewicht += profil[i];
    } else {
      laeufe.push_back({i, i, profil[i]});
    }
  }
  // A run needs about 3% of the total weight: with a total of 250 the threshold is 7, so a run of
  // 6 is dropped.
  const auto schwelle = std::max<std::uint64_t>(
      1, static_cast<std::uint64_t>(std::floor(static_cast<float>(summe) * 0.03f)));
  std::optional<std::pair<std::size_t, std::size_t>> grenzen;
  for (const auto& l : laeufe) {
    if (l.gewicht < schwelle) continue;
    if (!grenzen) grenzen = std::pair{l.anfang, l.ende};
    grenzen->first = std::min(grenzen->first, l.anfang);
    grenzen->second = std::max(grenzen->second, l.ende);
  }
  if (grenzen) return grenzen;
  // No run reached the threshold, so the heaviest one stands in; among equals the later wins.
  // `laeufe` has an entry here because the sum is above 0.
  const Lauf* schwerster = &laeufe.front();
  for (const auto& l : laeufe)
    if (l.gewicht >= schwerster->gewicht) schwerster = &l;
  return std::pair{schwerster->anfang, schwerster->ende};
}

std::optional<Kasten> rahmen_aus_maske(std::span<const float> maske, std::uint32_t breite, std::uint32_t hoehe) {
  // Dividing the size avoids a product of width and height that could overflow. A longer mask is
  // accepted and its tail ignored.
  if (breite == 0 || hoehe == 0 || maske.size() / breite < hoehe) return std::nullopt;
  std::vector<std::uint32_t> spalten(breite, 0), zeilen(hoehe, 0);
  for (std::uint32_t y = 0; y < hoehe; ++y) {
    const float* zeile = maske.data() + std::size_t(y) * breite;
    std::uint32_t n = 0;
    for (std::uint32_t x = 0; x < breite; ++x) {
      if (zeile[x] >= 0.5f) {  // NaN compares false
        ++spalten[x];
        ++n;
      }
    }
    zeilen[y] = n;
  }
  const auto x = profil_grenzen(spalten);
  if (!x) return std::nullopt;
  const auto y = profil_grenzen(zeilen);
  if (!y) return std::nullopt;
  const float b = static_cast<float>(breite), h = static_cast<float>(hoehe);
  // Edges are fractions of the mask size, and the plus 1 puts the far edge behind the last pixel:
  // columns 10 to 19 of 100 give 0.1 and 0.2.
  return Kasten{static_cast<float>(x->first) / b, static_cast<float>(y->first) / h,
                static_cast<float>(x->second + 1) / b, static_cast<float>(y->second + 1) / h};
}

Kasten runden(const Kasten& k) {
  Kasten r{};
  // Keeps four decimals: 0.33333 becomes 3333.3, then 3333, then 0.3333.
  for (std::size_t i = 0; i < 4; ++i) r[i] = std::round(k[i] * 10000.0f) / 10000.0f;
  return r;
}

}  // namespace vesk::rahmen
