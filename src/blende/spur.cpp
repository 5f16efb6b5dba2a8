/*
 * Computes a clip's focus track, or reuses the one on disk, and reports progress on the way.
 * blende_spur checks the request and gets the model files ready, then job compares the stored
 * profile with the request; on a match no frame is decoded. Otherwise spur_rechnen streams the
 * frames through both models in bilder_rechnen, which appends one plane per frame. The old profile
 * is removed before the track is rewritten and a new one is stored only after the run has
 * succeeded, so that an interrupted run leaves no profile to match.
 */
#include "blende/spur.hpp"

#include <fcntl.h>

#include <chrono>
#include <cmath>
#include <cstring>

#include "blende/bildstrom.hpp"
#include "blende/personenmaske.hpp"
#include "lib/datei.hpp"
#include "lib/kindprozess.hpp"
#include "lib/fehler.hpp"
#include "lib/json_datei.hpp"
#include "lib/laufzeit.hpp"
#include "lib/text.hpp"
#include "lib/vorrang.hpp"
#include "rechengrund/rohr.hpp"
#include "ablage/ablage.hpp"

namespace vesk::blende {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

using Uhr = std::chrono::steady_clock;

// Rounds up, so 2.5 s at 15 fps, which is 37.5, gives 38. The number only feeds the progress
// events; the count kept in the profile comes from the frames decoded.
std::uint32_t erwartete_bilder(double start, double end) {
  const double n = std::ceil((end - start) * SPUR_FPS);
  // Written as a negation so that NaN gives 0 as well; the cap after it keeps the cast within 32
  // bits.
  if (!(n > 0)) return 0;
  if (n >= 4294967295.0) return UINT32_MAX;
  return static_cast<std::uint32_t>(n);
}

// The plane size: the model's fixed input size, else the working size of the source.
Masse spur_masse(ModellSperre& modell, std::uint32_t breite, std::uint32_t hoehe) {
  // Held just long enough to read the size; bilder_rechnen takes the lock again for the run.
  auto halter = modell.sperren();
  if (halter.vergiftet()) throw Fehler("Modell gesperrt");
  if (halter->feste_masse) return *halter->feste_masse;
  return modell_masse(breite, hoehe);
}

// Serves the reuse path, which computes nothing: a poisoned model leaves the text empty there
// instead of failing the request.
std::string beschleuniger_von(ModellSperre& modell) {
  auto halter = modell.sperren();
  if (halter.vergiftet()) return {};
  return halter->beschleuniger;
}

// O_TRUNC empties an existing track as soon as it is opened, so its profile has to be gone by
// then.
Fd spur_datei_anlegen(const fs::path& pfad) {
  return datei::schreibend_oeffnen(pfad, O_CREAT | O_TRUNC, "Schärfe-Spur anlegen");
}

// The frame loop with both models held: one focus map per frame appended to the track.
void bilder_rechnen(const SpurRechnung& r, Bildstrom& leser, rechengrund::RohrSchreiber& spur, ModellSperre& tiefen,
                    personen::PersonenSperre& personen, const SpurMeldung& melden, SpurErgebnis& ergebnis) {
  // Depth model first, then persons. Code that holds both has to keep this order, or two runs
  // could wait for each other forever.
  auto modell = tiefen.sperren();
  if (modell.vergiftet()) throw Fehler("Modell gesperrt");
  auto netz = personen.sperren();
  if (netz.vergiftet()) throw Fehler("Personen-Modell gesperrt");
  ergebnis.beschleuniger = modell->beschleuniger;
  // One RGB frame at the plane size, refilled on each read. The mask is requested at the same
  // size, so map and mask line up pixel by pixel.
  std::vector<std::uint8_t> bild(std::size_t(r.breite) * r.hoehe * 3);
  // vorige and glaetter carry state from one frame to the next, so frames must pass in playing
  // order and both start fresh for each track.
  std::optional<std::vector<float>> vorige;
  Glaetter glaetter;
  std::vector<std::uint8_t> gruende;
  for (std::uint32_t i = 0;; ++i) {
    if (!leser.naechstes(bild)) break;
    auto karte = modell.rechnen([&](Modell& m) { return tiefe(m, bild, r.breite, r.hoehe); });
    const auto maske = netz.rechnen([&](personen::Personen& p) {
      return personen_maske(p, bild, r.breite, r.hoehe, r.quelle_breite, r.quelle_hoehe);
    });
    karte_glaetten(karte, vorige);
    const FokusSpanne s = fokus_mit_glaetter(karte, maske, r.breite, glaetter);
    const auto luma = luma_fuer_spanne(karte, maske, s.spanne.von, s.spanne.bis, karten_band(s.aus_personen, r.band));
    // One entry per frame, so a position in this list is a frame number when zweifel_verdichten
    // condenses it after the loop.
    gruende.push_back(s.grund);
    spur.schreiben(luma);
    ergebnis.bilder = i + 1;
    // Every third frame is five events per second of clip. r.gesamt is an estimate, so i + 1 may
    // end below or above it.
    if ((i + 1) % 3 == 0 && melden) melden("bilder", i + 1, r.gesamt);
    if (s.personen) ++ergebnis.personen_bilder;
  }
  ergebnis.zweifel = zweifel_verdichten(gruende);
}

}  // namespace

