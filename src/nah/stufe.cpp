/*
 * Plans and renders the close-up files of a clip and returns one optional path per part. A first
 * pass names each file by a hash of its inputs and skips those already on disk or already planned.
 * Frame totals are then summed for the progress, and the model file is ensured if some part needs
 * the network. A second pass renders the planned parts one after another, and only after all have
 * succeeded are the clip's outdated close-up files removed.
 */
#include "nah/stufe.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "clips/args.hpp"
#include "auftrag/schluessel.hpp"
#include "auftrag/zeitachse.hpp"
#include "lib/fehler.hpp"
#include "lib/laufzeit.hpp"
#include "lib/text.hpp"
#include "lib/zahlen.hpp"
#include "nachschaerfen/schreiben.hpp"
#include "ablage/ablage.hpp"
#include "rechengrund/modelldatei.hpp"
#include "zwischenbilder/plan.hpp"

namespace vesk::nah {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t MODELL_MINDEST = 4'500'000;

// Writes the low byte first whatever the machine's byte order, so the hash is the same everywhere:
// 4 becomes 04 followed by seven zero bytes.
void le64(std::string& bytes, std::uint64_t wert) {
  for (int i = 0; i < 8; ++i) bytes.push_back(char((wert >> (8 * i)) & 0xff));
}

// Rounds to ten-thousandths, so 1.25 becomes 12500. NaN becomes 0 and values beyond the range are
// clamped, because converting them to an integer would be undefined.
std::int64_t zehntausendstel(double v) {
  const double r = std::round(v * 10000.0);
  if (std::isnan(r)) return 0;
  if (r >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return std::int64_t(r);
}

// Only the file name enters the key, so the folder does not matter; a missing path gives an empty
// field.
std::string name_von(const std::optional<std::string>& pfad) {
  return pfad ? text::pfad_text(fs::path(*pfad).filename()) : std::string();
}

// One part still to render.
struct Geplant {
  std::size_t index = 0;
  // The part as `teil_kopie` leaves it; key, frame count and writer arguments are derived from it.
  auftrag::FolgeTeil kopie;
  auftrag::ClipAuftrag teil;  // the part's own job
  std::uint32_t breite = 0, hoehe = 0;
  std::size_t bilder = 1;
  bool netz = false;
  fs::path ziel;
};

// Way 1 is the one without the network, so a single frame that blends in another way is enough to
// need it.
bool braucht_netz(const std::vector<Wege>& wege) {
  return std::any_of(wege.begin(), wege.end(), [](const Wege& w) {
    return std::any_of(w.begin(), w.end(), [](const WegAnteil& a) { return a.weg != 1; });
  });
}

fs::path modell_sicherstellen(const App& app) {
  const fs::path pfad = ablage::ablage_ordner(app, "modelle") / MODELL_DATEI;
  rechengrund::datei_sicherstellen(app, pfad, {rechengrund::modell_adresse(MODELL_DATEI)}, "modell-fortschritt",
                            rechengrund::mindestgroesse(MODELL_MINDEST));
  return pfad;
}

// One part on the blocking pool, with the network under its lock when it needs it.
void rechnen_mit_netz(const std::optional<fs::path>& modell, const Geplant& g, const NahJob& job,
                      const Fortschritt& f) {
  laufzeit::blockierend([&] {
    // A part that needs no network does not touch the lock and so does not wait for another
    // holder.
    if (!modell || !g.netz) return rechnen(nullptr, job, f);
    auto& n = netz(*modell);
    // Held for the whole part, not per frame, so parts that need the network render one after
    // another, across clips too.
    auto halter = n.sperren();
    if (halter.vergiftet()) throw Fehler("Hochzieh-Modell gesperrt");
    halter.rechnen([&](std::unique_ptr<Hochzieher>& h) { rechnen(h.get(), job, f); });
  });
}

}  // namespace

bool ist_nahteil(const auftrag::FolgeTeil& t) {
  // The small margin keeps a factor of 1 with rounding noise from counting as a zoom.
  return t.nah && std::any_of(t.zoom.begin(), t.zoom.end(), [](const ZoomPunkt& p) { return p.faktor > 1.000001; });
}

// Drops what concerns joining the part with others. With `nah` off, the copy is no close-up part
// itself, while `zoom` stays because the crop is computed from it.
auftrag::FolgeTeil teil_kopie(const auftrag::FolgeTeil& teil) {
  auftrag::FolgeTeil k = teil;
  k.blende.reset();
  k.uebergang = auftrag::Uebergang::hart;
  k.stumm = false;
  k.nah = false;
  k.nah_pfad.reset();
  return k;
}

// Each point adds 40 bytes: the count 4 and four rounded values of eight bytes each. Their order
// counts, and differences lost in rounding do not change the hash.
std::string zoom_hash(const std::vector<ZoomPunkt>& punkte) {
  std::string bytes;
  for (const auto& p : punkte) {
    le64(bytes, 4);
    for (double v : {p.t, p.faktor, p.x, p.y}) le64(bytes, std::uint64_t(zehntausendstel(v)));
  }
  return fmt::format("{:016x}", auftrag::siphash13(bytes));
}

// `sicherstellen` reuses a file on its name alone, so an input of the picture left out of this
// text would let an older file pass as current. Changing the leading tag gives every part a new
// name and a new render.
std::string schluessel(const std::string& quelle_pfad, const auftrag::FolgeTeil& k, std::uint32_t W, std::uint32_t H,
                       const zwischenbilder::Farbe& farbe, double fps) {
  return fmt::format("nah-v2|{}|256|{}|{}-{}x{}|{}|{}|{}|{}x{}|{}|{}/{}", MODELL_DATEI, quelle_pfad, fest(k.von, 4),
                     fest(k.bis, 4), kurz(k.tempo), zoom_hash(k.zoom), name_von(k.zeitlupe_pfad),
                     name_von(k.geschaerft_pfad), W, H, fest(fps, 4), farbe.matrix, farbe.bereich);
}

// The ".nah-" after the mark id is also the prefix that `sicherstellen` cleans up by, so both have
// to change together.
fs::path datei(const fs::path& ordner, const std::string& mark_id, const std::string& schluessel) {
  return ordner / fmt::format("{}.nah-{}.mkv", mark_id, auftrag::text_hash(schluessel));
}

// Makes the one part the whole sequence, without music, blur or original sound, so sizes and
// reader arguments follow from this part alone. Mark "a" with index 2 becomes "a.nah2".
auftrag::ClipAuftrag teil_auftrag(const auftrag::ClipAuftrag& auftrag, std::size_t index, const auftrag::FolgeTeil& kopie) {
  auftrag::ClipAuftrag a = auftrag;
  a.mark_id = fmt::format("{}.nah{}", auftrag.mark_id, index);
  a.original_ton = false;
  a.musik_pfad.reset();
  a.musik_lage.reset();
  a.blende.reset();
  a.takt.reset();
  a.stuecke.reset();
  a.zoom.reset();
  a.o_ton.clear();
  a.folge = std::vector<auftrag::FolgeTeil>{teil_kopie(kopie)};
  return a;
}

// Errors are ignored: a folder that cannot be listed ends the loop, and a file that cannot be
// removed just stays.
void aufraeumen(const fs::path& ordner, const std::string& praefix, const std::vector<std::string>& behalten) {
  std::error_code egal;
  for (fs::directory_iterator it(ordner, egal), ende; !egal && it != ende; it.increment(egal)) {
    const std::string name = text::pfad_text(it->path().filename());
    // Both prefix and ending must match, which leaves other clips' files and other file types
    // alone.
    if (name.rfind(praefix, 0) != 0 || !name.ends_with(".mkv")) continue;
    if (std::find(behalten.begin(), behalten.end(), name) != behalten.end()) continue;
    std::error_code nicht_schlimm;
    fs::remove(it->path(), nicht_schlimm);
  }
}

// Seconds are rounded up to full tens, so 41 gives 50. From 90 on it is minutes to the nearest: 90
// gives 2, 149 gives 2 and 150 gives 3.
std::string restzeit_text(double s) {
  if (s >= 90) return fmt::format("noch etwa {} min", std::llround(s / 60));
  return fmt::format("noch etwa {} s", std::llround(std::ceil(s / 10) * 10));
}

auftrag::TeilDateien sicherstellen(const auftrag::StufenKontext& k) {
  const auto& a = k.auftrag;
  // One slot per part keeps the indexes equal to those of `folge`; parts without a close-up stay
  // empty.
  auftrag::TeilDateien ergebnis(a.folge ? a.folge->size() : 0);
  if (!a.folge || std::none_of(a.folge->begin(), a.folge->end(), ist_nahteil)) return ergebnis;
  const zwischenbilder::Farbe farbe = zwischenbilder::farbe_job(a.quelle_pfad);
  // A rate of zero, below zero or NaN fails the comparison and counts as 30.
  const double fps = k.quelle.fps > 0 ? k.quelle.fps : 30;
  const auto [W, H] = auftrag::clip_masse(k.quelle);

  std::vector<Geplant> plan;
  for (std::size_t i = 0; i < a.folge->size(); ++i) {
    if (!ist_nahteil((*a.folge)[i])) continue;
    Geplant g;
    g.index = i;
    g.kopie = teil_kopie((*a.folge)[i]);
    g.ziel = datei(k.ordner, a.mark_id, schluessel(a.quelle_pfad, g.kopie, W, H, farbe, fps));
    // Set before the skips below, so reused and shared files are returned too.
    ergebnis[i] = text::pfad_text(g.ziel);
    std::error_code fehlt;
    // A file whose status cannot be read counts as missing and is rendered again.
    if (fs::exists(fs::status(g.ziel, fehlt)) && !fehlt) continue;
    // Two parts with the same key share one file, which is rendered once.
    if (std::any_of(plan.begin(), plan.end(), [&](const Geplant& p) { return p.ziel == g.ziel; })) continue;
    g.teil = teil_auftrag(a, i, g.kopie);
    std::tie(g.breite, g.hoehe) = auftrag::arbeits_masse(k.quelle, auftrag::arbeits_zoom(g.teil));
    g.bilder = zwischenbilder::teil_bilder(g.kopie, k.quelle.fps);
    // Uses the same inputs as `rechnen`, so plan and render agree. If this is false, the part is
    // rendered without a network and takes way 1 throughout.
    g.netz = braucht_netz(wege_der_bilder(g.kopie.zoom, g.bilder, g.breite, W, H, fps));
    plan.push_back(std::move(g));
  }

  // One count runs over all planned parts: with 40 and 60 frames `gesamt` is 100, and the second
  // part starts at `vorher` 40.
  Fortschritt f{&k.app, a.mark_id, 0, 0, std::chrono::steady_clock::now(), k.von, k.bis};
  for (const auto& g : plan) f.gesamt += g.bilder;
  std::optional<fs::path> modell;
  if (std::any_of(plan.begin(), plan.end(), [](const Geplant& g) { return g.netz; }))
    modell = modell_sicherstellen(k.app);

  // A throw ends the loop, but parts finished before it already have their final names and are
  // found on the next run.
  for (const auto& g : plan) {
    NahJob job;
    const clips::Nahbilder art{farbe.matrix, farbe.bereich};
    job.leser = clips::args_bauen(g.teil, "", "", k.quelle, art);
    job.teil = zwischenbilder::teil_name(g.ziel);
    job.schreiber = nachschaerfen::schreib_args(g.kopie, a.quelle_pfad, W, H, farbe, k.quelle.ton,
                                                text::pfad_text(job.teil), k.quelle.fps);
    job.arbeit_breite = g.breite;
    job.arbeit_hoehe = g.hoehe;
    job.zoom = g.kopie.zoom;
    job.fps = fps;
    job.bilder = g.bilder;
    job.W = W;
    job.H = H;
    job.ziel = g.ziel;
    job.clip = k.ordner / (a.mark_id + ".mp4");
    rechnen_mit_netz(modell, g, job, f);
    f.vorher += g.bilder;
  }

  // Built from `ergebnis` rather than `plan`, so that files reused in this run are kept as well.
  std::vector<std::string> behalten;
  for (const auto& e : ergebnis)
    if (e) behalten.push_back(text::pfad_text(fs::path(*e).filename()));
  aufraeumen(k.ordner, a.mark_id + ".nah-", behalten);
  return ergebnis;
}

}  // namespace vesk::nah
