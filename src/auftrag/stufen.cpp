/*
 * Runs the preparation stages a job needs before its encode and feeds their results back into the
 * working copy. stufen_wunsch() reads the needs from the job, stufen_plan() divides the progress
 * bar, and stufen_laufen() calls the stages in a fixed order. Each stage receives the working copy
 * by reference, so the paths entered after one stage are visible to the next. Failures in
 * sharpening, slow motion and close-ups end the run, while a mask failure is recorded and the run
 * goes on.
 */
#include "auftrag/stufen.hpp"

#include <malloc.h>

#include <algorithm>
#include <cmath>

#include "lib/fehler.hpp"
#include "lib/laufzeit.hpp"
#include "lib/protokoll.hpp"
#include "lib/text.hpp"

namespace vesk::auftrag {

namespace {

// An empty sequence counts as none, as in plenvik(). The pointer refers into the job and lasts as
// long as its list does.
const std::vector<FolgeTeil>* teile_von(const ClipAuftrag& a) {
  return a.folge && !a.folge->empty() ? &*a.folge : nullptr;
}

// Puts the stage name in front of the message, as in "Zeitlupe: …", and turns any std::exception
// into `Fehler`.
template <class F>
auto umhuellt(const char* stufe, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::exception& e) {
    throw Fehler(std::string(stufe) + ": " + e.what());
  }
}

// Matches files to parts by index. An absent entry is written as well and clears an earlier path;
// parts beyond the shorter list stay untouched.
void eintragen(std::vector<FolgeTeil>& teile, const TeilDateien& dateien, std::optional<std::string> FolgeTeil::*feld) {
  for (std::size_t i = 0; i < std::min(teile.size(), dateien.size()); ++i) teile[i].*feld = dateien[i];
}

// Deletes "<prefix>…<.mkv>" files of the folder that are none of the stage's current files.
void veraltete_loeschen(const std::filesystem::path& ordner, const std::string& praefix, const TeilDateien& aktuell) {
  std::vector<std::string> behalten;
  for (const auto& d : aktuell)
    if (d) behalten.push_back(text::pfad_text(std::filesystem::path(*d).filename()));
  // Clearing up is best effort: an unreadable folder ends the loop, and a file that cannot be
  // removed stays, without failing the render.
  std::error_code egal;
  for (std::filesystem::directory_iterator it(ordner, egal), ende; !egal && it != ende; it.increment(egal)) {
    const std::string name = text::pfad_text(it->path().filename());
    // The length test must come before the suffix comparison, or `name.size() - 4` would wrap for
    // short names.
    if (name.rfind(praefix, 0) != 0 || name.size() < 4 || name.compare(name.size() - 4, 4, ".mkv") != 0) continue;
    if (std::find(behalten.begin(), behalten.end(), name) != behalten.end()) continue;
    std::error_code nicht_schlimm;
    std::filesystem::remove(it->path(), nicht_schlimm);
  }
}

}  // namespace

StufenWunsch stufen_wunsch(const ClipAuftrag& a) {
  StufenWunsch w;
  if (const auto* teile = teile_von(a)) {
    for (const auto& t : *teile) {
      w.zeitlupe |= t.tempo < 0.999999999;
      w.schaerfen |= t.schaerfe && std::isfinite(*t.schaerfe) && *t.schaerfe > 0;
      // A close-up part without a zoom point above 1 asks for no close-up stage.
      w.nah |= t.nah && std::any_of(t.zoom.begin(), t.zoom.end(), [](const ZoomPunkt& p) { return p.faktor > 1.000001; });
    }
    w.masken_folge = a.blende.has_value();
  } else {
    w.maske_clip = a.blende.has_value();
  }
  return w;
}

StufenPlan stufen_plan(const StufenWunsch& w, bool mit_blende) {
  const double z = w.zeitlupe ? (mit_blende ? 0.55 : 0.85) : 0.0;
  const double v = w.zeitlupe ? 0.85 : 0.8;
  StufenPlan p;
  p.h = w.schaerfen ? (w.zeitlupe ? 0.35 : (mit_blende ? 0.6 : 0.8)) : 0.0;
  // Maps a fraction of the bar left after sharpening onto the whole bar.
  const auto y = [&](double x) { return p.h + x * (1 - p.h); };
  p.c = y(z);
  p.n = w.nah ? p.c + 0.6 * (1 - p.c) : p.c;
  // Plan positions behind the slow-motion share move behind the close-ups.
  p.masken_bis = v > z ? p.n + (1 - p.n) * (y(v) - p.c) / std::max(1 - p.c, 1e-9) : y(v);
  return p;
}

