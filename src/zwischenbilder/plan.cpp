/*
 * Decides which parts of a clip need a slow-motion file, at what size and under what name, and
 * computes the frame plan for filling one. planen takes the size limit from the run a part belongs
 * to, hashes the cache key into the file name and queues a job if that file is not there yet.
 * bildplan takes its length from teil_bilder, so plan and frame count agree.
 */
#include "zwischenbilder/plan.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "auftrag/schluessel.hpp"
#include "auftrag/zeitachse.hpp"
#include "lib/fehler.hpp"
#include "lib/text.hpp"
#include "lib/zahlen.hpp"

namespace vesk::zwischenbilder {

namespace fs = std::filesystem;

double arbeits_rate(double fps) { return fps > 0 ? fps : 30.0; }

std::uint32_t teil_bilder(double von, double bis, double tempo, double fps) {
  // A 2 second part at tempo 0.5 and 25 fps gives 25 · 2 / 0.5 = 100 frames.
  const double n = std::round(arbeits_rate(fps) * (bis - von) / tempo);
  if (!(n >= 1)) return 1;  // also NaN
  // Converting a larger double would be undefined, so huge and infinite counts are capped first.
  if (n >= double(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(n);
}

std::uint32_t teil_bilder(const auftrag::FolgeTeil& teil, double fps) { return teil_bilder(teil.von, teil.bis, teil.tempo, fps); }

Eintrag eintrag(double tempo, std::uint32_t i) {
  const double p = tempo * double(i);
  // The small addition catches products just below a whole number: 2.9999999999 becomes frame 3,
  // not frame 2 with a tau near 1. The slightly negative d this leaves turns into tau 0 below. At
  // tempo 0.4, output frame 3 lies at 1.2, so k is 1 and tau about 0.2.
  const double k = std::floor(p + 1e-9);
  const double d = p - k;
  Eintrag e;
  e.k = static_cast<std::uint32_t>(std::max(k, 0.0));
  e.tau = d < 1e-6 ? 0.0f : static_cast<float>(d);
  return e;
}

std::vector<Eintrag> bildplan(const auftrag::FolgeTeil& teil, double fps) {
  const std::uint32_t n = teil_bilder(teil, fps);
  std::vector<Eintrag> plan;
  plan.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) plan.push_back(eintrag(teil.tempo, i));
  return plan;
}

// 1080 becomes 1152, while 1280 is already a multiple and stays.
std::uint32_t auf_128(std::uint32_t seite) { return (seite + 127u) / 128u * 128u; }

fs::path teil_name(const fs::path& ziel) {
  fs::path p = ziel;
  // The name still ends in .mkv because schreib_args gives no output format and ffmpeg takes it
  // from the extension.
  p.replace_extension("teil.mkv");
  return p;
}

std::string schluessel(const auftrag::ClipAuftrag& auftrag, const auftrag::FolgeTeil& teil, std::uint32_t kante,
                       std::uint32_t breite, std::uint32_t hoehe, double fps, const Farbe& farbe) {
  const std::string anhang =
      teil.geschaerft_pfad ? "|" + text::pfad_text(fs::path(*teil.geschaerft_pfad).filename()) : std::string();
  // A setting leads to a new file only if it is part of this text, and changing the layout renames
  // every file. The working rate is used, so an fps of 0 and one of 30 share a key.
  return fmt::format("zl-v1|{}|{}|{}-{}|{}|{}x{}|{}|{}|{}/{}{}", MODELL_DATEI, auftrag.quelle_pfad, fest(teil.von, 4),
                     fest(teil.bis, 4), kurz(teil.tempo), breite, hoehe, kante, fest(arbeits_rate(fps), 4),
                     farbe.matrix, farbe.bereich, anhang);
}

Plan planen(const auftrag::ClipAuftrag& auftrag, const auftrag::QuelleInfo& quelle, const fs::path& ordner,
            const Farbe& farbe) {
  const std::vector<auftrag::FolgeTeil> teile = auftrag.folge.value_or(std::vector<auftrag::FolgeTeil>{});
  const auto laeufe = auftrag::bild_laeufe(teile, auftrag.blende);
  const double m1 = std::max<double>(std::max(quelle.breite, quelle.hoehe), 1.0);
  Plan plan;
  plan.pfade.assign(teile.size(), std::nullopt);
  for (std::size_t b = 0; b < teile.size(); ++b) {
    const auto& teil = teile[b];
    // Parts at normal speed or faster, and those with a NaN tempo, keep an empty path.
    if (!(teil.tempo < 0.999999999)) continue;
    const auto lauf = std::find_if(laeufe.begin(), laeufe.end(), [b](const auftrag::Lauf& l) { return l.von <= b && b < l.bis; });
    if (lauf == laeufe.end()) throw Fehler("Teil ohne Lauf");
    // The limit follows from the zoom of the whole run, so parts of one run share it.
    const std::uint32_t kante = auftrag::bildmass(quelle, auftrag::lauf_zoom(teile.data() + lauf->von, lauf->bis - lauf->von));
    const double s = std::min(double(kante) / m1, 1.0);
    // s is at most 1, so nothing is enlarged, and clearing the lowest bit makes the side even:
    // 1000x750 with kante 500 gives 500x374.
    const auto breite = static_cast<std::uint32_t>(std::floor(s * quelle.breite)) & ~1u;
    const auto hoehe = static_cast<std::uint32_t>(std::floor(s * quelle.hoehe)) & ~1u;
    const std::string key = schluessel(auftrag, teil, kante, breite, hoehe, quelle.fps, farbe);
    const fs::path ziel = ordner / fmt::format("{}.zl-{}.mkv", auftrag.mark_id, auftrag::text_hash(key));
    std::error_code egal;
    // A failed lookup reads as missing, so the part is queued.
    const bool da = fs::exists(ziel, egal);
    // Parts with equal range and settings share a target; one job serves them all, and each still
    // gets the path.
    const bool doppelt = std::any_of(plan.jobs.begin(), plan.jobs.end(), [&](const ZeitlupenJob& j) { return j.ziel == ziel; });
    if (!da && !doppelt) plan.jobs.push_back({teil, kante, breite, hoehe, ziel});
    plan.pfade[b] = text::pfad_text(ziel);
  }
  return plan;
}

}  // namespace vesk::zwischenbilder
