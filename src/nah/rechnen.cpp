// Rendering one close-up part: the render's frames of the part in, the crop path per frame, the
// part file out.
#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "clips/erzeugen.hpp"
#include "clips/graphdatei.hpp"
#include "lib/fehler.hpp"
#include "lib/kindlauf.hpp"
#include "lib/kindprozess.hpp"
#include "lib/protokoll.hpp"
#include "lib/teildatei.hpp"
#include "lib/text.hpp"
#include "rechengrund/rohr.hpp"
#include "nah/stufe.hpp"
#include "sidecar/sidecar.hpp"

namespace vesk::nah {

namespace fs = std::filesystem;
using Uhr = std::chrono::steady_clock;
using kindprozess::Lauf;

namespace {

constexpr std::size_t MIB = 1024 * 1024;
constexpr const char* KEIN_BILD = "Die Quelle liefert für die Ultranahaufnahme kein Bild";

double sekunden_seit(Uhr::time_point t) { return std::chrono::duration<double>(Uhr::now() - t).count(); }

// The reader ended before the part's first frame: its own error when it failed, else the
// stage's text.
[[noreturn]] void ohne_erstes_bild(Lauf& leser) {
  // A reader that ended normally, or failed without leaving any text, gets the stage's general
  // message.
  const auto code = leser.warten();
  const std::string text = leser.fehlertext();
  if (code != 0 && !text.empty()) throw Fehler("ffmpeg (Ultranah lesen): " + text::werkzeug_ursache(text));
  throw Fehler(KEIN_BILD);
}

void melden_fortschritt(const Fortschritt& f, std::size_t d) {
  // Reports every fourth frame and the very last one: of 10 frames in total, frames 4, 8 and 10.
  if (d % 4 != 0 && d != f.gesamt) return;
  // Mean time per finished frame times the frames left: 20 s for 40 of 100 frames leaves 0.5 · 60
  // = 30 s. `d` must be at least 1.
  const double rest = sekunden_seit(f.start) / double(d) * double(f.gesamt - d);
  // Maps the share done into the stage's own span: from 0.2 to 0.6 with 40 of 100 frames done
  // gives 0.36.
  const double anteil = f.von + (f.bis - f.von) * double(d) / double(std::max<std::size_t>(f.gesamt, 1));
  try {
    f.app->senden("clip-fortschritt",
                  clips::ClipFortschritt{f.mark_id, anteil,
                                         fmt::format("Ultranah · Bild {} von {}, {}", d, f.gesamt, restzeit_text(rest))});
  } catch (...) {
  }
}

// `wege` counts uses, not frames: a frame blended from two ways adds to two slots. Slot 0 is way
// 1, slot 1 is way 2, and slot 2 takes the rest.
struct Zaehler {
  std::size_t wege[3] = {0, 0, 0};
  double netz_ms = 0;
};

// The picture of one output frame: the weighted sum of its ways (in `summe` when there are several).
std::span<const float> bild_rechnen(Hochzieher* netz, Werkstatt& werkstatt, const std::vector<std::uint8_t>& bild,
                                    const NahJob& job, const Rechteck& r, const Wege& wege, std::vector<float>& summe,
                                    Zaehler& z) {
  // Weights are applied as given and not normalized, so they have to add up to 1 to keep the
  // brightness: 0.25 · 0.4 + 0.75 · 0.8 = 0.7. A single way is returned directly, with its weight
  // unread.
  for (std::size_t k = 0; k < wege.size(); ++k) {
    const auto [weg, gewicht] = wege[k];
    const auto t = Uhr::now();
    const auto teil = werkstatt.auf_dem_weg(netz, bild, job.arbeit_breite, job.arbeit_hoehe, r, weg, job.W, job.H);
    ++z.wege[weg == 1 ? 0 : weg == 2 ? 1 : 2];
    if (weg != 1) z.netz_ms += sekunden_seit(t) * 1000;
    if (wege.size() == 1) return teil;
    if (k == 0) summe.assign(teil.size(), 0.0f);
    for (std::size_t p = 0; p < teil.size(); ++p) summe[p] += gewicht * teil[p];
  }
  return summe;
}

// Waits for the writer's exit before the part gets its final name, so a failed encoding does not
// land at the target. The writer's input must be closed by then, or the wait would not end.
void ablegen(Lauf& schreiber, const NahJob& job) {
  TeilDatei teil(job.teil, Uebernehmen{});
  const auto code = schreiber.warten();
  if (code != 0) throw Fehler("ffmpeg (Ultranah schreiben): " + schreiber.fehlertext());
  teil.ablegen(job.ziel, "Ultranah ablegen");
}

}  // namespace

void rechnen(Hochzieher* netz, const NahJob& job, const Fortschritt& f) {
  const auto start = Uhr::now();
  // Writing to a pipe whose reader has gone would by default end the process by signal; with
  // SIGPIPE off, the write fails with an error that the loop can report.
  rechengrund::sigpipe_aus();
  const fs::path ffmpeg = sidecar::sidecar_pfad("ffmpeg");
  auto leser_args = job.leser;
  const clips::GraphDatei graph(leser_args, job.clip);
  Lauf leser(ffmpeg, leser_args, Lauf::Art::lesen, "Ultranah lesen");
  Lauf schreiber(ffmpeg, job.schreiber, Lauf::Art::schreiben, "Ultranah schreiben");
  // The descriptor moves from `schreiber` to `aus`, so closing `aus` is what tells the encoder
  // that its input is complete.
  rechengrund::RohrSchreiber aus(Fd(schreiber.eingabe().freigeben()), 4 * MIB);
  // Without a network each frame takes way 1 at full weight. The list is indexed by output frame.
  const auto wege = netz ? wege_der_bilder(job.zoom, job.bilder, job.arbeit_breite, job.W, job.H, job.fps)
                         : std::vector<Wege>(job.bilder, Wege{{1, 1.0f}});
  std::vector<std::uint8_t> bild(std::size_t(job.arbeit_breite) * job.arbeit_hoehe * 3), neu(bild.size());
  std::vector<std::uint8_t> rgb(std::size_t(job.W) * job.H * 3);
  Werkstatt werkstatt;
  std::vector<float> summe;
  Zaehler z;
  bool quelle_offen = true;
  for (std::size_t i = 0; i < job.bilder; ++i) {
    // If the reader delivers 58 of 60 frames, frames 58 and 59 are computed from picture 57, each
    // still with its own crop.
    if (quelle_offen) {
      try {
        // Reads into `neu`, so an incomplete frame cannot damage the last whole picture in `bild`.
        quelle_offen = rechengrund::genau_lesen(leser.ausgabe().get(), neu);
      } catch (const std::exception& e) {
        throw Fehler(std::string("Bild lesen: ") + e.what());
      }
      if (!quelle_offen && i == 0) ohne_erstes_bild(leser);  // later frames repeat the last whole one
      if (quelle_offen) bild.swap(neu);
    }
    const Rechteck r = ausschnitt(blick(job.zoom, i, job.fps), job.arbeit_breite, job.arbeit_hoehe);
    nach_rgb(bild_rechnen(netz, werkstatt, bild, job, r, wege[i], summe, z), job.W, job.H, rgb);
    try {
      aus.schreiben(rgb);
    } catch (const std::exception& e) {
      throw Fehler(std::string("Ultranah schreiben: ") + e.what());
    }
    melden_fortschritt(f, f.vorher + i + 1);
  }
  // Closing comes before the wait in `ablegen`, since the encoder finishes only at the end of its
  // input.
  aus.schliessen();
  leser.ausgabe().schliessen();  // the reader ends on its next write
  // The exit code is ignored, because closing the pipe early can make the reader fail although
  // every wanted frame has been taken.
  leser.warten();
  ablegen(schreiber, job);
  melden("[nah]", fmt::format("{} Bilder {}×{} → {}×{} in {:.1f} s · Netz {:.0f} ms je Bild · Wege: ohne Netz {}, "
                              "Hälfte {}, Viertel {}",
                              job.bilder, job.arbeit_breite, job.arbeit_hoehe, job.W, job.H, sekunden_seit(start),
                              z.netz_ms / double(std::max<std::size_t>(job.bilder, 1)), z.wege[0], z.wege[1],
                              z.wege[2]));
}

}  // namespace vesk::nah
