// One sharpened part file: an ffmpeg reader of the source range, the windows through the network,
// an ffmpeg writer into the temporary "<…>.teil.mkv", then the rename.
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "clips/erzeugen.hpp"
#include "lib/fehler.hpp"
#include "lib/kindlauf.hpp"
#include "lib/kindprozess.hpp"
#include "lib/protokoll.hpp"
#include "lib/text.hpp"
#include "lib/zahlen.hpp"
#include "maske/rohr.hpp"
#include "nachschaerfen/fenster.hpp"
#include "nachschaerfen/schreiben.hpp"
#include "nachschaerfen/stufe.hpp"
#include "sidecar/sidecar.hpp"

namespace vesk::nachschaerfen {

namespace fs = std::filesystem;
using Uhr = std::chrono::steady_clock;

namespace {

constexpr std::size_t MIB = 1024 * 1024;

double sekunden_seit(Uhr::time_point t) { return std::chrono::duration<double>(Uhr::now() - t).count(); }

fs::path teil_pfad(const fs::path& ziel) {
  fs::path teil = ziel;
  return teil.replace_extension("teil.mkv");
}

void melden_fortschritt(const Fortschritt& f, std::uint64_t bild) {
  if (bild % 4 != 0 && bild != f.gesamt) return;
  const double rest = sekunden_seit(f.start) / double(bild) * double(f.gesamt - bild);
  const double anteil = f.von + (f.bis - f.von) * double(bild) / double(std::max<std::uint64_t>(f.gesamt, 1));
  f.app->senden("clip-fortschritt",
                clips::ClipFortschritt{f.mark_id, anteil,
                                       fmt::format("Nachschärfen · Bild {} von {}, {}", bild, f.gesamt, rest_text(rest))});
}

}  // namespace

void rechnen(const NetzSperre::Halter& netz, const Teilauftrag& a, const std::string& quelle_pfad, double quelle_fps,
             const zwischenbilder::Farbe& farbe, bool mit_ton, const Fortschritt& f) {
  const auto beginn = Uhr::now();
  const double rate = quelle_fps > 0 ? quelle_fps : 30.0;
  const std::uint32_t n = bilder_der_datei(a.teil, rate);
  const std::uint32_t W = a.breite, H = a.hoehe;
  const fs::path ffmpeg = sidecar::sidecar_pfad("ffmpeg");
  const fs::path teil = teil_pfad(a.ziel);
  std::error_code egal;
  fs::remove(teil, egal);  // a leftover (or a planted link) is replaced, never written through
  maske::sigpipe_aus();

  using kindprozess::Lauf;
  Lauf leser(ffmpeg, zwischenbilder::lese_args(a.teil, quelle_pfad, a.grenze, W, H, farbe, n, quelle_fps),
             Lauf::Art::lesen, "Nachschärfen lesen");
  Lauf schreiber(ffmpeg, schreib_args(a.teil, quelle_pfad, W, H, farbe, mit_ton, text::pfad_text(teil), quelle_fps),
                 Lauf::Art::schreiben, "Nachschärfen schreiben");
  maske::RohrSchreiber aus(Fd(schreiber.eingabe().freigeben()), 4 * MIB);
  const int ein = leser.ausgabe().get();

  std::vector<std::uint8_t> bild(std::size_t(W) * H * 3);
  std::vector<std::uint8_t> letztes;
  double netz_s = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    bool voll = false;
    try {
      voll = maske::genau_lesen(ein, bild);
    } catch (const std::exception& e) {
      throw Fehler(fmt::format("Bild lesen: {}", e.what()));
    }
    if (!voll) {
      // The source ended early: the last frame stands in for the missing ones.
      if (letztes.empty()) throw Fehler("Die Quelle liefert zum Nachschärfen kein Bild");
      bild = letztes;
    } else {
      const Kasten& kasten = a.kaesten[std::min<std::size_t>(i, a.kaesten.size() - 1)];
      const auto t = Uhr::now();
      const auto scharf = netz.rechnen([&](auto& schaerfer) { return kasten_schaerfen(*schaerfer, bild, W, kasten); });
      netz_s += sekunden_seit(t);
      einmischen(bild, W, H, kasten, scharf, a.staerke);
    }
    try {
      aus.schreiben(bild);
    } catch (const std::exception& e) {
      throw Fehler(fmt::format("Nachschärfen schreiben: {}", e.what()));
    }
    if (voll) letztes = bild;
    melden_fortschritt(f, f.fertig + i + 1);
  }

  aus.schliessen();
  char rest[65536];
  while (::read(ein, rest, sizeof rest) > 0) {
  }
  const auto leser_code = leser.warten();
  const auto schreiber_code = schreiber.warten();
  const bool leser_gut = leser_code == 0, schreiber_gut = schreiber_code == 0;
  if (!leser_gut || !schreiber_gut) {
    fs::remove(teil, egal);
    throw Fehler(fmt::format("ffmpeg (Nachschärfen {}): {}", leser_gut ? "schreiben" : "lesen",
                             leser_gut ? schreiber.fehlertext() : leser.fehlertext()));
  }
  std::error_code e;
  fs::rename(teil, a.ziel, e);
  if (e) throw Fehler(fmt::format("Nachschärfen ablegen: {}", e.message()));
  melden("[nachschaerfen]",
         fmt::format("{:.2f}–{:.2f} s ×{}: {} Bilder {}×{}, Kasten {}×{}, Stärke {:.2f} in {:.1f} s · Netz {:.0f} ms je Bild",
                     a.teil.von, a.teil.bis, kurz(a.teil.tempo), n, W, H, a.kaesten.front().breite,
                     a.kaesten.front().hoehe, a.staerke, sekunden_seit(beginn), netz_s * 1000 / std::max(n, 1u)));
}

}  // namespace vesk::nachschaerfen