SpurErgebnis spur_rechnen(const SpurRechnung& r, ModellSperre& tiefe, personen::PersonenSperre& personen,
                          const SpurMeldung& melden) {
  Bildstrom leser({r.quelle_pfad, r.start, r.dauer, r.breite, r.hoehe, SPUR_FPS});
  rechengrund::RohrSchreiber spur(spur_datei_anlegen(r.spur_pfad), 8192);
  SpurErgebnis ergebnis;
  bilder_rechnen(r, leser, spur, tiefe, personen, melden, ergebnis);
  // The track is closed before the outcome is judged, so a result is returned only for a finished
  // file.
  spur.schliessen();
  const auto code = leser.beenden(false);
  // A non-zero exit counts as failure even when frames came through, because the track may then
  // stop short of the range.
  if (ergebnis.bilder == 0 || code != 0) throw Fehler("ffmpeg (Bilder): " + leser.fehler_text());
  return ergebnis;
}

std::optional<SpurSteckbrief> steckbrief_lesen(const fs::path& pfad) {
  const auto j = json_datei::datei_lesen(pfad);
  if (!j) return std::nullopt;
  try {
    return lesen::Leser<SpurSteckbrief>::lesen(*j);
  } catch (const lesen::Fehlbild&) {
    // A profile of an unexpected shape counts as none, which leads to a new computation instead of
    // a failed request.
    return std::nullopt;
  }
}

bool spur_wiederverwendbar(const SpurSteckbrief& s, const fs::path& spur_pfad, const SpurAuftrag& a, float band,
                           std::uint32_t w, std::uint32_t h) {
  std::error_code fehler;
  // The non-throwing form: a track that is missing or cannot be examined is simply not reusable.
  const std::uintmax_t groesse = fs::file_size(spur_pfad, fehler);
  if (fehler) return false;
  // Times and band are compared exactly, so the smallest change computes a new track. The last
  // test ties the profile to the file: 30 planes of 100 × 50 must be exactly 150000 bytes. Zero
  // planes are refused separately, since an empty file would pass that test.
  return s.quelle_pfad == a.quelle_pfad && s.ableitung == SPUR_ABLEITUNG && s.band == band && s.fps == SPUR_FPS &&
         s.breite == w && s.hoehe == h && s.end == a.end && s.start == a.start && s.bilder != 0 &&
         std::uintmax_t{s.bilder} * w * h == groesse;
}

namespace {

struct Pfade {
  fs::path spur;
  fs::path steckbrief;
  fs::path tiefe;     // depth model file
  fs::path personen;  // person model folder
};

Spur job(const App& app, const SpurAuftrag& a, float band, const Pfade& p) {
  const auto beginn = Uhr::now();
  auto& tiefe = modell_oeffnen(p.tiefe);
  auto& personen = personen::personen_oeffnen(p.personen);
  // The plane size is part of the comparison with the stored profile, so the models are opened
  // even when the track turns out to be reusable.
  const auto [w, h] = spur_masse(tiefe, a.breite, a.hoehe);
  const std::uint32_t n = erwartete_bilder(a.start, a.end);
  const auto melden = [&](std::string_view phase, std::uint32_t bild, std::uint32_t gesamt) {
    app.senden("blende-fortschritt", ojson(SpurFortschritt{a.mark_id, std::string(phase), bild, gesamt}));
  };
  const std::string pfad_text = text::pfad_text(p.spur);
  if (const auto alt = steckbrief_lesen(p.steckbrief); alt && spur_wiederverwendbar(*alt, p.spur, a, band, w, h)) {
    melden("cache", alt->bilder, alt->bilder);
    return {a.mark_id, pfad_text, w, h, SPUR_FPS, alt->bilder, beschleuniger_von(tiefe), 0.0, alt->personen_bilder,
            alt->zweifel};
  }
  std::error_code ignoriert;
  fs::remove(p.steckbrief, ignoriert);
  melden("bilder", 0, n);
  // The third value is a length, not the end time. Source size and plane size both go along,
  // because the person network's size follows from the source.
  const SpurRechnung rechnung{a.quelle_pfad, a.start, a.end - a.start, a.breite, a.hoehe, w, h, band, p.spur, n};
  SpurErgebnis e = spur_rechnen(rechnung, tiefe, personen, melden);
  // Ends the progress on the real frame count in place of the estimate n.
  melden("bilder", e.bilder, e.bilder);
  const SpurSteckbrief steckbrief{a.quelle_pfad, a.start, a.end, w, h, SPUR_FPS, band, e.bilder,
                                  std::string(SPUR_ABLEITUNG), e.personen_bilder, e.zweifel};
  try {
    json_datei::json_ablegen(p.steckbrief, ojson(steckbrief), "Steckbrief schreiben", "Steckbrief ablegen");
  } catch (const std::exception&) {
    // the next request computes the track again
  }
  const std::chrono::duration<double> dauer = Uhr::now() - beginn;
  return {a.mark_id, pfad_text, w, h, SPUR_FPS, e.bilder, std::move(e.beschleuniger), dauer.count(),
          e.personen_bilder, std::move(e.zweifel)};
}

}  // namespace

