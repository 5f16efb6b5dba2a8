// The background job: control, block order, the hand-over with recomputes, the block loop and the
// start.
#include "spur_quelle/job.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "lib/datei.hpp"
#include "lib/fd.hpp"
#include "lib/fehler.hpp"
#include "lib/laufzeit.hpp"
#include "lib/protokoll.hpp"
#include "lib/vorrang.hpp"
#include "ablage/ablage.hpp"

namespace vesk::spur_quelle {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

std::mutex LAUF_SPERRE;
std::mutex NACHRECHNEN_SPERRE;
std::mutex ABSTIMMUNG;
std::condition_variable ABSTIMMUNG_SIGNAL;
Abstimmung ABSTIMMUNG_STAND;

namespace {

std::shared_ptr<Steuerung> LAUF;
constexpr auto WARTESCHRITT = std::chrono::milliseconds(200);

// The compute place: one job computes at a time.
std::mutex PLATZ;
std::condition_variable PLATZ_SIGNAL;
bool platz_belegt = false;

std::mutex FORTSCHRITT;
std::condition_variable FORTSCHRITT_SIGNAL;
std::uint64_t fortschritt_zaehler = 0;

// Holds the compute place; none when the job was told to stop while it waited.
class Rechenplatz {
 public:
  static std::optional<Rechenplatz> nehmen(const Steuerung& steuerung) {
    std::unique_lock lock(PLATZ);
    PLATZ_SIGNAL.wait(lock, [&] { return !platz_belegt || steuerung.gestoppt.load(std::memory_order_acquire); });
    if (platz_belegt) return std::nullopt;
    platz_belegt = true;
    return Rechenplatz();
  }
  Rechenplatz(Rechenplatz&& andere) noexcept : aktiv_(std::exchange(andere.aktiv_, false)) {}
  Rechenplatz& operator=(Rechenplatz&&) = delete;
  ~Rechenplatz() {
    if (!aktiv_) return;
    {
      std::lock_guard lock(PLATZ);
      platz_belegt = false;
    }
    PLATZ_SIGNAL.notify_all();
  }

