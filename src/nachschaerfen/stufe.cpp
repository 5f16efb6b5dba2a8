/*
 * Plans and computes the sharpened copies of a clip's parts. `sicherstellen` works out strength,
 * working size and windows for each part and hashes them into the file name, so a file that
 * already exists under that name can be reused. Only if files remain to be made does it fetch the
 * model, take the network's lock once and compute them one after another. Planning and computing
 * use the same frame count, which keeps windows, files and progress in step.
 */
#include "nachschaerfen/stufe.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "auftrag/schluessel.hpp"
#include "auftrag/zeitachse.hpp"
#include "lib/fehler.hpp"
#include "lib/laufzeit.hpp"
#include "lib/protokoll.hpp"
#include "lib/text.hpp"
#include "lib/zahlen.hpp"
#include "rechengrund/modellordner.hpp"
#include "rahmen/rahmen.hpp"
#include "rechengrund/modelldatei.hpp"

namespace vesk::nachschaerfen {

namespace fs = std::filesystem;

namespace {

constexpr const char* ZIP = "restormer-defocus.mlmodelc.zip";

double rate_oder_30(double fps) { return fps > 0 ? fps : 30.0; }

// The small margin lets a tempo that rounding left just under 1 count as normal speed.
bool verlangsamt(const auftrag::FolgeTeil& teil) { return teil.tempo < 0.999999999; }

std::uint32_t gerade(double x) {
  const auto n = static_cast<std::uint32_t>(std::floor(x));
  return n - n % 2;
}

// Source time of the reader's first frame: its seek point plus its trim.
double erstes_bild_s(double von, double fps) {
  // Same seek point as in `schreib_args`, so windows and sound refer to the same start. The trim
  // restores what rounding down took away: `von` 1 at 30 fps seeks to 0.9833 and yields 0.98333…;
  // at 24 fps rounding goes up to 0.9792 and the trim is 0.
  const double halb = fps > 0 ? 0.5 / fps : 0.0;
  const double ss = std::round(std::max(von - halb, 0.0) * 10000.0) / 10000.0;
  return ss + std::max(von - halb - ss, 0.0);
}

}  // namespace

std::optional<double> staerke(const auftrag::FolgeTeil& teil) {
  // Zero, negative, NaN and infinite values mean no sharpening, while a small positive one is
  // raised: 0.2 gives 1.
  if (!teil.schaerfe || !std::isfinite(*teil.schaerfe) || !(*teil.schaerfe > 0)) return std::nullopt;
  return std::clamp(*teil.schaerfe, 1.0, 2.0);
}

std::uint32_t bilder_der_datei(const auftrag::FolgeTeil& teil, double fps) {
  const double n = std::round(fps * (teil.bis - teil.von));
  // NaN is replaced before the clamp, which would pass it on to an undefined integer conversion.
  // The upper bound leaves room for the 3 extra frames in 32 bits. 2.5 s at 30 fps gives 75
  // frames, slowed 78.
  const auto bilder = static_cast<std::uint32_t>(std::clamp(std::isnan(n) ? 1.0 : n, 1.0, 4294967291.0));
  return verlangsamt(teil) ? bilder + 3 : bilder;
}

std::pair<std::uint32_t, std::uint32_t> arbeitsmass(const auftrag::QuelleInfo& quelle, std::uint32_t grenze) {
  // The inner 1 prevents a division by zero for a source of size 0×0. Example: 1080×1920 under
  // 1080 gives k = 0.5625, so 607.5×1080 becomes 606×1080.
  const double k = std::min(double(grenze) / double(std::max({quelle.breite, quelle.hoehe, std::uint32_t(1)})), 1.0);
  return {gerade(k * quelle.breite), gerade(k * quelle.hoehe)};
}

std::string schluessel(const std::string& quelle_pfad, const auftrag::FolgeTeil& teil, std::uint32_t breite,
                       std::uint32_t hoehe, std::uint32_t grenze, const zwischenbilder::Farbe& farbe,
                       const std::vector<Kasten>& kaesten, double staerke, double fps) {
  // Tempo enters only as slowed or not, so 0.5 and 0.8 over the same range share a file. Values
  // that print alike share one too: strengths 1.2001 and 1.2004 are both 1.200.
  return fmt::format("ns-v1|{}|{}|{}|{}-{}|{}|{}|{}x{}|{}|{}|{}/{}|{:016x}", MODELL_ORDNER, KACHEL, quelle_pfad,
                     fest(teil.von, 4), fest(teil.bis, 4), verlangsamt(teil) ? "zl" : "1", fest(staerke, 3), breite,
                     hoehe, grenze, fest(rate_oder_30(fps), 4), farbe.matrix, farbe.bereich, kaesten_hash(kaesten));
}

fs::path datei(const fs::path& ordner, const std::string& stamm, const std::string& schluessel) {
  return ordner / fmt::format("{}.ns-{}.mkv", stamm, auftrag::text_hash(schluessel));
}

fs::path modell_sicherstellen(const App& app) {
  return rechengrund::ordner_sicherstellen(app, MODELL_ORDNER, ZIP, rechengrund::MODELL_MARKE,
                                           rechengrund::mindestgroesse(MODELL_ZIP_GROESSE), "Nachschärfen-Modell");
}

std::string rest_text(double sekunden) {
  // Seconds are rounded up to tens, minutes to the nearest: 41 gives 50 s, 89 gives 90 s, 90 gives
  // 2 min.
  if (sekunden >= 90) return fmt::format("noch etwa {} min", kurz(std::round(sekunden / 60)));
  return fmt::format("noch etwa {} s", kurz(std::ceil(sekunden / 10) * 10));
}

auftrag::TeilDateien sicherstellen(const auftrag::StufenKontext& k) {
  const std::vector<auftrag::FolgeTeil> teile = k.auftrag.folge.value_or(std::vector<auftrag::FolgeTeil>{});
  // One entry per part, in the same order; an entry left empty means the part is used unsharpened.
  auftrag::TeilDateien ergebnis(teile.size());
  std::vector<auftrag::Stueck> bereiche;
  for (const auto& t : teile)
    if (staerke(t)) bereiche.push_back({t.von, t.bis});
  // Comes before the check of `media_id`, so a clip without sharpening needs none.
  if (bereiche.empty()) return ergebnis;
  if (!k.auftrag.media_id) throw Fehler("Quelle ohne Kennung");

  const std::string& quelle_pfad = k.auftrag.quelle_pfad;
  const rahmen::RahmenDatei rahmen = rahmen::rahmen_bereitstellen(k.app, *k.auftrag.media_id, quelle_pfad,
                                                                  k.quelle.breite, k.quelle.hoehe, bereiche);
  const zwischenbilder::Farbe farbe = zwischenbilder::farbe_job(quelle_pfad);
  const auto laeufe = auftrag::bild_laeufe(teile, k.auftrag.blende);
  const double fps = rate_oder_30(k.quelle.fps);

  std::vector<Teilauftrag> auftraege;
  for (std::size_t i = 0; i < teile.size(); ++i) {
    const auto s = staerke(teile[i]);
    if (!s) continue;
    // Runs are half-open index ranges. The zoom of the whole run sets the bound, so its parts come
    // out in one size.
    const auto lauf = std::find_if(laeufe.begin(), laeufe.end(), [&](const auftrag::Lauf& l) { return l.von <= i && i < l.bis; });
    if (lauf == laeufe.end()) throw Fehler("Teil ohne Lauf");
    const std::uint32_t grenze = auftrag::bildmass(k.quelle, auftrag::lauf_zoom(&teile[lauf->von], lauf->bis - lauf->von));
    const auto [breite, hoehe] = arbeitsmass(k.quelle, grenze);
    const std::uint32_t n = bilder_der_datei(teile[i], fps);
    auto fenster = kaesten(rahmen.rahmen, n, breite, hoehe, double(rahmen.fps), erstes_bild_s(teile[i].von, k.quelle.fps), fps);
    if (!fenster) {
      melden("[nachschaerfen]", fmt::format("{:.2f}–{:.2f} s: keine Person gefunden — der Teil bleibt, wie er ist",
                                            teile[i].von, teile[i].bis));
      continue;
    }
    // Must be built before the windows are moved into the job below.
    const std::string key = schluessel(quelle_pfad, teile[i], breite, hoehe, grenze, farbe, *fenster, *s, k.quelle.fps);
    const fs::path ziel = datei(k.ordner, k.auftrag.mark_id, key);
    std::error_code egal;
    // Two parts with the same key lead to the same path; it is computed once and both entries
    // point to it.
    const bool geplant = std::any_of(auftraege.begin(), auftraege.end(), [&](const Teilauftrag& a) { return a.ziel == ziel; });
    // A failed existence check counts as missing, so the file is computed again.
    if (!fs::exists(ziel, egal) && !geplant)
      auftraege.push_back({teile[i], grenze, breite, hoehe, std::move(*fenster), *s, ziel});
    ergebnis[i] = text::pfad_text(ziel);
  }
  if (auftraege.empty()) return ergebnis;

  const fs::path modell = modell_sicherstellen(k.app);
  Fortschritt f{&k.app, k.auftrag.mark_id, 0, 0, std::chrono::steady_clock::now(), k.von, k.bis};
  for (const auto& a : auftraege) f.gesamt += bilder_der_datei(a.teil, fps);
  laufzeit::blockierend([&] {
    NetzSperre& sperre = netz(modell);
    auto halter = sperre.sperren();
    if (halter.vergiftet()) throw Fehler("Nachschärfen-Modell gesperrt");
    for (const auto& a : auftraege) {
      // Finished files are put in place inside this call, so after an error in a later part the
      // next attempt finds them.
      rechnen(halter, a, quelle_pfad, k.quelle.fps, farbe, k.quelle.ton, f);
      f.fertig += bilder_der_datei(a.teil, fps);
    }
  });
  return ergebnis;
}

}  // namespace vesk::nachschaerfen
