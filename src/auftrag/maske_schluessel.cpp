/*
 * Works out the size at which a clip's masks are computed, turns everything that shapes them into
 * a key text, and names the mask files after that key's hash. `schluessel` takes its sizes from
 * `arbeits_masse`, and `dateien` hashes its result. A changed job therefore leads to new file
 * names instead of overwriting, and `aufraeumen` removes the files left under old ones.
 */
#include "auftrag/maske_schluessel.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "auftrag/schluessel.hpp"
#include "auftrag/zeitachse.hpp"
#include "lib/text.hpp"
#include "lib/zahlen.hpp"

namespace vesk::auftrag {

namespace fs = std::filesystem;

namespace {

// Rounds down to an even number: 607.5 gives 606. The negated test also turns NaN into 0, and the
// cap, the largest even 32-bit value, keeps the conversion defined.
std::uint32_t gerade(double x) {
  if (!(x > 0)) return 0;
  return std::uint32_t(std::min(std::trunc(x), 4294967294.0)) & ~1u;
}

}  // namespace

// Example without zoom, 3840 × 2160: `lang` 1920, s = 0.5, so 1920 × 1080; then k = 0.5625 gives
// 1080 × 607.5, cut to 1080 × 606. A source of size 0 ends at 2 × 2.
ArbeitsMasse arbeits_masse(const auftrag::ClipAuftrag& auftrag, const auftrag::QuelleInfo& quelle) {
  ArbeitsMasse a;
  const std::uint32_t l = std::max(quelle.breite, quelle.hoehe);
  if (const auto zoom = auftrag::arbeits_zoom(auftrag)) {
    double f = 1;
    for (const auto& p : *zoom) f = std::max(f, p.faktor);
    // Zooming in needs more pixels: factor 1.5 gives 2880, and factors above 3 count as 3. The
    // source's own long edge is the limit.
    a.lang = std::min<std::uint32_t>(l, std::uint32_t(std::round(std::min(f, 3.0) * 1920))) & ~1u;
  }
  // Capped at 1, so a small source is not enlarged; the inner maximum avoids a division by zero.
  const double s = std::min(double(a.lang) / double(std::max(l, 1u)), 1.0);
  const std::uint32_t w0 = gerade(s * quelle.breite);
  const std::uint32_t h0 = gerade(s * quelle.hoehe);
  const double k = std::min(1080.0 / double(std::max(w0, 1u)), 1.0);
  a.breite = std::max(gerade(k * w0), 2u);
  a.hoehe = std::max(gerade(k * h0), 2u);
  return a;
}

double raster(const auftrag::QuelleInfo& quelle) { return quelle.fps > 0 ? quelle.fps : 30.0; }

// The text is the cache identity: any change to its wording or order makes existing masks
// unfindable. Only the `genau` key holds the two run parameters, so changing them leaves `schnell`
// masks valid.
std::string schluessel(const auftrag::ClipAuftrag& auftrag, const auftrag::QuelleInfo& quelle, MaskeStufe stufe) {
  const ArbeitsMasse a = arbeits_masse(auftrag, quelle);
  const std::string modell =
      stufe == MaskeStufe::schnell
          ? std::string("birefnet.mlmodelc")
          : fmt::format("{}+cutie-base-mega@{}/{}", "birefnet.mlmodelc", CUTIE_PARAMETER, CUTIE_STUETZE_ALLE);
  return fmt::format("maske-v2|{}|{}|{}|{}|{}|{}x{}|{}", stufe_name(stufe), modell, auftrag.quelle_pfad,
                     auftrag::plenvik_schluessel(auftrag), a.lang, a.breite, a.hoehe, fest(raster(quelle), 4));
}

Dateien dateien(const fs::path& ordner, const std::string& stamm, const std::string& schluessel) {
  const std::string h = auftrag::text_hash(schluessel);
  // The values follow the member order of `Dateien`; swapping two paths would still compile.
  return {ordner / (stamm + ".maske-" + h + ".mkv"), ordner / (stamm + ".maske-roh-" + h + ".mkv"),
          ordner / (stamm + ".maske-fein-" + h + ".mkv"), ordner / (stamm + ".maske-" + h + ".zweifel.json"),
          schluessel};
}

// Kept files are compared by name alone, without their folder. An unreadable folder ends the loop
// at once.
void aufraeumen(const fs::path& ordner, const std::string& stamm, const std::vector<fs::path>& behalten) {
  std::vector<std::string> namen;
  for (const auto& p : behalten) namen.push_back(text::pfad_text(p.filename()));
  // The dot after the stem keeps clips apart: "m1.maske-" does not match "m10.maske-…".
  const std::string praefixe[] = {stamm + ".maske-", stamm + ".saal-", stamm + ".kante"};
  std::error_code fehler;
  for (fs::directory_iterator it(ordner, fehler), ende; !fehler && it != ende; it.increment(fehler)) {
    const std::string name = text::pfad_text(it->path().filename());
    const bool unser = std::any_of(std::begin(praefixe), std::end(praefixe),
                                   [&](const std::string& p) { return name.rfind(p, 0) == 0; });
    if (!unser || std::find(namen.begin(), namen.end(), name) != namen.end()) continue;
    // A separate error code, so that one failed removal does not end the walk through the folder.
    std::error_code egal;
    fs::remove(it->path(), egal);
  }
}

}  // namespace vesk::auftrag
