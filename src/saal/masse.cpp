/*
 * Derives the plate's even working size from the source size and the clip's zoom, then builds the
 * key and the file name from it. The key holds the mask key, size, model name and frame reach, so
 * a change in one of them leads to a different key.
 */
#include "saal/masse.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "auftrag/schluessel.hpp"
#include "auftrag/zeitachse.hpp"

namespace vesk::saal {

namespace {

std::uint32_t gerade(std::uint32_t x) { return x & ~1u; }

std::uint32_t gerade_ab(double x) {
  // The negated test also catches NaN; the cap below keeps the conversion in range.
  if (!(x > 0)) return 0;
  return gerade(std::uint32_t(std::min(std::trunc(x), 4294967295.0)));
}

std::uint32_t langes_mass(const auftrag::QuelleInfo& quelle, const auftrag::ClipAuftrag& auftrag) {
  const auto zoom = auftrag::arbeits_zoom(auftrag);
  if (!zoom) return 1920;
  // The largest zoom factor counts, held between 1 and 3, and the result never exceeds the
  // source's long side.
  double z = 1;
  for (const auto& p : *zoom)
    if (!std::isnan(p.faktor)) z = std::max(z, p.faktor);
  z = std::min(z, 3.0);
  const std::uint32_t l = std::max(quelle.breite, quelle.hoehe);
  return gerade(std::min<std::uint32_t>(std::uint32_t(std::round(1920 * z)), l));
}

}  // namespace

Masse klein_masse(const auftrag::QuelleInfo& quelle, const auftrag::ClipAuftrag& auftrag) {
  const std::uint32_t l = std::max(quelle.breite, quelle.hoehe);
  const double b = langes_mass(quelle, auftrag);
  const double s = std::min(b / double(std::max(l, 1u)), 1.0);
  const std::uint32_t w0 = gerade_ab(s * quelle.breite);
  const std::uint32_t h0 = gerade_ab(s * quelle.hoehe);
  // A 1920 × 1080 source without zoom gives k = round(3.56) = 4 and 480 × 270. The lower bound of
  // 1 prevents a division by zero for tiny widths.
  const std::uint32_t k = std::max<std::uint32_t>(1, std::uint32_t(std::round(double(w0) / 540.0)));
  Masse m{gerade(w0 / k), gerade(h0 / k)};
  if (m.breite <= 2) m.breite = 2;
  if (m.hoehe <= 2) m.hoehe = 2;
  return m;
}

std::string schluessel(const std::string& masken_schluessel, Masse masse) {
  return fmt::format("saal-v2|{}|{}x{}|{}|{}/{}", masken_schluessel, masse.breite, masse.hoehe, MODELL_NAME,
                     REICHWEITE, SCHRITT);
}

std::filesystem::path dateien(const std::filesystem::path& ordner, const std::string& stamm,
                              const std::string& schluessel) {
  return ordner / (stamm + ".saal-" + auftrag::text_hash(schluessel) + ".mkv");
}

}  // namespace vesk::saal
