#include "clips/rohbild.hpp"

#include <algorithm>
#include <cmath>

#include "auftrag/zeitachse.hpp"
#include "clips/args.hpp"
#include "clips/args_quellen.hpp"
#include "clips/bausteine.hpp"
#include "clips/folgeketten.hpp"
#include "lib/zahlen.hpp"

namespace vesk::clips {

namespace {

// Size of `breite`×`hoehe` fitted into a long edge of `kante` as `baustein::skalierung` fits it.
std::pair<std::uint32_t, std::uint32_t> eingepasst(std::uint32_t breite, std::uint32_t hoehe, std::uint32_t kante) {
  const auto runden = [](double x) { return static_cast<std::int64_t>(std::round(x)); };
  std::int64_t w = std::min<std::int64_t>(kante, breite);
  std::int64_t h = std::min<std::int64_t>(kante, hoehe);
  const std::int64_t w2 = runden(static_cast<double>(h) * breite / hoehe);
  const std::int64_t h2 = runden(static_cast<double>(w) * hoehe / breite);
  w = std::min(w, w2);
  h = std::min(h, h2);
  return {static_cast<std::uint32_t>(w / 2 * 2), static_cast<std::uint32_t>(h / 2 * 2)};
}

bool weiche_verbindung(const std::vector<auftrag::FolgeTeil>& teile, std::size_t p) {
  return p > 0 && p < teile.size() && teile[p].uebergang != auftrag::Uebergang::hart && blende_laenge(teile, p) > 0;
}

}  // namespace

std::int64_t bildnummer(double sekunden, const std::string& fps_text) {
  // The rate as ffmpeg parses "25.0000": digits over a power of ten.
  std::int64_t zaehler = 0, nenner = 1;
  bool komma = false;
  for (const char c : fps_text) {
    if (c == '.') {
      komma = true;
      continue;
    }
    zaehler = zaehler * 10 + (c - '0');
    if (komma) nenner *= 10;
  }
  const long double us = std::llround(sekunden * 1e6);
  return std::llround(us * zaehler / (static_cast<long double>(nenner) * 1e6L));
}

namespace {

// The children of a plan: the picture runs, each read by one ffmpeg, every run split at its
// prepared parts (each prepared part alone, the source parts between them together, joined by
// cuts): an ffmpeg opens every prepared file of its run at once, and holds what it read ahead of
// each until it ends. A stretch of a blurred or zoomed run takes the run's blur and camera from
// its own first frame on (see `Laufstrecke`).
std::vector<Laufbild> kind_laeufe(const auftrag::ClipAuftrag& auftrag) {
  const auto& teile = *auftrag.folge;
  std::vector<Laufbild> kinder;
  for (const auto& lauf : bild_laeufe(teile, auftrag.blende)) {
    const std::size_t vorher = kinder.size();
    std::size_t anfang = lauf.von;
    for (std::size_t i = lauf.von + 1; i < lauf.bis; ++i) {
      if (!ersatz_datei(teile[i]) && !ersatz_datei(teile[i - 1])) continue;
      kinder.push_back({anfang, i, lauf.von, lauf.bis});
      anfang = i;
    }
    kinder.push_back({anfang, lauf.bis, lauf.von, lauf.bis});
    if (kinder.size() == vorher + 1) kinder.back().lauf_bis = 0;  // the run whole
  }
  return kinder;
}

// Whether every child gives frames of `breite`×`hoehe`: a zoomed run, or one with slowed or
// sharpened files, is scaled to the source fitted by its share of 1920; a close-up file has the
// clip's size.
bool masse_passen(const auftrag::ClipAuftrag& auftrag, const auftrag::QuelleInfo& quelle, std::uint32_t breite,
                  std::uint32_t hoehe) {
  const auto& teile = *auftrag.folge;
  const std::uint32_t s = std::max(quelle.breite, quelle.hoehe);
  const double q0 = std::min(1920.0 / std::max(s, 1u), 1.0);
  const bool anteil_passt = baustein::gerade(q0 * quelle.breite) == breite && baustein::gerade(q0 * quelle.hoehe) == hoehe;
  const bool nah_passt = auftrag::clip_masse(quelle) == std::pair{breite, hoehe};
  for (const auto& lauf : bild_laeufe(teile, auftrag.blende)) {
    if (teile[lauf.von].nah_pfad) {
      if (!nah_passt) return false;
      continue;
    }
    const bool vorbereitet = std::any_of(teile.begin() + static_cast<std::ptrdiff_t>(lauf.von),
                                         teile.begin() + static_cast<std::ptrdiff_t>(lauf.bis),
                                         [](const auftrag::FolgeTeil& t) { return ersatz_datei(t).has_value(); });
    if ((vorbereitet || lauf_zoom(teile.data() + lauf.von, lauf.bis - lauf.von)) && !anteil_passt) return false;
  }
  return true;
}

}  // namespace

std::optional<RohPlan> rohplan(const auftrag::ClipAuftrag& auftrag, const std::string& ausgabe_pfad, const std::string& encoder,
                               const auftrag::QuelleInfo& quelle) {
  if (!auftrag.folge || auftrag.folge->empty() || quelle.breite == 0 || quelle.hoehe == 0) return std::nullopt;
  const auto& teile = *auftrag.folge;
  const bool vorbereitet =
      std::any_of(teile.begin(), teile.end(), [](const auftrag::FolgeTeil& t) { return ersatz_datei(t).has_value(); });
  const auto laeufe_b = kind_laeufe(auftrag);
  // One run of source parts alone is one graph: its readers take the parts in turn.
  if (laeufe_b.size() < 2 && !vorbereitet) return std::nullopt;

  // Every run's frames have one size: the source fitted into 1920, or the zoom's output size.
  const auto [breite, hoehe] = eingepasst(quelle.breite, quelle.hoehe, 1920);
  if (!masse_passen(auftrag, quelle, breite, hoehe)) return std::nullopt;
  // Where each part starts on the crossfaded timeline, and where each fade starts, in frames.
  const double f = baustein::arbeits_fps(quelle.fps);
  const std::string fps_text = fest(f, 4);
  std::vector<double> start(teile.size(), 0.0);
  double ende = teil_laenge(teile[0]);
  for (std::size_t i = 1; i < teile.size(); ++i) {
    start[i] = ende - blende_laenge(teile, i);
    ende = start[i] + teil_laenge(teile[i]);
  }
  RohPlan plan;
  plan.bild_bytes = static_cast<std::size_t>(breite) * hoehe + 2 * static_cast<std::size_t>(breite / 2) * (hoehe / 2);
  plan.kodierer = args_mit_bildrohr(auftrag, ausgabe_pfad, encoder, quelle, {breite, hoehe});
  std::vector<std::int64_t> erstes(laeufe_b.size(), 0);
  for (std::size_t k = 1; k < laeufe_b.size(); ++k) {
    const double versatz = std::round(f * start[laeufe_b[k].von]) / f;
    erstes[k] = bildnummer(versatz, fps_text);
    if (erstes[k] < erstes[k - 1]) return std::nullopt;
  }
  // A hand-over file holds the outgoing frames of a fade (a frame more either side for rounding);
  // two are full at once: the one being blended while the next one is written. A cut hands nothing
  // over.
  std::vector<std::uint64_t> gehalten;
  for (std::size_t k = 1; k < laeufe_b.size(); ++k) {
    const long long bilder =
        weiche_verbindung(teile, laeufe_b[k].von) ? std::llround(blende_laenge(teile, laeufe_b[k].von) * f) + 2 : 0;
    gehalten.push_back(static_cast<std::uint64_t>(std::max(bilder, 0LL)) * plan.bild_bytes);
  }
  for (std::size_t k = 0; k < gehalten.size(); ++k)
    plan.zwischen_bytes = std::max(plan.zwischen_bytes, gehalten[k] + (k + 1 < gehalten.size() ? gehalten[k + 1] : 0));
  for (std::size_t k = 0; k < laeufe_b.size(); ++k) {
    Laufkind kind{laufbild_args(auftrag, quelle, laeufe_b[k]), erstes[k], std::nullopt, k % 2, 0};
    if (k + 1 < laeufe_b.size() && weiche_verbindung(teile, laeufe_b[k + 1].von)) kind.halten_ab = erstes[k + 1];
    if (k > 0 && weiche_verbindung(teile, laeufe_b[k].von))
      kind.blende = std::llround(blende_laenge(teile, laeufe_b[k].von) * f);
    plan.kinder.push_back(std::move(kind));
  }
  std::vector<std::vector<std::string>> eigene;
  for (const auto& lauf : laeufe_b) eigene.push_back(laufbild_args(auftrag, quelle, {lauf.von, lauf.bis}, true));
  plan.sammel = sammeln(eigene, quelle);
  return plan;
}

}  // namespace vesk::clips
