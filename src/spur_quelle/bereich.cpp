// The range recompute: pieces with run-up, the hint's span carried over the range, the profile
// update, and the command.
#include "spur_quelle/bereich.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "blende/bildstrom.hpp"
#include "blende/modelldateien.hpp"
#include "lib/datei.hpp"
#include "lib/fd.hpp"
#include "lib/fehler.hpp"
#include "lib/laufzeit.hpp"
#include "quellen/ablage.hpp"
#include "spur_quelle/block.hpp"
#include "spur_quelle/job.hpp"

namespace vesk::spur_quelle {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

void to_json(ojson& j, const BereichFortschritt& f) {
  j = ojson::object();
  j["media_id"] = f.media_id;
  j["von_bild"] = f.von_bild;
  j["bis_bild"] = f.bis_bild;
  j["bild"] = f.bild;
  j["gesamt"] = f.gesamt;
  j["text"] = f.text;
}

// Flattens the run's counts and the duration into one object, so the receiver sees no nested run.
void to_json(ojson& j, const BereichErgebnis& e) {
  j = ojson::object();
  j["zweifel_vorher"] = e.lauf.zweifel_vorher;
  j["zweifel_nachher"] = e.lauf.zweifel_nachher;
  j["zweifel_bilder_vorher"] = e.lauf.zweifel_bilder_vorher;
  j["zweifel_bilder_nachher"] = e.lauf.zweifel_bilder_nachher;
  j["sekunden"] = e.sekunden;
  j["beschleuniger"] = e.lauf.beschleuniger;
}

std::pair<std::uint32_t, std::uint32_t> bereich_klemmen(std::uint32_t von, std::uint32_t bis, std::uint32_t n) {
  if (n == 0) throw Fehler("Die Spur hat keine Bilder");
  if (von > bis) throw Fehler("Das Ende des Bereichs liegt vor dem Anfang");
  if (von >= n) throw Fehler("Der Bereich liegt hinter dem Ende der Quelle");
  // The start is already known to lie below n, so the clamped range holds at least one frame. With
  // n = 100, the range 90 to 200 becomes 90 to 99.
  return {von, std::min(bis, n - 1)};
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> stuecke_planen(std::uint32_t von, std::uint32_t bis,
                                                                    std::optional<std::uint32_t> hinweis_bild) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stuecke;
  // Ends are inclusive, hence 74 rather than 75: 10 to 200 gives (10,84), (85,159), (160,200). The
  // 64-bit counter cannot wrap when bis lies near the 32-bit limit.
  for (std::uint64_t s = von; s <= bis; s += STUECK_BILDER)
    stuecke.emplace_back(static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(std::min<std::uint64_t>(s + 74, bis)));
  if (hinweis_bild) {
    auto it = std::find_if(stuecke.begin(), stuecke.end(),
                           [&](const auto& st) { return st.first <= *hinweis_bild && *hinweis_bild <= st.second; });
    // Moves the hint's piece to the front and keeps the others in order. With the hint at 100 the
    // example becomes (85,159), (10,84), (160,200), so the span is measured before another piece
    // needs it.
    if (it != stuecke.end()) std::rotate(stuecke.begin(), it, it + 1);
  }
  return stuecke;
}

// For s = 85 this is 15 * (55 / 15) = 45, a run-up of 40 frames. Starts below 45 give 0, so the
// run-up is shorter near the beginning of the source.
std::uint32_t anlauf(std::uint32_t s) { return 15 * ((s > 30 ? s - 30 : 0) / 15); }

std::uint64_t fortschritt_gesamt(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& stuecke) {
  std::uint64_t summe = 0;
  // Must match the reports of stueck_rechnen, one per frame read and one per frame written. Piece
  // (85,159) reads 45 to 159, which is 115 frames, and writes 75, so it counts 190.
  for (const auto& [s, e] : stuecke) summe += (std::uint64_t(e) - anlauf(s) + 1) + (std::uint64_t(e) - s + 1);
  return summe;
}

void hinweise_ablegen(std::vector<SpurHinweis>& hinweise, std::uint32_t von, std::uint32_t bis,
                      const std::optional<Hinweis>& hinweis) {
  // One shared frame is enough to drop a stored hint whole; it is not trimmed to the part outside
  // the range.
  std::erase_if(hinweise, [&](const SpurHinweis& h) { return h.bis_bild >= von && h.von_bild <= bis; });
  if (hinweis) hinweise.push_back({von, bis, hinweis->bild, hinweis->x, hinweis->y});
  std::stable_sort(hinweise.begin(), hinweise.end(), [](const SpurHinweis& a, const SpurHinweis& b) {
    return a.von_bild != b.von_bild ? a.von_bild < b.von_bild : a.bis_bild < b.bis_bild;
  });
}

// ---- one piece -----------------------------------------------------------------------------------

StueckErgebnis stueck_rechnen(const QuellSteckbrief& p, std::uint32_t s, std::uint32_t e,
                              const std::optional<Hinweis>& hinweis, const std::optional<blende::Spanne>& getragen,
                              blende::ModellSperre& tiefe, blende::PersonenSperre& personen, int spur, int klein,
                              const Melden& melden) {
  // Reading starts at r, but only frames from s on are kept and written.
  const std::uint32_t r = anlauf(s);
  const std::uint32_t n = e - r + 1;
  // Since r is a multiple of 15, the start is a whole second; r = 45 starts at 3.0. The duration
  // covers one frame more than the loop takes.
  blende::Bildstrom strom({p.quelle_pfad, r / 15.0, (n + 1) / 15.0, p.breite, p.hoehe, FPS});
  StueckErgebnis ergebnis;
  std::vector<std::pair<std::vector<float>, std::vector<float>>> behalten;
  // Collects state over the run-up and is later handed to folge, so the first written frame does
  // not start from an empty smoother.
  blende::Glaetter glaetter;
  {
    // The depth model is locked before the person network, the same order as in block_rechnen; two
    // threads taking them in opposite orders could block each other. Both are held until the
    // stream has ended, while the writing below happens without them.
    auto modell = tiefe.sperren();
    if (modell.vergiftet()) throw Fehler("Modell gesperrt");
    auto netz = personen.sperren();
    if (netz.vergiftet()) throw Fehler("Personen-Modell gesperrt");
    ergebnis.beschleuniger = modell->beschleuniger;
    std::vector<std::uint8_t> rgb(std::size_t(p.breite) * p.hoehe * 3);
    std::optional<std::vector<float>> vorige;
    std::uint32_t gelesen = 0;
    for (std::uint32_t f = r; gelesen < n; ++f) {
      if (!strom.naechstes(rgb)) break;
      ++gelesen;
      auto t = modell.rechnen([&](blende::Modell& m) { return blende::tiefe(m, rgb, p.breite, p.hoehe); });
      // Run-up frames pass through here too, and vorige outlives each iteration, so the first kept
      // frame is smoothed with the frames before it.
      blende::karte_glaetten(t, vorige);
      auto m = netz.rechnen([&](maske::Personen& x) {
        return blende::personen_maske(x, rgb, p.breite, p.hoehe, p.quelle_breite, p.quelle_hoehe);
      });
      // A run-up frame only advances the smoother; its result is dropped. Kept frames must not
      // pass through it here, because folge does that during writing and would otherwise count
      // them twice.
      if (f < s) {
        blende::fokus_mit_glaetter(t, m, p.breite, glaetter);
        melden(0, "Anlauf");
      } else {
        // Kept in memory because a hint in the middle of the piece must be measured before the
        // piece's first frame is written.
        behalten.emplace_back(std::move(t), std::move(m));
        melden(0, "vorwärts");
      }
    }
    const bool alle = gelesen == n;
    const auto code = strom.beenden(alle);
    // A short read with exit code 0 is taken as the end of the source, and the frames received so
    // far are still written. Any other code fails the piece before it has touched the planes.
    if (!alle && code != 0) throw Fehler(fmt::format("ffmpeg (Bereich): {}", strom.fehler_text()));
    // Reached when the source ends within the run-up, for instance.
    if (behalten.empty()) throw Fehler("ffmpeg lieferte keine Bilder für den Bereich");
    netz.loslassen();
  }
  const auto k = static_cast<std::uint32_t>(behalten.size());
  BildFolge folge;
  folge.breite = p.breite;
  folge.hoehe = p.hoehe;
  folge.glaetter = glaetter;
  // A span measured by an earlier piece holds for this whole piece, even though the hint's frame
  // lies elsewhere.
  if (hinweis && getragen) {
    // Tests against the k frames that arrived, not against e, since a short source may end before
    // the hint's frame. In that case no hint applies and the piece follows the ordinary smoothing.
    folge.hinweise.push_back({{s, e, hinweis->bild, hinweis->x, hinweis->y}, getragen});
  } else if (hinweis && s <= hinweis->bild && hinweis->bild <= s + k - 1) {
    // With s = 85 and the hint at 100 this is entry 15. The maps must be measured now, because the
    // write loop moves them out.
    const auto& [t, m] = behalten[hinweis->bild - s];
    ergebnis.hinweis_spanne = blende::hinweis_spanne(t, m, p.breite, p.hoehe, hinweis->x, hinweis->y);
    folge.hinweise.push_back({{s, e, hinweis->bild, hinweis->x, hinweis->y}, ergebnis.hinweis_spanne->spanne});
  }
  EbenenSchreiber voll(spur, 1u << 20, "Spur schreiben");
  EbenenSchreiber viertel(klein, 64 * 1024, "Kleine Spur schreiben");
  // Pieces can run out of order on the same descriptors, so each one seeks to its own first frame;
  // after that the frames follow one another without further seeks.
  voll.positionieren(std::uint64_t(s) * p.breite * p.hoehe);
  viertel.positionieren(std::uint64_t(s) * p.klein_breite * p.klein_hoehe);
  auto schreiben = [&](const std::vector<std::uint8_t>& karte) {
    voll.schreiben(karte);
    viertel.schreiben(klein_bild(karte, p.breite, p.hoehe));
  };
  for (std::uint32_t j = 0; j < k; ++j) {
    auto& [t, m] = behalten[j];
    for (const auto& karte : folge.bild(s + j, std::move(t), std::move(m))) schreiben(karte);
    melden(0, "schreiben");
  }
  for (const auto& karte : folge.aufgeschobene_normal()) schreiben(karte);
  // The writers buffer, so the rest must be in the file before the caller updates the profile; a
  // write error also surfaces here.
  voll.leeren();
  viertel.leeren();
  ergebnis.gruende = std::move(folge.gruende);
  return ergebnis;
}

// ---- the range -----------------------------------------------------------------------------------

namespace {

// Passes neither O_CREAT nor O_TRUNC, unlike the creation of a track: frames outside the range
// must keep their bytes.
Fd ebene_oeffnen(const fs::path& pfad, const char* schritt) { return datei::schreibend_oeffnen(pfad, 0, schritt); }

// Counts the doubts touching the range and their frames inside it. A doubt over 80 to 95 against
// the range 85 to 159 counts as one span with 11 frames. Spans that overlap each other count their
// shared frames more than once.
std::pair<std::uint64_t, std::uint32_t> zaehlen(const std::vector<blende::Zweifel>& zweifel, std::uint32_t von,
                                                std::uint32_t bis) {
  std::uint64_t bereiche = 0;
  std::uint64_t bilder = 0;
  for (const auto& z : zweifel) {
    const std::uint32_t lo = std::max(z.von_bild, von), hi = std::min(z.bis_bild, bis);
    if (lo > hi) continue;
    ++bereiche;
    bilder += std::uint64_t(hi) - lo + 1;
  }
  return {bereiche, static_cast<std::uint32_t>(std::min<std::uint64_t>(bilder, 0xFFFFFFFFu))};
}

void pruefen(const QuellSteckbrief& p, std::uint32_t von, std::uint32_t bis, const std::optional<Hinweis>& hinweis,
             std::pair<std::uint32_t, std::uint32_t> masse) {
  if (hinweis) {
    if (hinweis->bild < von || hinweis->bild > bis) throw Fehler("Das Hinweis-Bild muss im Bereich liegen");
    const auto gut = [](float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; };
    if (!gut(hinweis->x) || !gut(hinweis->y)) throw Fehler("Der Hinweis braucht Bildanteile zwischen 0 und 1");
  }
  // Each block the range touches must be done. At 150 frames per block, 140 to 310 touches blocks
  // 0, 1 and 2.
  for (std::uint64_t b = von / p.block_bilder; b <= bis / p.block_bilder; ++b)
    if (!p.fertig(b)) throw Fehler(fmt::format("Der Bereich liegt in einem noch nicht gerechneten Block ({})", b));
  // Frame offsets in the planes come from the profile's size, so maps of another size would land
  // in the wrong places.
  if (masse != std::pair{p.breite, p.hoehe}) throw Fehler("Das Tiefen-Modell passt nicht zum Maß der Spur");
}

}  // namespace

std::pair<QuellSteckbrief, BereichLauf> bereich_rechnen(const fs::path& ordner, const std::string& media_id,
                                                        std::uint32_t von_bild, std::uint32_t bis_bild,
                                                        const std::optional<Hinweis>& hinweis,
                                                        std::pair<std::uint32_t, std::uint32_t> modell_masse,
                                                        const StueckRechnen& stueck, const Melden& melden) {
  const Pfade pf = pfade(ordner, media_id);
  const auto p = steckbrief_lesen(pf.steckbrief);
  if (!p) throw Fehler("Schärfe-Spur der Quelle ist noch nicht angelegt");
  if (p->ableitung != ABLEITUNG) throw Fehler("Die Schärfe-Spur ist veraltet und wird neu gerechnet — danach nachrechnen");
  const auto [von, bis] = bereich_klemmen(von_bild, bis_bild, p->bilder);
  // All checks run before the planes are opened, so a refused request changes nothing.
  pruefen(*p, von, bis, hinweis, modell_masse);
  Fd spur = ebene_oeffnen(pf.spur, "Spur öffnen");
  Fd klein = ebene_oeffnen(pf.klein, "Kleine Spur öffnen");
  const auto stuecke = stuecke_planen(von, bis, hinweis ? std::optional(hinweis->bild) : std::nullopt);
  const std::uint64_t gesamt = bis - von + 1;
  // At least 1, as it is the divisor in the progress report below.
  const std::uint64_t schritte = std::max<std::uint64_t>(fortschritt_gesamt(stuecke), 1);
  std::uint64_t zaehler = 0;
  std::optional<std::pair<std::uint32_t, std::string>> zuletzt;
  const Melden zaehlend = [&](std::uint32_t, const std::string& text) {
    ++zaehler;
    // Scales steps to frames of the range, rounding down. The pieces of 10 to 200 make 472 steps
    // for 191 frames, so step 236 reports 95. The frame number passed in by the piece is ignored.
    const auto bild = static_cast<std::uint32_t>(std::min(gesamt, zaehler * gesamt / schritte));
    // Several steps can fall on the same frame; a report goes out only when the frame or the text
    // changes.
    if (zuletzt && zuletzt->first == bild && zuletzt->second == text) return;
    zuletzt = {bild, text};
    melden(bild, text);
  };
  std::optional<blende::Spanne> getragen;
  std::vector<std::pair<std::uint32_t, StueckErgebnis>> ergebnisse;
  for (const auto& [s, e] : stuecke) {
    auto r = stueck(*p, s, e, getragen, spur.get(), klein.get(), zaehlend);
    // The first measured span is kept for all later pieces, which relies on stuecke_planen having
    // put the hint's piece first.
    if (!getragen && r.hinweis_spanne) getragen = r.hinweis_spanne->spanne;
    ergebnisse.emplace_back(s, std::move(r));
  }
  // Back into frame order, since the hint's piece was computed first. The list is not empty,
  // because a clamped range yields at least one piece.
  std::sort(ergebnisse.begin(), ergebnisse.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  BereichLauf lauf;
  lauf.beschleuniger = ergebnisse.back().second.beschleuniger;
  // A hint whose frame was not delivered measured no span and had no effect, so it is not stored.
  const std::optional<Hinweis> ablegen = hinweis && getragen ? hinweis : std::nullopt;
  // Written only into the generation the pieces were computed for: a track re-created meanwhile
  // keeps its own profile.
  auto neu = steckbrief_fortschreiben(pf, *p, spur.get(), [&](QuellSteckbrief& q) {
    // Counted on the profile handed to the update rather than on the copy read at the start, and
    // before the loop below replaces the doubts.
    std::tie(lauf.zweifel_vorher, lauf.zweifel_bilder_vorher) = zaehlen(q.zweifel, von, bis);
    // Only the frames each piece wrote get new doubts; frames the source did not deliver keep theirs.
    for (const auto& [s, r] : ergebnisse) {
      if (r.gruende.empty()) continue;
      auto z = blende::zweifel_verdichten(r.gruende);
      for (auto& x : z) {
        // The spans count from the piece's first frame: 3 to 7 in the piece starting at 85 becomes
        // 88 to 92.
        x.von_bild += s;
        x.bis_bild += s;
      }
      q.zweifel = zweifel_ersetzen(q.zweifel, s, s + static_cast<std::uint32_t>(r.gruende.size()) - 1, z);
    }
    std::tie(lauf.zweifel_nachher, lauf.zweifel_bilder_nachher) = zaehlen(q.zweifel, von, bis);
    // Runs without a new hint as well: stored hints overlapping the range no longer describe the
    // recomputed frames and are removed.
    hinweise_ablegen(q.hinweise, von, bis, ablegen);
  });
  melden(static_cast<std::uint32_t>(gesamt), "fertig");
  return {std::move(neu), lauf};
}

// ---- the command ---------------------------------------------------------------------------------

BereichErgebnis spur_bereich_nachrechnen(const App& app, const std::string& media_id, std::uint32_t von_bild,
                                         std::uint32_t bis_bild, const std::optional<Hinweis>& hinweis) {
  // Comes before the id is used to build a path.
  quellen::nur_uuid(media_id);
  if (von_bild > bis_bild) throw Fehler("Das Ende des Bereichs liegt vor dem Anfang");
  const fs::path ordner = quellen::ablage_ordner(app, "quellen");
  // A first look only for the source size that picks the model file; 0×0 stands in when there is
  // no profile yet.
  const auto vorab = steckbrief_lesen(pfade(ordner, media_id).steckbrief);
  const std::uint32_t qb = vorab ? vorab->quelle_breite : 0, qh = vorab ? vorab->quelle_hoehe : 0;
  const fs::path modell_pfad = blende::modell_sicherstellen(app, qb, qh);
  const fs::path personen_pfad = blende::personen_sicherstellen(app);
  // The measured time leaves out providing the model files but includes the waits below.
  const auto beginn = std::chrono::steady_clock::now();
  // Read again, because the profile may have changed while the model files were being provided.
  const auto p = steckbrief_lesen(pfade(ordner, media_id).steckbrief);
  if (!p) throw Fehler("Schärfe-Spur der Quelle ist noch nicht angelegt");
  const auto [von, bis] = bereich_klemmen(von_bild, bis_bild, p->bilder);
  const Melden melden = [&, von = von, bis = bis](std::uint32_t bild, const std::string& text) {
    try {
      app.senden("spur-bereich-fortschritt", ojson(BereichFortschritt{media_id, von, bis, bild, bis - von + 1, text}));
    } catch (...) {
      // A lost progress event is not the recompute's failure.
    }
  };
  // Both waits happen on the command's own thread; only the computation goes to the pool.
  const auto wache = NachrechnenWache::anmelden(melden);
  // Taken after the registration and released before it, as locals are destroyed in reverse order.
  // Both last until the computation has returned.
  std::lock_guard sperre(NACHRECHNEN_SPERRE);
  return laufzeit::blockierend([&] {
    auto& tiefe = blende::modell_oeffnen(modell_pfad);
    auto& personen = blende::personen_oeffnen(personen_pfad);
    std::pair<std::uint32_t, std::uint32_t> masse;
    {
      auto halter = tiefe.sperren();
      if (halter.vergiftet()) throw Fehler("Modell gesperrt");
      // A model with a fixed input size decides by itself; otherwise the size follows from the
      // source. The lock is held only for this read, since stueck_rechnen takes it again for each
      // piece.
      masse = halter->feste_masse.value_or(blende::modell_masse(p->quelle_breite, p->quelle_hoehe));
    }
    // Binds the hint and both models, so bereich_rechnen can run with another piece computation
    // that needs neither.
    const StueckRechnen stueck = [&](const QuellSteckbrief& q, std::uint32_t s, std::uint32_t e,
                                     const std::optional<blende::Spanne>& getragen, int spur, int klein,
                                     const Melden& m) {
      return stueck_rechnen(q, s, e, hinweis, getragen, tiefe, personen, spur, klein, m);
    };
    // Gets the unclamped range, because it reads the profile itself and clamps against that.
    auto [neu, lauf] = bereich_rechnen(ordner, media_id, von_bild, bis_bild, hinweis, masse, stueck, melden);
    // The new profile is already stored by now, so a failed event must not turn the result into an
    // error.
    try {
      app.senden("spur-quelle-fortschritt", ojson(neu.stand(laeuft_fuer(media_id))));
    } catch (...) {
    }
    const std::chrono::duration<double> dauer = std::chrono::steady_clock::now() - beginn;
    return BereichErgebnis{lauf, dauer.count()};
  });
}

}  // namespace vesk::spur_quelle

namespace vesk::lesen {

spur_quelle::Hinweis Leser<spur_quelle::Hinweis>::lesen(const json& j) {
  using H = spur_quelle::Hinweis;
  // The values are checked later in pruefen, where the range is known.
  return satz_lesen<H>(j, "Hinweis", {feld("bild", &H::bild), feld("x", &H::x), feld("y", &H::y)});
}

}  // namespace vesk::lesen