 private:
  Rechenplatz() = default;
  bool aktiv_ = true;
};

void melden_stand(const App& app, const SpurQuelleStand& stand) {
  try {
    app.senden("spur-quelle-fortschritt", ojson(stand));
  } catch (...) {
    // An event that cannot be sent is not the job's failure.
  }
}

void melden_stand(const App& app, const QuellSteckbrief& profil, bool laeuft) { melden_stand(app, profil.stand(laeuft)); }

}  // namespace

// ---- control -------------------------------------------------------------------------------------

std::shared_ptr<Steuerung> Steuerung::neu(std::string media_id, std::uint32_t vorrang) {
  auto s = std::make_shared<Steuerung>();
  s->media_id = std::move(media_id);
  s->vorrang = vorrang;
  return s;
}

void Steuerung::stoppen() {
  gestoppt.store(true, std::memory_order_release);
  // Taking each lock once orders the store before any waiter's next look at it.
  { std::lock_guard lock(PLATZ); }
  PLATZ_SIGNAL.notify_all();
  { std::lock_guard lock(ABSTIMMUNG); }
  ABSTIMMUNG_SIGNAL.notify_all();
}

void fortschritt_signalisieren() {
  {
    std::lock_guard lock(FORTSCHRITT);
    ++fortschritt_zaehler;
  }
  FORTSCHRITT_SIGNAL.notify_all();
}

void fortschritt_abwarten(std::chrono::milliseconds hoechstens) {
  std::unique_lock lock(FORTSCHRITT);
  const auto stand = fortschritt_zaehler;
  FORTSCHRITT_SIGNAL.wait_for(lock, hoechstens, [&] { return fortschritt_zaehler != stand; });
}

std::optional<std::uint32_t> Steuerung::vorrang_nehmen() {
  std::lock_guard lock(vorrang_sperre);
  return std::exchange(vorrang, std::nullopt);
}

void Steuerung::vorrang_setzen(std::uint32_t block) {
  std::lock_guard lock(vorrang_sperre);
  vorrang = block;
}

bool Steuerung::laeuft_fuer(const std::string& id) const {
  return media_id == id && rechnet.load(std::memory_order_acquire) && !gestoppt.load(std::memory_order_acquire);
}

void Steuerung::im_block_setzen(std::optional<std::uint32_t> block, std::uint32_t bilder) {
  std::lock_guard lock(im_block_sperre);
  im_block = block;
  im_block_bilder = block ? bilder : 0;
}

void Steuerung::im_block_eintragen(SpurQuelleStand& stand) const {
  std::lock_guard lock(im_block_sperre);
  stand.laufender_block = im_block;
  stand.laufender_block_bilder = im_block_bilder;
}

std::shared_ptr<Steuerung> laufende() {
  std::lock_guard lock(LAUF_SPERRE);
  return LAUF;
}

bool laeuft_fuer(const std::string& media_id) {
  const auto s = laufende();
  return s && s->laeuft_fuer(media_id);
}

// ---- hand-over with recomputes -------------------------------------------------------------------

std::optional<BlockWache> BlockWache::anmelden(const Steuerung& steuerung) {
  std::unique_lock lock(ABSTIMMUNG);
  while (ABSTIMMUNG_STAND.wartende > 0) {
    if (steuerung.gestoppt.load(std::memory_order_acquire)) return std::nullopt;
    ABSTIMMUNG_SIGNAL.wait_for(lock, WARTESCHRITT);
  }
  if (steuerung.gestoppt.load(std::memory_order_acquire)) return std::nullopt;
  ABSTIMMUNG_STAND.block_laeuft = true;
  return BlockWache();
}

BlockWache::~BlockWache() {
  if (!aktiv_) return;
  {
    std::lock_guard lock(ABSTIMMUNG);
    ABSTIMMUNG_STAND.block_laeuft = false;
  }
  ABSTIMMUNG_SIGNAL.notify_all();
}

NachrechnenWache NachrechnenWache::anmelden(const std::function<void(std::uint32_t, const std::string&)>& melden) {
  std::unique_lock lock(ABSTIMMUNG);
  ++ABSTIMMUNG_STAND.wartende;
  if (ABSTIMMUNG_STAND.block_laeuft && melden) melden(0, "wartet auf den laufenden Block");
  while (ABSTIMMUNG_STAND.block_laeuft) ABSTIMMUNG_SIGNAL.wait_for(lock, WARTESCHRITT);
  return NachrechnenWache();
}

NachrechnenWache::~NachrechnenWache() {
  if (!aktiv_) return;
  {
    std::lock_guard lock(ABSTIMMUNG);
    if (ABSTIMMUNG_STAND.wartende > 0) --ABSTIMMUNG_STAND.wartende;
  }
  ABSTIMMUNG_SIGNAL.notify_all();
}

// ---- block order ---------------------------------------------------------------------------------

std::uint32_t vorrang_block(double ab_sekunde) {
  if (std::isnan(ab_sekunde)) return 0;
  const double b = std::floor(std::max(ab_sekunde, 0.0) / 10.0);
  if (b >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(b);
}

std::optional<std::uint32_t> naechster_block(const std::vector<bool>& bloecke_fertig, std::uint32_t ab) {
  const auto n = static_cast<std::uint32_t>(bloecke_fertig.size());
  if (n == 0) return std::nullopt;
  const std::uint32_t p = std::min(ab, n - 1);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t b = (p + i) % n;
    if (!bloecke_fertig[b]) return b;
  }
  return std::nullopt;
}

std::uint32_t spur_bilder(double dauer_s) {
  const std::uint32_t n = rahmen::bilder_fuer(dauer_s);
  if (n == 0) throw Fehler("Quelle hat keine Dauer");
  return n;
}

// ---- the block loop ------------------------------------------------------------------------------

namespace {

Fd ebene_oeffnen(const fs::path& pfad, const char* schritt) { return datei::schreibend_oeffnen(pfad, 0, schritt); }

QuellSteckbrief block_vermerken(const Pfade& pf, const QuellSteckbrief& profil, int spur, std::uint32_t block,
                                const BlockErgebnis& ergebnis, double mittel) {
  const auto lage = block_lage(profil, block);
  const auto von = static_cast<std::uint32_t>(lage.erstes);
  const std::uint32_t bis = von + (lage.n > 0 ? lage.n - 1 : 0);
  return steckbrief_fortschreiben(pf, profil, spur, [&](QuellSteckbrief& neu) {
    if (block < neu.bloecke_fertig.size()) neu.bloecke_fertig[block] = true;
    neu.beschleuniger = ergebnis.beschleuniger;
    neu.sekunden_je_block = mittel;
    neu.zweifel = zweifel_ersetzen(neu.zweifel, von, bis, ergebnis.zweifel);
  });
}

// Records each computed frame of the running block in the control and reports the status when
// `BILD_MELDUNG_SEKUNDEN` have passed on the work's clock since the block began or the last report.
BildGemeldet bild_melder(const App& app, Steuerung& steuerung, const QuellSteckbrief& profil, std::uint32_t block,
                         const std::function<double()>& uhr, double beginn) {
  return [&app, &steuerung, &profil, block, &uhr, gemeldet = beginn](std::uint32_t bilder) mutable {
    steuerung.im_block_setzen(block, bilder);
    const double jetzt = uhr();
    if (jetzt - gemeldet < BILD_MELDUNG_SEKUNDEN) return;
    gemeldet = jetzt;
    auto stand = profil.stand(true);
    steuerung.im_block_eintragen(stand);
    melden_stand(app, stand);
  };
}

}  // namespace

QuellSteckbrief rechnung_laufen(const fs::path& ordner, QuellSteckbrief profil, const Rechenwerk& werk,
                                Steuerung& steuerung, const App& app) {
  const Pfade pf = pfade(ordner, profil.media_id);
  if (profil.bloecke_fertig.empty()) return profil;
  Fd spur = ebene_oeffnen(pf.spur, "Spur öffnen");
  Fd klein = ebene_oeffnen(pf.klein, "Kleine Spur öffnen");
  std::uint32_t start = 0;
  std::uint32_t k = 1;
  double summe = 0;
  for (;;) {
    if (steuerung.gestoppt.load(std::memory_order_acquire)) break;
    auto wache = BlockWache::anmelden(steuerung);
    if (!wache) break;
    profil = steckbrief_aktuell(pf.steckbrief, profil);
    const std::uint32_t ab = steuerung.vorrang_nehmen().value_or(start);
    const auto block = naechster_block(profil.bloecke_fertig, ab);
    if (!block) break;
    const double beginn = werk.uhr();
    steuerung.im_block_setzen(*block, 0);
    // A failing block ends the job; a status read after that no longer counts as running.
    const BlockErgebnis ergebnis =
        werk.block(profil, *block, spur.get(), klein.get(), bild_melder(app, steuerung, profil, *block, werk.uhr, beginn));
    summe += werk.uhr() - beginn;
    profil = block_vermerken(pf, profil, spur.get(), *block, ergebnis, summe / k);
    steuerung.im_block_setzen(std::nullopt, 0);
    try {
      rahmen::block_eintragen(ordner, profil.media_id, profil.quelle_pfad, profil.bilder, *block, ergebnis.kaesten);
    } catch (const std::exception& e) {
      melden("[spur-quelle]", fmt::format("Rahmen von Block {}: {}", *block, e.what()));
    }
    melden_stand(app, profil, true);
    fortschritt_signalisieren();
    start = *block + 1;
    ++k;
  }
  return steckbrief_aktuell(pf.steckbrief, profil);
}

SpurQuelleStand stand_lesen(const fs::path& ordner, const std::string& media_id) {
  const auto p = steckbrief_lesen(pfade(ordner, media_id).steckbrief);
  if (!p) throw Fehler("Schärfe-Spur der Quelle ist noch nicht angelegt");
  const auto s = laufende();
  auto stand = p->stand(s && s->laeuft_fuer(media_id));
  if (stand.laeuft) s->im_block_eintragen(stand);
  return stand;
}

// ---- start and job -------------------------------------------------------------------------------

namespace {

// The track as the start finds or makes it, with a stored error cleared.
QuellSteckbrief vorbereiten(const StartAuftrag& a, std::uint32_t breite, std::uint32_t hoehe) {
  auto p = spur_anlegen(a.ordner, a.media_id, a.quelle_pfad, a.quelle_breite, a.quelle_hoehe, breite, hoehe, a.bilder);
  if (p.fehler)
    p = steckbrief_aendern(pfade(a.ordner, a.media_id).steckbrief, p, [](QuellSteckbrief& q) { q.fehler.reset(); });
  return p;
}

// What the answer shows while a stopped job of the source may still write: the stored profile,
// or the fresh one the job will create.
QuellSteckbrief vorschau(const StartAuftrag& a) {
  auto p = steckbrief_lesen(pfade(a.ordner, a.media_id).steckbrief);
  if (p && p->quelle_pfad == a.quelle_pfad && p->bilder == a.bilder && p->breite == a.breite &&
      p->hoehe == a.hoehe && p->ableitung == ABLEITUNG) {
    p->fehler.reset();
    return std::move(*p);
  }
  QuellSteckbrief f;
  f.media_id = a.media_id;
  f.quelle_pfad = a.quelle_pfad;
  f.quelle_breite = a.quelle_breite;
  f.quelle_hoehe = a.quelle_hoehe;
  f.breite = a.breite;
  f.hoehe = a.hoehe;
  f.klein_breite = (a.breite + 3) / 4;
  f.klein_hoehe = (a.hoehe + 3) / 4;
  f.bilder = a.bilder;
  f.bloecke_fertig.assign(block_zahl(a.bilder), false);
  return f;
}

void job(const App& app, const StartAuftrag& a, std::shared_ptr<Steuerung> steuerung, QuellSteckbrief profil,
         const WerkOeffnen& werk_oeffnen) {
  const auto platz = Rechenplatz::nehmen(*steuerung);
  std::optional<std::string> fehler;
  if (platz && !steuerung->gestoppt.load(std::memory_order_acquire)) {
    try {
      const Rechenwerk werk = werk_oeffnen();
      // Checked again here: an earlier job of this source may have written until just now.
      profil = vorbereiten(a, werk.breite, werk.hoehe);
      profil = rechnung_laufen(a.ordner, profil, werk, *steuerung, app);
    } catch (const std::exception& e) {
      fehler = e.what();
    }
  }
  if (fehler) melden("[spur-quelle]", fmt::format("{}: {}", a.media_id, *fehler));
  if (fehler && *fehler == SPUR_ERNEUERT) {
    // The last status shows the track as it now stands, not the replaced one.
    if (auto neu = steckbrief_lesen(pfade(a.ordner, a.media_id).steckbrief)) profil = std::move(*neu);
  }
  // A track re-created meanwhile is not this job's: its profile keeps no error of the old one.
  if (fehler && *fehler != SPUR_ERNEUERT) {
    try {
      profil = steckbrief_aendern(pfade(a.ordner, a.media_id).steckbrief, profil,
                                  [&](QuellSteckbrief& q) { q.fehler = *fehler; });
    } catch (const std::exception& e) {
      melden("[spur-quelle]", fmt::format("{}: Fehler nicht ablegbar: {}", a.media_id, e.what()));
      profil.fehler = *fehler;
    }
  }
  // The final status: running only when a newer job of this source is registered. It is sent
  // before `rechnet` clears, so whoever waits for the end also sees the last event.
  const auto registriert = laufende();
  melden_stand(app, profil, registriert && registriert != steuerung && registriert->laeuft_fuer(a.media_id));
  steuerung->rechnet.store(false, std::memory_order_release);
  fortschritt_signalisieren();
}

}  // namespace

SpurQuelleStand job_starten(const App& app, const StartAuftrag& auftrag, std::uint32_t vorrang, WerkOeffnen werk) {
  const auto vorige = laufende();
  const bool schreibt_noch = vorige && vorige->media_id == auftrag.media_id && vorige->rechnet.load();
  QuellSteckbrief profil = laufzeit::blockierend([&] {
    return schreibt_noch ? vorschau(auftrag) : vorbereiten(auftrag, auftrag.breite, auftrag.hoehe);
  });
  auto steuerung = Steuerung::neu(auftrag.media_id, vorrang);
  {
    std::lock_guard lock(LAUF_SPERRE);
    if (LAUF) LAUF->stoppen();
    LAUF = steuerung;
  }
  // A thread of its own: the job lasts as long as the source, and the pool is for short work.
  laufzeit::aufgabe([app, auftrag, steuerung, profil, werk = std::move(werk)] {
    vorrang::faden_senken();  // computes in the background for minutes: below the window
    job(app, auftrag, steuerung, profil, werk);
  });
  return profil.stand(true);
}

void spur_quelle_stoppen(const std::string& media_id) {
  ablage::nur_uuid(media_id);
  const auto s = laufende();
  if (s && s->media_id == media_id) s->stoppen();
}

void spur_quelle_vorrang(const std::string& media_id, double ab_sekunde) {
  ablage::nur_uuid(media_id);
  const auto s = laufende();
  if (s && s->laeuft_fuer(media_id)) s->vorrang_setzen(vorrang_block(ab_sekunde));
}

}  // namespace vesk::spur_quelle