StufenErgebnis stufen_laufen(const Stufen& stufen, const App& app, ClipAuftrag& arbeit, const QuelleInfo& quelle,
                             const std::filesystem::path& ordner) {
  const StufenWunsch w = stufen_wunsch(arbeit);
  const StufenPlan p = stufen_plan(w, arbeit.blende.has_value());
  const std::string mark = arbeit.mark_id;
  StufenErgebnis ergebnis;
  // Stands when no masks are wanted and also when their stage fails, because the mask branches
  // overwrite it after success.
  ergebnis.kodieren_ab = p.n;

  if (w.schaerfen) {
    auto dateien = umhuellt("Nachschärfen", [&] { return stufen.schaerfen({app, arbeit, quelle, ordner, 0.0, p.h}); });
    // `folge` is certain to be set here: the three part stages are wanted just for a non-empty
    // sequence.
    eintragen(*arbeit.folge, dateien, &FolgeTeil::geschaerft_pfad);
    // Slow motion and close-ups clear their own stale part files; sharpening leaves it to here.
    veraltete_loeschen(ordner, mark + ".ns-", dateien);
  }
  if (w.zeitlupe) {
    auto dateien = umhuellt("Zeitlupe", [&] { return stufen.zeitlupe({app, arbeit, quelle, ordner, p.h, p.c}); });
    eintragen(*arbeit.folge, dateien, &FolgeTeil::zeitlupe_pfad);
  }
  if (w.nah) {
    auto dateien = umhuellt("Ultranah", [&] { return stufen.nah({app, arbeit, quelle, ordner, p.c, p.n}); });
    eintragen(*arbeit.folge, dateien, &FolgeTeil::nah_pfad);
    // Copied after the close-up paths are entered, so the track stage sees them.
    const ClipAuftrag kopie = arbeit;
    const auto ziel = ordner / (mark + ".nah-spur.y");
    auto spur = umhuellt("Ultranah", [&] { return laufzeit::blockierend([&] { return stufen.nah_spur(kopie, ziel); }); });
    // Without a written copy the job keeps its former track path.
    if (spur && arbeit.blende) arbeit.blende->spur_pfad = *spur;
  }
  if (w.masken_folge || w.maske_clip) {
    try {
      if (w.masken_folge) {
        auto m = stufen.masken_laeufe({app, arbeit, quelle, ordner, p.n, p.masken_bis});
        std::vector<std::string> masken, saele;
        for (const auto& l : m.laeufe) {
          masken.push_back(l.maske);
          if (l.saal) saele.push_back(*l.saal);
        }
        // Plates carry no run number, so the list is kept only when it is complete. With plates
        // for runs 0 and 2 of three, the second plate would otherwise sit at index 1 and be taken
        // for run 1.
        if (saele.size() != masken.size()) saele.clear();
        arbeit.blende->masken = std::move(masken);
        arbeit.blende->saele = std::move(saele);
        ergebnis.zweifel = std::move(m.zweifel);
        ergebnis.kodieren_ab = p.masken_bis;
      } else {
        // The range can start at 0 because a job without a sequence runs none of the part stages.
        auto m = stufen.maske_clip({app, arbeit, quelle, ordner, 0.0, 0.8});
        arbeit.blende->maske_pfad = m.maske.maske;
        arbeit.blende->saal_pfad = m.maske.saal;
        ergebnis.zweifel = std::move(m.zweifel);
        ergebnis.kodieren_ab = 0.8;
      }
    } catch (const std::exception& e) {
      melden("[clip]", std::string("Maske nicht gerechnet, Blende nur mit der Spur: ") + e.what());
      ergebnis.maske_fehler = e.what();
    }
  }
  // What the stages freed (network weights, their runtime's buffers, frames) goes back to the
  // system before the encode, instead of staying with the allocator for the rest of the render.
  malloc_trim(0);
  return ergebnis;
}

}  // namespace vesk::auftrag
