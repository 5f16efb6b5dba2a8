// One sharpened part file: an ffmpeg reader of the source range, the windows through the network,
// an ffmpeg writer into the temporary "<…>.teil.mkv", then the rename. Reading and cutting tiles,
// the network, and blending and writing overlap in a band of three steps (band.hpp).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "clips/erzeugen.hpp"
#include "lib/fehler.hpp"
#include "lib/kindlauf.hpp"
#include "lib/kindprozess.hpp"
#include "lib/protokoll.hpp"
#include "lib/teildatei.hpp"
#include "lib/text.hpp"
#include "lib/zahlen.hpp"
#include "maske/rohr.hpp"
#include "nachschaerfen/band.hpp"
#include "nachschaerfen/fenster.hpp"
#include "nachschaerfen/schreiben.hpp"
#include "nachschaerfen/stufe.hpp"
#include "sidecar/sidecar.hpp"

namespace vesk::nachschaerfen {

namespace fs = std::filesystem;
using Uhr = std::chrono::steady_clock;

namespace {

constexpr std::size_t MIB = 1024 * 1024;
constexpr std::size_t ROHR = MIB;  // the most an unprivileged process may ask for by default

double sekunden_seit(Uhr::time_point t) { return std::chrono::duration<double>(Uhr::now() - t).count(); }

fs::path teil_pfad(const fs::path& ziel) {
  fs::path teil = ziel;
  return teil.replace_extension("teil.mkv");
}

void melden_fortschritt(const Fortschritt& f, std::uint64_t bild) {
  if (bild % 4 != 0 && bild != f.gesamt) return;
  const double rest = sekunden_seit(f.start) / double(bild) * double(f.gesamt - bild);
  const double anteil = f.von + (f.bis - f.von) * double(bild) / double(std::max<std::uint64_t>(f.gesamt, 1));
  try {
    f.app->senden("clip-fortschritt", clips::ClipFortschritt{f.mark_id, anteil,
                                                             fmt::format("Nachschärfen · Bild {} von {}, {}", bild,
                                                                         f.gesamt, rest_text(rest))});
  } catch (...) {
    // A page that cannot take the event does not stop the stage.
  }
}

// The frames of a part on their way: read and cut into tiles, through the network, blended back
// and written. Slots as the band needs them (see band.hpp).
struct Strom {
  std::uint32_t breite = 0, hoehe = 0;
  std::vector<std::uint8_t> bild[3];  // frame i in slot i % 3, from reading to writing
  bool voll[3] = {};                  // false: the source ended before frame i
  std::vector<float> kacheln[2];      // the tiles of frame i in slot i % 2
  Fenstersumme summe[2];              // the network's output of frame i in slot i % 2
  std::vector<std::uint8_t> letztes;  // the last written frame that came from the source
  bool zu_ende = false;
  double netz_s = 0;
};

void lesen(Strom& l, const Teilauftrag& a, int ein, std::size_t i) {
  auto& bild = l.bild[i % 3];
  bool voll = false;
  if (!l.zu_ende) {
    try {
      voll = maske::genau_lesen(ein, bild);
    } catch (const std::exception& e) {
      throw Fehler(fmt::format("Bild lesen: {}", e.what()));
    }
  }
  l.voll[i % 3] = voll;
  if (!voll) {
    // The source ended early: the last frame stands in for the missing ones.
    if (i == 0) throw Fehler("Die Quelle liefert zum Nachschärfen kein Bild");
    l.zu_ende = true;
    return;
  }
  const Kasten& kasten = a.kaesten[std::min<std::size_t>(i, a.kaesten.size() - 1)];
  auto& kacheln = l.kacheln[i % 2];
  const std::size_t zahl = kachel_zahl(kasten);
  kacheln.resize(zahl * KACHEL_WERTE);
  for (std::size_t j = 0; j < zahl; ++j)
    kachel_fuellen(bild, l.breite, kasten, j, std::span(kacheln).subspan(j * KACHEL_WERTE, KACHEL_WERTE));
}

void schaerfen(Strom& l, const Teilauftrag& a, const NetzSperre::Halter& netz, std::size_t i) {
  if (!l.voll[i % 3]) return;
  const Kasten& kasten = a.kaesten[std::min<std::size_t>(i, a.kaesten.size() - 1)];
  const auto t = Uhr::now();
  auto& summe = l.summe[i % 2];
  const std::span<const float> kacheln = l.kacheln[i % 2];
  summe_anfangen(summe, kasten);
  netz.rechnen([&](auto& schaerfer) {
    for (std::size_t j = 0; j < kachel_zahl(kasten); ++j)
      kachel_addieren(summe, j, schaerfer->rechnen(kacheln.subspan(j * KACHEL_WERTE, KACHEL_WERTE)));
  });
  l.netz_s += sekunden_seit(t);
}

void schreiben(Strom& l, const Teilauftrag& a, maske::RohrSchreiber& aus, std::size_t i) {
  auto& bild = l.bild[i % 3];
  const bool voll = l.voll[i % 3];
  if (voll) {
    auto& summe = l.summe[i % 2];
    summe_teilen(summe);
    einmischen(bild, l.breite, l.hoehe, summe.kasten, summe.werte, a.staerke);
  }
  try {
    aus.schreiben(voll ? bild : l.letztes);
  } catch (const std::exception& e) {
    throw Fehler(fmt::format("Nachschärfen schreiben: {}", e.what()));
  }
  if (voll) l.letztes = bild;
}

// Reader → band → writer into `teil`; the children are ended when this returns or throws.
double teil_schreiben(const NetzSperre::Halter& netz, const Teilauftrag& a, const std::string& quelle_pfad,
                      double quelle_fps, const zwischenbilder::Farbe& farbe, bool mit_ton, const Fortschritt& f,
                      const fs::path& teil) {
  const std::uint32_t n = bilder_der_datei(a.teil, quelle_fps > 0 ? quelle_fps : 30.0);
  const fs::path ffmpeg = sidecar::sidecar_pfad("ffmpeg");
  using kindprozess::Lauf;
  Lauf leser(ffmpeg, zwischenbilder::lese_args(a.teil, quelle_pfad, a.grenze, a.breite, a.hoehe, farbe, n, quelle_fps),
             Lauf::Art::lesen, "Nachschärfen lesen");
  Lauf schreiber(ffmpeg,
                 schreib_args(a.teil, quelle_pfad, a.breite, a.hoehe, farbe, mit_ton, text::pfad_text(teil), quelle_fps),
                 Lauf::Art::schreiben, "Nachschärfen schreiben");
  // Larger pipes: a frame crosses in a few hand-overs instead of a hundred.
  ::fcntl(leser.ausgabe().get(), F_SETPIPE_SZ, int(ROHR));
  ::fcntl(schreiber.eingabe().get(), F_SETPIPE_SZ, int(ROHR));
  maske::RohrSchreiber aus(Fd(schreiber.eingabe().freigeben()), 4 * MIB);
  const int ein = leser.ausgabe().get();

  Strom l;
  l.breite = a.breite;
  l.hoehe = a.hoehe;
  for (auto& bild : l.bild) bild.resize(std::size_t(a.breite) * a.hoehe * 3);
  band(
      n, [&](std::size_t i) { lesen(l, a, ein, i); }, [&](std::size_t i) { schaerfen(l, a, netz, i); },
      [&](std::size_t i) {
        schreiben(l, a, aus, i);
        melden_fortschritt(f, f.fertig + i + 1);
      });

  try {
    aus.schliessen();
  } catch (const std::exception& e) {
    throw Fehler(fmt::format("Nachschärfen schreiben: {}", e.what()));
  }
  char rest[65536];
  while (::read(ein, rest, sizeof rest) > 0) {
  }
  const auto leser_code = leser.warten();
  const auto schreiber_code = schreiber.warten();
  const bool leser_gut = leser_code == 0, schreiber_gut = schreiber_code == 0;
  if (!leser_gut || !schreiber_gut)
    throw Fehler(fmt::format("ffmpeg (Nachschärfen {}): {}", leser_gut ? "schreiben" : "lesen",
                             leser_gut ? schreiber.fehlertext() : leser.fehlertext()));
  return l.netz_s;
}

}  // namespace

void rechnen(const NetzSperre::Halter& netz, const Teilauftrag& a, const std::string& quelle_pfad, double quelle_fps,
             const zwischenbilder::Farbe& farbe, bool mit_ton, const Fortschritt& f) {
  const auto beginn = Uhr::now();
  const std::uint32_t n = bilder_der_datei(a.teil, quelle_fps > 0 ? quelle_fps : 30.0);
  // A leftover (or a planted link) is replaced, never written through; nothing half-written stays.
  TeilDatei teil(teil_pfad(a.ziel));
  maske::sigpipe_aus();
  const double netz_s = teil_schreiben(netz, a, quelle_pfad, quelle_fps, farbe, mit_ton, f, teil.pfad());
  teil.ablegen(a.ziel, "Nachschärfen ablegen");
  melden("[nachschaerfen]",
         fmt::format("{:.2f}–{:.2f} s ×{}: {} Bilder {}×{}, Kasten {}×{}, Stärke {:.2f} in {:.1f} s · Netz {:.0f} ms je Bild",
                     a.teil.von, a.teil.bis, kurz(a.teil.tempo), n, a.breite, a.hoehe, a.kaesten.front().breite,
                     a.kaesten.front().hoehe, a.staerke, sekunden_seit(beginn), netz_s * 1000 / std::max(n, 1u)));
}

}  // namespace vesk::nachschaerfen
