// The start of a background job with the real models, and the four commands.
#include <chrono>
#include <system_error>

#include "blende/modelldateien.hpp"
#include "lib/fehler.hpp"
#include "lib/laufzeit.hpp"
#include "ablage/ablage.hpp"
#include "clips/dauer.hpp"
#include "spur_quelle/job.hpp"

namespace vesk::spur_quelle {

namespace fs = std::filesystem;

namespace {

double sekunden() {
  using namespace std::chrono;
  // Steady time does not jump when the system clock is set. Its zero point is arbitrary, so just
  // differences between two readings mean anything.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Opens both models on the job's thread and reads the depth model's input size.
WerkOeffnen echtes_werk(fs::path modell, fs::path personen, std::uint32_t breite, std::uint32_t hoehe) {
  // Captured by value, because the job calls this on its own thread, possibly long after
  // `starten_intern` has returned.
  return [modell, personen, breite, hoehe] {
    auto& tiefe = blende::modell_oeffnen(modell);
    auto& netz = personen::personen_oeffnen(personen);
    blende::Masse masse;
    {
      auto halter = tiefe.sperren();
      if (halter.vergiftet()) throw Fehler("Modell gesperrt");
      // A size fixed in the model wins over one derived from the source. It is copied out so that
      // the lock ends with this scope and is not held while blocks compute.
      masse = halter->feste_masse.value_or(blende::modell_masse(breite, hoehe));
    }
    Rechenwerk werk;
    werk.breite = masse.first;
    werk.hoehe = masse.second;
    // The closure keeps references, so both opened models must outlive the `Rechenwerk`.
    werk.block = [&tiefe, &netz](const QuellSteckbrief& p, std::uint32_t b, int spur, int klein,
                                 const BildGemeldet& gerechnet) {
      return block_rechnen(p, b, tiefe, netz, spur, klein, gerechnet);
    };
    werk.uhr = sekunden;
    return werk;
  };
}

}  // namespace

void quelle_lokal_pruefen(const std::string& quelle_pfad) {
  std::error_code fehler;
  // With the error code a failed lookup returns false instead of throwing, so a missing path and a
  // directory end in the same message.
  if (!fs::is_regular_file(quelle_pfad, fehler)) throw Fehler("Quelle liegt nicht lokal");
}

SpurQuelleStand starten_intern(const App& app, const std::string& media_id, const std::string& quelle_pfad,
                               std::uint32_t breite, std::uint32_t hoehe, double ab_sekunde) {
  const fs::path ordner = ablage::ablage_ordner(app, "quellen");
  // Asked before the models are ensured, so a repeated start for the running source just moves its
  // next search: 47 s gives block 4.
  if (auto s = laufende(); s && s->laeuft_fuer(media_id)) {
    s->vorrang_setzen(vorrang_block(ab_sekunde));
    return stand_lesen(ordner, media_id);
  }
  const fs::path modell = blende::modell_sicherstellen(app, breite, hoehe);
  const fs::path personen = personen::personen_sicherstellen(app);
  // This size serves the immediate answer and the first preparation. The job prepares again with
  // the size the opened model reports.
  const auto [w, h] = blende::eingangs_masse_fuer_datei(modell, breite, hoehe);
  // A source without duration throws here, before `job_starten` stops the previous job.
  const std::uint32_t bilder = laufzeit::blockierend([&] { return spur_bilder(clips::quelle_dauer(quelle_pfad)); });
  const StartAuftrag auftrag{ordner, media_id, quelle_pfad, breite, hoehe, w, h, bilder};
  return job_starten(app, auftrag, vorrang_block(ab_sekunde), echtes_werk(modell, personen, breite, hoehe));
}

SpurQuelleStand spur_quelle_starten(const App& app, const std::string& media_id, const std::string& quelle_pfad,
                                    std::uint32_t breite, std::uint32_t hoehe, double ab_sekunde) {
  ablage::nur_uuid(media_id);
  if (breite == 0 || hoehe == 0) throw Fehler("Maße der Quelle fehlen");
  quelle_lokal_pruefen(quelle_pfad);
  return starten_intern(app, media_id, quelle_pfad, breite, hoehe, ab_sekunde);
}

SpurQuelleStand spur_quelle_stand(const App& app, const std::string& media_id) {
  // The id becomes part of a file name in `pfade`, so it is checked before any path is built.
  ablage::nur_uuid(media_id);
  return stand_lesen(ablage::ablage_ordner(app, "quellen"), media_id);
}

}  // namespace vesk::spur_quelle