Spur blende_spur(const App& app, const SpurAuftrag& auftrag) {
  vorrang::faden_senken();  // a step of the render: below the window
  // The id becomes part of two file names, so it is checked before a path is built from it.
  ablage::nur_uuid(auftrag.mark_id);
  // Also refuses NaN in either time, since the comparison is false then; the two checks after it
  // can rely on real numbers.
  if (!(auftrag.end > auftrag.start)) throw Fehler("Ende muss hinter dem Anfang liegen");
  if (auftrag.start < 0) throw Fehler("Anfang darf nicht negativ sein");
  if (auftrag.end > SPUR_HOECHSTE_ZEIT) throw Fehler("Zeiten müssen innerhalb von 24 Stunden liegen");
  kindprozess::nur_regulaere_datei(auftrag.quelle_pfad, "Quelle lesen");
  Pfade pfade;
  pfade.spur = ablage::ablage_ordner(app, "clips") / (auftrag.mark_id + ".spur.y");
  // Replaces the last extension only: x.spur.y becomes x.spur.json.
  pfade.steckbrief = fs::path(pfade.spur).replace_extension("json");
  const float band = auftrag.band.value_or(STANDARD_BAND);
  // Sent before the model files are ensured, so the phase shows while that step is still running.
  app.senden("blende-fortschritt", ojson(SpurFortschritt{auftrag.mark_id, "modell", 0, 0}));
  pfade.tiefe = modell_sicherstellen(app, auftrag.breite, auftrag.hoehe);
  pfade.personen = personen::personen_sicherstellen(app);
  // The job borrows these locals by reference, so they have to live until it has finished.
  return laufzeit::blockierend([&] { return job(app, auftrag, band, pfade); });
}

void to_json(ojson& j, const Spur& s) {
  j = ojson{{"mark_id", s.mark_id},
            {"pfad", s.pfad},
            {"breite", s.breite},
            {"hoehe", s.hoehe},
            {"fps", s.fps},
            {"bilder", s.bilder},
            {"beschleuniger", s.beschleuniger},
            {"sekunden", s.sekunden},
            {"personen_bilder", s.personen_bilder},
            {"zweifel", s.zweifel}};
}

void to_json(ojson& j, const SpurFortschritt& f) {
  j = ojson{{"mark_id", f.mark_id}, {"phase", f.phase}, {"bild", f.bild}, {"gesamt", f.gesamt}};
}

// The keys have to stay in step with Leser<SpurSteckbrief> below, which reads this file back for
// the reuse check.
void to_json(ojson& j, const SpurSteckbrief& s) {
  j = ojson{{"quelle_pfad", s.quelle_pfad},
            {"start", s.start},
            {"end", s.end},
            {"breite", s.breite},
            {"hoehe", s.hoehe},
            {"fps", s.fps},
            {"band", json_datei::kurz(s.band)},
            {"bilder", s.bilder},
            {"ableitung", s.ableitung},
            {"personen_bilder", s.personen_bilder},
            {"zweifel", s.zweifel}};
}

}  // namespace vesk::blende

namespace vesk::lesen {

// Whether start and end make a usable range is decided in blende_spur, not here.
blende::SpurAuftrag Leser<blende::SpurAuftrag>::lesen(const json& j) {
  using A = blende::SpurAuftrag;
  return satz_lesen<A>(j, "SpurAuftrag",
                       {feld("mark_id", &A::mark_id), feld("quelle_pfad", &A::quelle_pfad), feld("start", &A::start),
                        feld("end", &A::end), feld("breite", &A::breite), feld("hoehe", &A::hoehe),
                        feld("band", &A::band, Art::FreiAberInReihe)});
}

blende::SpurSteckbrief Leser<blende::SpurSteckbrief>::lesen(const json& j) {
  using S = blende::SpurSteckbrief;
  return satz_lesen<S>(j, "SpurSteckbrief",
                       {feld("quelle_pfad", &S::quelle_pfad), feld("start", &S::start), feld("end", &S::end),
                        feld("breite", &S::breite), feld("hoehe", &S::hoehe), feld("fps", &S::fps),
                        feld("band", &S::band), feld("bilder", &S::bilder), feld("ableitung", &S::ableitung),
                        feld("personen_bilder", &S::personen_bilder),
                        feld("zweifel", &S::zweifel, Art::Frei)});
}

}  // namespace vesk::lesen
