#include "maske/job.hpp"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "blende/personen.hpp"
#include "clips/erzeugen.hpp"
#include "clips/zeitachse.hpp"
#include "lib/fehler.hpp"
#include "lib/laufzeit.hpp"
#include "lib/protokoll.hpp"
#include "maske/cutie.hpp"
#include "maske/ordner.hpp"
#include "maske/rechnen.hpp"
#include "maske/schluessel.hpp"
#include "maske/speicher.hpp"
#include "maske/zweifel.hpp"
#include "takt/datei.hpp"

namespace vesk::maske {

namespace fs = std::filesystem;

namespace {

std::mutex netz_setzen;
blende::Gesperrt<Personen>* grosses_netz = nullptr;  // set once, never dropped (outlives every user)

// Where one mask computation reports: the render's window [von, bis], run k of n.
struct Fenster {
  const App& app;
  std::string mark_id;
  double von = 0;
  double bis = 0;
  std::size_t k = 0;
  std::size_t n = 1;

  void senden(double g, const std::string& text) const {
    const double anteil = von + (g + double(k)) / double(n) * (bis - von);
    try {
      app.senden("clip-fortschritt", clips::ClipFortschritt{mark_id, anteil, text});
    } catch (...) {
    }
  }
};

// The background plate is not part of this build: its model is known to be unavailable, so a
// mask is reused without a plate file and no plate follows the masks.
constexpr bool SAAL_VERFUEGBAR = false;

struct Netze {
  fs::path gross;
  fs::path klein;
  std::optional<fs::path> laufzeit;
};

Netze netze_sicherstellen(const App& app, MaskeStufe stufe) {
  Netze n;
  n.gross = modell_sicherstellen(app);
  n.klein = spur_modell_sicherstellen(app);
  if (stufe == MaskeStufe::genau) n.laufzeit = cutie_sicherstellen(app);
  if (!SAAL_VERFUEGBAR)
    melden("[maske]", "Saal-Modell nicht ladbar (in dieser Ausgabe nicht verfügbar) — die Blende rechnet ohne Saal");
  return n;
}

// The blocking part: masks (unless they exist), then the frame store is dropped.
void lauf_sicherstellen(const clips::ClipAuftrag& auftrag, const clips::QuelleInfo& quelle, MaskeStufe stufe,
                        const Dateien& dateien, const Netze& netze, const Fenster& fenster) {
  std::error_code egal;
  if (!(fs::exists(dateien.maske, egal) && fs::exists(dateien.roh, egal))) {
    auto& gross = netz(netze.gross);
    auto halter = gross.sperren();
    if (halter.vergiftet()) {
      halter.loslassen();
      throw Fehler("Masken-Modell gesperrt");
    }
    try {
      auto& klein = blende::personen_oeffnen(netze.klein);
      std::optional<CutieDienst> dienst;
      if (netze.laufzeit) dienst.emplace(CutieDienst::starten(*netze.laufzeit));
      rechnen(auftrag, quelle, stufe, *halter, klein, dienst ? &*dienst : nullptr, dateien,
              [&](double f, const std::string& text) { fenster.senden(f, text); });
      if (dienst) std::move(*dienst).beenden();
    } catch (...) {
      halter.loslassen();  // a failed computation leaves the network usable
      throw;
    }
  }
  fs::remove(dateien.roh, egal);
}

struct LaufErgebnis {
  clips::LaufMaske maske;
  std::vector<std::pair<double, double>> zweifel;  // seconds of the part
};

// Steps of one mask: key, files, reuse or computation, doubt ranges (clean-up is the caller's).
LaufErgebnis eine_maske(const clips::StufenKontext& k, const clips::ClipAuftrag& auftrag, MaskeStufe stufe,
                        const Fenster& fenster) {
  const Dateien d = dateien(k.ordner, auftrag.mark_id, schluessel(auftrag, k.quelle, stufe));
  std::error_code egal;
  if (!fs::exists(d.maske, egal) || SAAL_VERFUEGBAR) {
    const Netze netze = netze_sicherstellen(k.app, stufe);
    laufzeit::blockierend([&] { lauf_sicherstellen(auftrag, k.quelle, stufe, d, netze, fenster); });
  }
  return {{d.maske.string(), std::nullopt}, zweifel_lesen(d.zweifel)};
}

std::vector<Unsicher> zur_quelle(const std::vector<std::pair<double, double>>& bereiche,
                                 const std::vector<TeilStueck>& stuecke) {
  return zweifel_zur_quelle(bereiche, stuecke);
}

double hintergrund(const clips::FolgeTeil& teil, const clips::BlendeAuftrag& blende) {
  const double h = teil.hintergrund.value_or(blende.staerke_px);
  return std::isnan(h) ? 0.0 : std::max(h, 0.0);
}

}  // namespace

fs::path modell_sicherstellen(const App& app) {
  return ordner_sicherstellen(app, "birefnet.mlmodelc", "birefnet.mlmodelc.zip", MODELL_MARKE,
                              takt::mindestgroesse(300'000'000));
}

fs::path cutie_sicherstellen(const App& app) {
  if (const char* ordner = std::getenv("PLENVIK_CUTIE_LAUFZEIT")) return ordner;
  const char* zip = std::getenv("VESK_CUTIE_ZIP");
  return ordner_sicherstellen(app, "cutie-laufzeit", zip && *zip ? zip : "cutie-laufzeit-linux-x86_64.zip",
                              "cutie_dienst.py", takt::mindestgroesse(150'000'000));
}

blende::Gesperrt<Personen>& netz(const fs::path& ordner) {
  {
    std::lock_guard<std::mutex> sperre(netz_setzen);
    if (grosses_netz) return *grosses_netz;
  }
  auto neu = std::make_unique<blende::Gesperrt<Personen>>(netz_oeffnen(ordner));
  std::lock_guard<std::mutex> sperre(netz_setzen);
  if (grosses_netz == nullptr) grosses_netz = neu.release();
  return *grosses_netz;
}

clips::MaskeClip clip_sicherstellen(const clips::StufenKontext& k) {
  const auto& a = k.auftrag;
  const MaskeStufe stufe = a.blende->maske;
  const Fenster fenster{k.app, a.mark_id, k.von, k.bis};
  auto e = eine_maske(k, a, stufe, fenster);
  aufraeumen(k.ordner, a.mark_id, {e.maske.maske, mit_endung(e.maske.maske, "zweifel.json")});
  std::vector<TeilStueck> stuecke;
  if (a.stuecke && !a.stuecke->empty()) {
    for (const auto& s : *a.stuecke) stuecke.push_back({s.von, s.bis, 1.0});
  } else {
    stuecke.push_back({a.start, a.end, 1.0});
  }
  return {e.maske, zur_quelle(e.zweifel, stuecke)};
}

clips::MaskenLaeufe laeufe_sicherstellen(const clips::StufenKontext& k) {
  const auto& a = k.auftrag;
  const auto& teile = *a.folge;
  std::vector<clips::Lauf> laeufe;
  for (const auto& l : clips::bild_laeufe(teile, a.blende))
    if (hintergrund(teile[l.von], *a.blende) > 0) laeufe.push_back(l);
  const std::size_t n = std::max<std::size_t>(laeufe.size(), 1);
  clips::MaskenLaeufe ergebnis;
  std::vector<fs::path> behalten;
  for (std::size_t i = 0; i < laeufe.size(); ++i) {
    clips::ClipAuftrag lauf = a;
    lauf.stuecke.reset();
    lauf.folge = std::vector<clips::FolgeTeil>(teile.begin() + std::ptrdiff_t(laeufe[i].von),
                                               teile.begin() + std::ptrdiff_t(laeufe[i].bis));
    lauf.folge->front().uebergang = clips::Uebergang::hart;
    const MaskeStufe stufe = lauf.folge->front().maske.value_or(a.blende->maske);
    std::vector<TeilStueck> stuecke;
    for (const auto& t : *lauf.folge) stuecke.push_back({t.von, t.bis, t.tempo});
    const Fenster fenster{k.app, a.mark_id, k.von, k.bis, i, n};
    auto e = eine_maske(k, lauf, stufe, fenster);
    behalten.push_back(e.maske.maske);
    behalten.push_back(mit_endung(e.maske.maske, "zweifel.json"));
    auto u = zur_quelle(e.zweifel, stuecke);
    ergebnis.zweifel.insert(ergebnis.zweifel.end(), u.begin(), u.end());
    ergebnis.laeufe.push_back(std::move(e.maske));
  }
  aufraeumen(k.ordner, a.mark_id, behalten);
  return ergebnis;
}

}  // namespace vesk::maske
