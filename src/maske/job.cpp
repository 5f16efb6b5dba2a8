#include "maske/job.hpp"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "personen/personen.hpp"
#include "clips/erzeugen.hpp"
#include "auftrag/zeitachse.hpp"
#include "lib/fehler.hpp"
#include "lib/laufzeit.hpp"
#include "lib/protokoll.hpp"
#include "maske/cutie.hpp"
#include "rechengrund/modellordner.hpp"
#include "maske/rechnen.hpp"
#include "auftrag/maske_schluessel.hpp"
#include "rechengrund/speicher.hpp"
#include "maske/zweifel.hpp"
#include "saal/fuellen.hpp"
#include "saal/masse.hpp"
#include "saal/rechnen.hpp"
#include "rechengrund/modelldatei.hpp"
#include "auftrag/maske_stufe.hpp"
#include "auftrag/unsicher.hpp"
#include "personen/netz.hpp"
#include "rechengrund/sperre.hpp"

namespace vesk::maske {

namespace fs = std::filesystem;

namespace {

std::mutex netz_setzen;
// Open while a mask stage runs (see `netz_freigeben`); the holder itself is never destroyed, so no
// thread finds it gone at exit.
auto* const grosses_netz = new std::shared_ptr<GrossesNetz>();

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

// The background plate follows the masks in the same job: a mask is reused only together with
// its plate, and the plate model is ensured (its failure only drops the plate).

struct Netze {
  fs::path gross;
  fs::path klein;
  std::optional<fs::path> laufzeit;
  std::optional<fs::path> saal;  // the plate model's folder, when it could be ensured
};

Netze netze_sicherstellen(const App& app, auftrag::MaskeStufe stufe) {
  Netze n;
  n.gross = modell_sicherstellen(app);
  n.klein = personen::spur_modell_sicherstellen(app);
  if (stufe == auftrag::MaskeStufe::genau) n.laufzeit = cutie_sicherstellen(app);
  try {
    n.saal = saal::modell_sicherstellen(app);
  } catch (const std::exception& e) {
    melden("[maske]", std::string("Saal-Modell nicht ladbar (") + e.what() + ") — die Blende rechnet ohne Saal");
  }
  return n;
}

// The blocking part: masks (unless they and the frame store exist), then the plate when one is
// asked for; the frame store is dropped once nothing needs it. The plate's path, when made.
std::optional<std::string> lauf_sicherstellen(const auftrag::ClipAuftrag& auftrag, const auftrag::QuelleInfo& quelle,
                                              auftrag::MaskeStufe stufe, const auftrag::Dateien& dateien, const Netze& netze,
                                              const Fenster& fenster, const fs::path& saal_datei) {
  std::error_code egal;
  const bool mit_saal = netze.saal.has_value();
  if (!(fs::exists(dateien.maske, egal) && fs::exists(dateien.roh, egal))) {
    // Opening the networks and the service may take many seconds: the stage shows at once.
    fenster.senden(0, fmt::format("Maske ({}) · Netze öffnen", auftrag::stufe_name(stufe)));
    const auto gross = netz(netze.gross);
    auto halter = gross->sperren();
    if (halter.vergiftet()) {
      halter.loslassen();
      throw Fehler("Masken-Modell gesperrt");
    }
    try {
      auto& klein = personen::personen_oeffnen(netze.klein);
      std::optional<CutieDienst> dienst;
      if (netze.laufzeit) dienst.emplace(CutieDienst::starten(*netze.laufzeit));
      rechnen(auftrag, quelle, stufe, *halter, klein, dienst ? &*dienst : nullptr, dateien,
              [&](double f, const std::string& text) { fenster.senden(mit_saal ? 0.7 * f : f, text); });
      if (dienst) std::move(*dienst).beenden();
    } catch (...) {
      halter.loslassen();  // a failed computation leaves the network usable
      throw;
    }
  }
  std::optional<std::string> tafel;
  if (mit_saal) {
    // A failed plate keeps the frame store: the next run computes the plate without the masks.
    saal::rechnen(auftrag, quelle, *netze.saal, dateien, saal_datei,
                  [&](double x, const std::string& text) { fenster.senden(0.7 + 0.3 * x, text); });
    tafel = saal_datei.string();
  }
  fs::remove(dateien.roh, egal);
  return tafel;
}

struct LaufErgebnis {
  auftrag::LaufMaske maske;
  std::vector<std::pair<double, double>> zweifel;  // seconds of the part
};

// Steps of one mask: key, files, reuse or computation, doubt ranges (clean-up is the caller's).
LaufErgebnis eine_maske(const auftrag::StufenKontext& k, const auftrag::ClipAuftrag& auftrag, auftrag::MaskeStufe stufe,
                        const Fenster& fenster) {
  const auftrag::Dateien d = auftrag::dateien(k.ordner, auftrag.mark_id, auftrag::schluessel(auftrag, k.quelle, stufe));
  const fs::path saal_datei =
      saal::dateien(k.ordner, auftrag.mark_id, saal::schluessel(d.schluessel, saal::klein_masse(k.quelle, auftrag)));
  std::error_code egal;
  if (fs::exists(d.maske, egal) && fs::exists(saal_datei, egal))
    return {{d.maske.string(), saal_datei.string()}, zweifel_lesen(d.zweifel)};
  const Netze netze = netze_sicherstellen(k.app, stufe);
  auto tafel = laufzeit::blockierend(
      [&] { return lauf_sicherstellen(auftrag, k.quelle, stufe, d, netze, fenster, saal_datei); });
  return {{d.maske.string(), std::move(tafel)}, zweifel_lesen(d.zweifel)};
}

// The files a clean-up keeps for one mask: the mask, its doubt file, its plate.
void behalten_dazu(std::vector<fs::path>& behalten, const auftrag::LaufMaske& m) {
  behalten.push_back(m.maske);
  behalten.push_back(rechengrund::mit_endung(m.maske, "zweifel.json"));
  if (m.saal) behalten.push_back(*m.saal);
}

std::vector<auftrag::Unsicher> zur_quelle(const std::vector<std::pair<double, double>>& bereiche,
                                 const std::vector<TeilStueck>& stuecke) {
  return zweifel_zur_quelle(bereiche, stuecke);
}

double hintergrund(const auftrag::FolgeTeil& teil, const auftrag::BlendeAuftrag& blende) {
  const double h = teil.hintergrund.value_or(blende.staerke_px);
  return std::isnan(h) ? 0.0 : std::max(h, 0.0);
}

}  // namespace

namespace {

// Lets the large network go when a stage ends, on every way out.
struct NetzFreigabe {
  NetzFreigabe() = default;
  NetzFreigabe(const NetzFreigabe&) = delete;
  NetzFreigabe& operator=(const NetzFreigabe&) = delete;
  ~NetzFreigabe() { netz_freigeben(); }
};

}  // namespace

fs::path modell_sicherstellen(const App& app) {
  return rechengrund::ordner_sicherstellen(app, "birefnet.mlmodelc", "birefnet.mlmodelc.zip", rechengrund::MODELL_MARKE,
                              rechengrund::mindestgroesse(300'000'000));
}

fs::path cutie_sicherstellen(const App& app) {
  if (const char* ordner = std::getenv("PLENVIK_CUTIE_LAUFZEIT")) return ordner;
  const char* zip = std::getenv("VESK_CUTIE_ZIP");
  return rechengrund::ordner_sicherstellen(app, "cutie-laufzeit", zip && *zip ? zip : "cutie-laufzeit-linux-x86_64.zip",
                              "cutie_dienst.py", rechengrund::mindestgroesse(150'000'000));
}

std::shared_ptr<GrossesNetz> netz(const fs::path& ordner) {
  {
    std::lock_guard<std::mutex> sperre(netz_setzen);
    if (*grosses_netz) return *grosses_netz;
  }
  // Opened outside the guard: two first callers may both load; one instance remains.
  auto neu = std::make_shared<GrossesNetz>(personen::netz_oeffnen(ordner));
  std::lock_guard<std::mutex> sperre(netz_setzen);
  if (*grosses_netz == nullptr) *grosses_netz = std::move(neu);
  return *grosses_netz;
}

void netz_freigeben() {
  std::shared_ptr<GrossesNetz> weg;
  {
    std::lock_guard<std::mutex> sperre(netz_setzen);
    weg = std::move(*grosses_netz);
  }
}

bool netz_offen() {
  std::lock_guard<std::mutex> sperre(netz_setzen);
  return *grosses_netz != nullptr;
}

auftrag::MaskeClip clip_sicherstellen(const auftrag::StufenKontext& k) {
  const NetzFreigabe freigabe;
  const auto& a = k.auftrag;
  const auftrag::MaskeStufe stufe = a.blende->maske;
  const Fenster fenster{k.app, a.mark_id, k.von, k.bis};
  auto e = eine_maske(k, a, stufe, fenster);
  std::vector<fs::path> behalten;
  behalten_dazu(behalten, e.maske);
  auftrag::aufraeumen(k.ordner, a.mark_id, behalten);
  std::vector<TeilStueck> stuecke;
  if (a.stuecke && !a.stuecke->empty()) {
    for (const auto& s : *a.stuecke) stuecke.push_back({s.von, s.bis, 1.0});
  } else {
    stuecke.push_back({a.start, a.end, 1.0});
  }
  return {e.maske, zur_quelle(e.zweifel, stuecke)};
}

auftrag::MaskenLaeufe laeufe_sicherstellen(const auftrag::StufenKontext& k) {
  const NetzFreigabe freigabe;
  const auto& a = k.auftrag;
  const auto& teile = *a.folge;
  std::vector<auftrag::Lauf> laeufe;
  for (const auto& l : auftrag::bild_laeufe(teile, a.blende))
    if (hintergrund(teile[l.von], *a.blende) > 0) laeufe.push_back(l);
  const std::size_t n = std::max<std::size_t>(laeufe.size(), 1);
  auftrag::MaskenLaeufe ergebnis;
  std::vector<fs::path> behalten;
  for (std::size_t i = 0; i < laeufe.size(); ++i) {
    auftrag::ClipAuftrag lauf = a;
    lauf.stuecke.reset();
    lauf.folge = std::vector<auftrag::FolgeTeil>(teile.begin() + std::ptrdiff_t(laeufe[i].von),
                                               teile.begin() + std::ptrdiff_t(laeufe[i].bis));
    lauf.folge->front().uebergang = auftrag::Uebergang::hart;
    const auftrag::MaskeStufe stufe = lauf.folge->front().maske.value_or(a.blende->maske);
    std::vector<TeilStueck> stuecke;
    for (const auto& t : *lauf.folge) stuecke.push_back({t.von, t.bis, t.tempo});
    const Fenster fenster{k.app, a.mark_id, k.von, k.bis, i, n};
    auto e = eine_maske(k, lauf, stufe, fenster);
    behalten_dazu(behalten, e.maske);
    auto u = zur_quelle(e.zweifel, stuecke);
    ergebnis.zweifel.insert(ergebnis.zweifel.end(), u.begin(), u.end());
    ergebnis.laeufe.push_back(std::move(e.maske));
  }
  auftrag::aufraeumen(k.ordner, a.mark_id, behalten);
  return ergebnis;
}

}  // namespace vesk::maske
