/*
 * Turns a clip's slowed parts into intermediate files. `sicherstellen` plans the paths and the
 * jobs, fetches the model if there is a job, computes the jobs one after another under a single
 * hold of the network, and then deletes the clip's files that the plan doesn't name. Cleaning up
 * comes last, so an exception on the way leaves the earlier files in place.
 */
#include "zwischenbilder/zeitlupe.hpp"

#include <fmt/format.h>

#include "lib/fehler.hpp"
#include "lib/laufzeit.hpp"
#include "lib/text.hpp"
#include "ablage/ablage.hpp"
#include "rechengrund/modelldatei.hpp"

namespace vesk::zwischenbilder {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t MODELL_MINDESTENS = 20'000'000;

// The computation of a clip's jobs, holding the network for all of them.
void job_laufen(const std::vector<ZeitlupenJob>& jobs, const std::string& quelle_pfad, const Farbe& farbe,
                const fs::path& modell, double fps, Fortschritt fortschritt) {
  auto& netz = rife(modell);
  auto halter = netz.sperren();
  if (halter.vergiftet()) throw Fehler("Zeitlupen-Modell gesperrt");
  for (const auto& job : jobs) {
    halter.rechnen([&](Rife& r) { return rechnen(r, job, quelle_pfad, farbe, fps, fortschritt); });
    // Uses the same count as the total in `sicherstellen`, so the last job ends exactly at
    // `gesamt`. With jobs of 100 and 60 frames, the second starts from 100 of 160.
    fortschritt.fertig += teil_bilder(job.teil, fps);
  }
}

}  // namespace

fs::path modell_sicherstellen(const App& app) {
  const fs::path ziel = ablage::ablage_ordner(app, "modelle") / MODELL_DATEI;
  rechengrund::datei_sicherstellen(app, ziel, {rechengrund::modell_adresse(MODELL_DATEI)}, "modell-fortschritt",
                            rechengrund::mindestgroesse(MODELL_MINDESTENS));
  return ziel;
}

void aufraeumen(const fs::path& ordner, const std::string& mark_id, const auftrag::TeilDateien& behalten) {
  std::vector<std::string> namen;
  for (const auto& d : behalten)
    if (d) namen.push_back(text::pfad_text(fs::path(*d).filename()));
  // The ".zl-" directly after the id keeps clip "7" from matching files of clip "71".
  const std::string anfang = mark_id + ".zl-";
  std::error_code fehler;
  for (fs::directory_iterator it(ordner, fehler), ende; !fehler && it != ende; it.increment(fehler)) {
    const std::string name = text::pfad_text(it->path().filename());
    if (name.rfind(anfang, 0) != 0 || !name.ends_with(".mkv")) continue;
    if (std::find(namen.begin(), namen.end(), name) != namen.end()) continue;
    // Kept apart from `fehler`, which the loop condition tests: a file that can't be deleted
    // doesn't stop the others from being handled.
    std::error_code egal;
    fs::remove(it->path(), egal);
  }
}

auftrag::TeilDateien sicherstellen(const auftrag::StufenKontext& k) {
  const auftrag::ClipAuftrag& auftrag = k.auftrag;
  const Farbe farbe = farbe_job(auftrag.quelle_pfad);
  Plan plan = planen(auftrag, k.quelle, k.ordner, farbe);
  // Without jobs the model is neither fetched nor opened.
  if (!plan.jobs.empty()) {
    const fs::path modell = modell_sicherstellen(k.app);
    Fortschritt f{&k.app, auftrag.mark_id, 0, 0, k.von, k.bis};
    for (const auto& job : plan.jobs) f.gesamt += teil_bilder(job.teil, k.quelle.fps);
    laufzeit::blockierend([&] { job_laufen(plan.jobs, auftrag.quelle_pfad, farbe, modell, k.quelle.fps, f); });
  }
  aufraeumen(k.ordner, auftrag.mark_id, plan.pfade);
  // A member of a local object isn't moved implicitly on return; without `std::move` the paths
  // would be copied.
  return std::move(plan.pfade);
}

}  // namespace vesk::zwischenbilder
