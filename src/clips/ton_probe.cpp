/*
 * Renders the sound of a clip job into a file named after the mark id and the job's sound key, so
 * a later job with the same key is answered from disk. ton_probe_erzeugen checks the job, looks
 * for the file, takes the lock for that name, looks again and only then runs ffmpeg into a partial
 * file, which gets the final name at the end. Older previews of the mark go once the wanted file
 * is in place. Parallel requests meet in the probe_sperren table and in the clips folder.
 */
#include "clips/ton_probe.hpp"

#include <chrono>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "clips/args.hpp"
#include "clips/erzeugen.hpp"
#include "clips/ffmpeg_lauf.hpp"
#include "clips/graphdatei.hpp"
#include "clips/quelle_info.hpp"
#include "clips/reste.hpp"
#include "auftrag/schluessel.hpp"
#include "clips/sperren.hpp"
#include "clips/tonketten.hpp"
#include "clips/vorpruefung.hpp"
#include "auftrag/zeitachse.hpp"
#include "lib/fehler.hpp"
#include "lib/kindprozess.hpp"
#include "lib/laufzeit.hpp"
#include "lib/protokoll.hpp"
#include "lib/teildatei.hpp"
#include "lib/text.hpp"
#include "ablage/ablage.hpp"

namespace vesk::clips {

namespace fs = std::filesystem;

// nlohmann finds this by argument-dependent lookup, so it must stay in the namespace of TonProbe.
// ordered_json keeps the keys in the order set here.
void to_json(nlohmann::ordered_json& j, const TonProbe& p) {
  j = nlohmann::ordered_json::object();
  j["pfad"] = p.pfad;
  j["schluessel"] = p.schluessel;
  j["dauer"] = p.dauer;
}

namespace {

bool endet_mit(const std::string& s, std::string_view ende) {
  // The size test comes first because the subtraction would wrap around on a name shorter than the
  // ending.
  return s.size() >= ende.size() && s.compare(s.size() - ende.size(), ende.size(), ende) == 0;
}

// Visits the folder's entries by name; listing errors end the walk silently.
template <class F>
void eintraege(const fs::path& ordner, F&& f) {
  std::error_code egal;
  for (fs::directory_iterator it(ordner, egal), ende; !egal && it != ende; it.increment(egal))
    f(it->path(), text::pfad_text(it->path().filename()));
}

bool vorhanden(const fs::path& p) {
  std::error_code egal;
  // An empty file counts as absent and is rendered again. file_size returns the largest value on
  // failure, which passes the test for > 0, so the error code has to be tested last.
  return fs::is_regular_file(p, egal) && fs::file_size(p, egal) > 0 && !egal;
}

}  // namespace

void alte_proben_aufraeumen(const fs::path& ordner, const std::string& mark_id, const std::string& behalten) {
  // The dot closes the id: "a1" matches "a1.ton-…" but not "a12.ton-…".
  const std::string praefix = mark_id + ".ton-";
  int geloescht = 0;
  eintraege(ordner, [&](const fs::path& pfad, const std::string& name) {
    // Partial files ("….teil-….mp4") may belong to a preview still running; the sweep of left-overs
    // takes those whose render is gone.
    if (name.rfind(praefix, 0) != 0 || name == behalten || ist_render_rest(name)) return;
    if (!endet_mit(name, ".mp4") && !endet_mit(name, ".m4a") && !endet_mit(name, ".m4a.teil")) return;
    std::error_code fehler;
    if (fs::remove(pfad, fehler)) ++geloescht;
  });
  if (geloescht > 0) melden("[ton-probe]", fmt::format("{} überholte Probe(n) von {} gelöscht", geloescht, mark_id));
}

void ueberholtes_einmal_loeschen(const fs::path& ordner) {
  // The first call decides the folder; later calls return without looking at theirs. Calls
  // arriving during the sweep wait for it, and an exception would leave the flag unset, so the
  // next call sweeps again.
  static std::once_flag ERLEDIGT;
  std::call_once(ERLEDIGT, [&] {
    int geloescht = 0;
    eintraege(ordner, [&](const fs::path& pfad, const std::string& name) {
      const bool vorschau = name.find(".vorschau-") != std::string::npos &&
                            (endet_mit(name, ".mp4") || endet_mit(name, ".mp4.teil"));
      // ".mp4.teil": the partial preview of earlier versions, written under one fixed name.
      const bool alt_ton = name.find(".ton-") != std::string::npos &&
                           (endet_mit(name, ".m4a") || endet_mit(name, ".m4a.teil") || endet_mit(name, ".mp4.teil"));
      std::error_code fehler;
      if ((vorschau || alt_ton) && fs::remove(pfad, fehler)) ++geloescht;
    });
    if (geloescht > 0)
      melden("[clips]", fmt::format("{} überholte Datei(en) gelöscht (Vorschau hören, .m4a-Proben)", geloescht));
  });
}

TonProbe ton_probe_erzeugen(const App& app, auftrag::ClipAuftrag auftrag) {
  // Picture settings go before the checks, so a preview neither needs the focus track's file nor
  // fails on its values.
  auftrag.blende.reset();
  auftrag.zoom.reset();
  auftrag_pruefen(auftrag, false);
  dateien_pruefen(app, auftrag);
  const double laenge = dauer(auftrag::plenvik(auftrag));
  const std::string schluessel = auftrag::ton_schluessel(auftrag);
  const fs::path ordner = ablage::ablage_ordner(app, "clips");
  ueberholtes_einmal_loeschen(ordner);
  reste_entfernen(ordner);
  const std::string name = fmt::format("{}.ton-{}.mp4", auftrag.mark_id, schluessel);
  const fs::path ziel = ordner / name;
  const TonProbe ergebnis{text::pfad_text(ziel), schluessel, laenge};
  if (vorhanden(ziel)) {
    alte_proben_aufraeumen(ordner, auftrag.mark_id, name);
    return ergebnis;
  }

  // The ticket must be declared before the lock: destruction runs in reverse, so the mutex is
  // unlocked before the ticket that keeps it alive is dropped.
  auto ticket = ProbeSperre::anmelden(probe_sperren(), name);
  std::lock_guard lock(ticket.mutex());
  if (vorhanden(ziel)) {  // another request rendered it meanwhile
    alte_proben_aufraeumen(ordner, auftrag.mark_id, name);
    return ergebnis;
  }

  const auftrag::QuelleInfo quelle = quelle_info(app, auftrag.quelle_pfad);
  // Music alone is enough. Original sound and segments also need a source with an audio track, and
  // at least one segment must survive o_ton_teile.
  const bool hoerbar = auftrag.musik_pfad || (auftrag.original_ton && quelle.ton) ||
                       (quelle.ton && !o_ton_teile(auftrag.o_ton, laenge).empty());
  if (!hoerbar) throw Fehler("Kein Ton zum Vorrechnen: weder Musik noch Original-Ton");

  // A name of this run's own, held while ffmpeg writes it: a sweep of another render leaves it.
  const auto teil_datei = [&] {
    try {
      return std::make_unique<TeilDatei>(ziel, ".mp4");
    } catch (const Fehler& e) {
      throw Fehler(std::string("Ton-Probe anlegen: ") + e.what());
    }
  }();
  FfmpegLauf lauf{args_bauen(fuer_ffmpeg(auftrag), kindprozess::datei_adresse(text::pfad_text(teil_datei->pfad())), "",
                             quelle, NurTon{}),
                  auftrag.mark_id, "ton-probe-fortschritt", laenge, 0.0, 1.0, std::chrono::seconds(20), {}};
  const auto anfang = std::chrono::steady_clock::now();
  const GraphDatei graph(lauf.argumente, ziel);
  laufzeit::blockierend([&] { ffmpeg_laufen_im_bereich(app, lauf); });
  // An exception from the run skips this line, so a broken render never takes the final name,
  // where vorhanden would accept it as finished.
  teil_datei->ablegen(ziel, "Ton-Probe ablegen");
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - anfang);
  melden("[ton-probe]", fmt::format("{}: {:.1f} s Ton in {} ms", name, laenge, ms.count()));
  alte_proben_aufraeumen(ordner, auftrag.mark_id, name);
  try {
    app.senden("ton-probe-fortschritt", ClipFortschritt::neu(auftrag.mark_id, 1.0));
  } catch (...) {
    // The page may be gone; the preview is done.
  }
  return ergebnis;
}

}  // namespace vesk::clips
