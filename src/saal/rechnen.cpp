/*
 * Runs the plate job as one loop over three ffmpeg children: an image and its mask are read in
 * step, turned into a window entry and linked to the entry before it, and then the frames with
 * enough successors are filled and written. After the last image a final pass writes the frames
 * still waiting. The children are then wound up in a fixed order, and the temporary file takes the
 * target name only if all three succeeded. One state object carries window, counters and times
 * through the loop.
 */
#include "saal/rechnen.hpp"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <unistd.h>

#include <fmt/format.h>

#include "clips/zeitachse.hpp"
#include "lib/fehler.hpp"
#include "lib/kindlauf.hpp"
#include "lib/protokoll.hpp"
#include "lib/teildatei.hpp"
#include "lib/zahlen.hpp"
#include "maske/speicher.hpp"
#include "sidecar/sidecar.hpp"

namespace vesk::saal {

namespace fs = std::filesystem;
using Uhr = std::chrono::steady_clock;

namespace {

constexpr std::size_t MIB = 1024 * 1024;
constexpr std::uint64_t ALLE_BILDER = 1'073'741'824;

double sekunden_seit(Uhr::time_point t) { return std::chrono::duration<double>(Uhr::now() - t).count(); }

// Reads exactly one frame of `puffer.size()` bytes: false at the stream's end.
bool bild_lesen(int fd, std::vector<std::uint8_t>& puffer) {
  try {
    return maske::genau_lesen(fd, puffer);
  } catch (const std::exception& e) {
    throw Fehler(std::string("Bild lesen: ") + e.what());
  }
}

// Called once an image has arrived, so here the end of the stream is an error too. Both causes end
// in one message with the frame's index, which starts at 0 because the frame is not counted yet.
void maske_lesen(int fd, std::vector<std::uint8_t>& puffer, std::uint64_t gelesen) {
  std::string grund;
  try {
    if (maske::genau_lesen(fd, puffer)) return;
    grund = maske::DATENENDE;
  } catch (const std::exception& e) {
    grund = e.what();
  }
  throw Fehler(fmt::format("Maske lesen (Bild {}): {}", gelesen, grund));
}

// Reads a stream to its end (a reader that was cut off would fail).
void rest_verwerfen(int fd) {
  std::vector<std::uint8_t> weg(64 * 1024);
  for (;;) {
    const ssize_t k = ::read(fd, weg.data(), weg.size());
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) throw Fehler(std::strerror(errno));
    if (k == 0) return;
  }
}

// Everything the frame loop keeps.
struct Lauf {
  Masse masse;
  double fps = 30;
  // Expected number of frames, at least 1 since progress divides by it. The loop itself runs until
  // the image stream ends.
  std::uint64_t n = 1;
  Uhr::time_point start = Uhr::now();
  Fenster fenster;
  // Index into the window, not into the clip: it moves back by one when the front entry is
  // dropped.
  std::size_t naechstes = 0;
  std::uint64_t gelesen = 0;
  std::uint64_t ohne = 0;
  double merkmal_sekunden = 0;
  TafelZaehler zaehler;
};

// Turns one image and its mask into a window entry. The homography is stored in the previous entry
// and leads forward to this one, so the newest entry has no link until its successor arrives.
void aufnehmen(Lauf& l, std::vector<std::uint8_t> bild, const std::vector<std::uint8_t>& person) {
  const auto w = l.masse.breite, h = l.masse.hoehe;
  Eintrag e;
  e.loch = loch_aus(person, w, h);
  // The clock starts after the hole mask, so the feature time covers grey image, corners, matching
  // and homography.
  const auto t = Uhr::now();
  e.merkmale = merkmale(grau_aus(bild), e.loch, w, h);
  if (!l.fenster.empty()) {
    Eintrag& vorher = l.fenster.back();
    const auto paare = treffer(vorher.merkmale, e.merkmale);
    if (const auto hg = homographie(paare)) {
      vorher.weiter = {Verbindung::Stand::da, *hg};
    } else {
      vorher.weiter.stand = Verbindung::Stand::keine;
      ++l.ohne;
    }
  }
  l.merkmal_sekunden += sekunden_seit(t);
  // Moved only now, because the grey image above still reads the pixels.
  e.bild = std::move(bild);
  l.fenster.push_back(std::move(e));
  ++l.gelesen;
}

void melden_fortschritt(const Lauf& l, const Fortschritt& fortschritt) {
  if (l.gelesen % 5 != 0 && l.gelesen != l.n) return;
  const double geschrieben = double(l.zaehler.geschrieben);
  // A frame that is read but not yet written counts 0.3. With 100 read, 10 written and 200
  // expected, f is (10 + 27) / 200 = 0.185; after 37 s that leaves 0.815 · 37 / 0.185 = 163 s,
  // shown as 3 min. The floor of 0.01 keeps the first estimates finite.
  const double f = (geschrieben + 0.3 * (double(l.gelesen) - geschrieben)) / double(l.n);
  const double rest = (1 - f) * sekunden_seit(l.start) / std::max(f, 0.01);
  fortschritt(std::min(f, 0.99), fmt::format("Saal ohne Paar · Bild {} von {}, {}", l.gelesen, l.n, rest_text(rest)));
}

Statistik statistik(const Lauf& l) {
  const double bilder = double(std::max<std::uint64_t>(l.gelesen, 1));
  const auto& z = l.zaehler;
  Statistik s;
  s.bilder = l.gelesen;
  s.sekunden = sekunden_seit(l.start);
  // Averaged over all frames read, whereas the network time below is averaged over the frames that
  // needed it.
  s.tafel_ms = (l.merkmal_sekunden + z.fuell_sekunden) * 1000 / bilder;
  s.netz_ms = z.netz_sekunden * 1000 / double(std::max<std::uint64_t>(z.netz_bilder, 1));
  s.netz_bilder = z.netz_bilder;
  s.anteil = z.geschrieben ? z.anteil_summe / double(z.geschrieben) : 0.0;
  s.ohne_ausrichtung = l.ohne;
  return s;
}

void zeile_melden(const Lauf& l, const Statistik& s) {
  const double bilder = double(std::max<std::uint64_t>(l.gelesen, 1));
  melden("[saal]", fmt::format("{} Bilder {}×{} in {:.1f} s · Tafel {:.0f} ms je Bild (Merkmale {:.0f}) · Lücke zu "
                               "{:.0f} % aus der Tafel · LaMa in {} Bildern ({:.0f} ms je Bild) · {} Übergänge ohne "
                               "Ausrichtung",
                               s.bilder, l.masse.breite, l.masse.hoehe, s.sekunden, s.tafel_ms,
                               l.merkmal_sekunden * 1000 / bilder, s.anteil * 100, s.netz_bilder, s.netz_ms,
                               s.ohne_ausrichtung));
}

}  // namespace

std::string rest_text(double r) {
  // Minutes are rounded to the nearest, seconds up to the next ten: 90 gives 2 min, 85 gives 90 s.
  // A negative rest, possible when more frames come than expected, becomes 0 s.
  if (r >= 90) return "noch etwa " + kurz(std::round(r / 60)) + " min";
  return "noch etwa " + kurz(std::max(std::ceil(r / 10) * 10, 0.0)) + " s";
}

std::vector<std::string> schreiber_args(Masse m, double fps, const fs::path& teil) {
  // Raw video has no header, so pixel format, size and rate must stand before "-i" to describe the
  // input.
  return {"-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
          fmt::format("{}x{}", m.breite, m.hoehe), "-r", fest(fps, 4), "-i", "-", "-c:v", "ffv1", "-level", "3",
          "-pix_fmt", "bgr0", teil.string()};
}

std::vector<std::string> masken_leser_args(const fs::path& maske, Masse m) {
  return {"-loglevel", "error", "-nostdin", "-i", maske.string(), "-vf",
          fmt::format("scale={}:{}:flags=area", m.breite, m.hoehe), "-f", "rawvideo", "-pix_fmt", "gray", "pipe:1"};
}

void ausgeben(Fenster& fenster, std::size_t& naechstes, bool letzt, maske::RohrSchreiber& schreiber, Masse masse,
              Fueller& fueller, Puffer& puffer, TafelZaehler& z) {
  // With a reach of 90, frame 0 waits until the window holds 91 entries. In the last pass the wait
  // is dropped and the rest is written with fewer successors.
  while (naechstes < fenster.size() && (letzt || fenster.size() - naechstes - 1 >= REICHWEITE)) {
    const auto t = Uhr::now();
    const Tafelbild tafel = tafel_fuellen(fenster, naechstes, masse, fueller, puffer);
    const double dauer = sekunden_seit(t);
    // The network's share is taken out here and booked separately below.
    z.fuell_sekunden += dauer - (tafel.netz_lief ? tafel.netz_sekunden : 0.0);
    if (tafel.netz_lief) {
      z.netz_sekunden += tafel.netz_sekunden;
      ++z.netz_bilder;
    }
    z.anteil_summe += tafel.anteil;
    ++z.geschrieben;
    try {
      schreiber.schreiben(tafel.bild);
    } catch (const std::exception& e) {
      throw Fehler(std::string("Saal schreiben: ") + e.what());
    }
    ++naechstes;
    // After index 90 is written, naechstes is 91; the front entry goes and naechstes returns to
    // 90. The next frame thus keeps 90 predecessors, and the window stays at 181 entries at most
    // while the loop runs.
    if (naechstes - 1 >= REICHWEITE) {
      fenster.pop_front();
      --naechstes;
    }
  }
}

Statistik rechnen(const clips::ClipAuftrag& auftrag, const clips::QuelleInfo& quelle, const fs::path& modell_ordner,
                  const maske::Dateien& dateien, const fs::path& ziel, const Fortschritt& fortschritt) {
  Lauf l;
  l.masse = klein_masse(quelle, auftrag);
  l.fps = maske::raster(quelle);
  l.n = std::max<std::uint64_t>(
      std::uint64_t(std::max(std::round(l.fps * clips::dauer(clips::plenvik(auftrag))), 0.0)), 1);
  const fs::path ffmpeg = sidecar::sidecar_pfad("ffmpeg");
  // Taken before any child starts and held until return, so a wait for another plate leaves no
  // ffmpeg idling.
  auto halter = netz(modell_ordner).sperren();
  if (halter.vergiftet()) throw Fehler("Saal-Modell gesperrt");
  // By default a write to a pipe whose reader has died ends the process with SIGPIPE; the writing
  // step relies on getting an error instead.
  maske::sigpipe_aus();

  const auto w = l.masse.breite, h = l.masse.hoehe;
  const fs::path teil = maske::mit_endung(ziel, "teil.mkv");
  using kindprozess::Lauf;
  // From the using declaration on, Lauf means the child process, no longer the loop state that l
  // was declared with.
  Lauf bilder(maske::roh_leser(ffmpeg, dateien.roh, 0, ALLE_BILDER, maske::Groesse{w, h}, l.fps));
  if (!bilder.ausgabe().offen()) throw Fehler("ffmpeg ohne Ausgabe");
  Lauf masken(ffmpeg, masken_leser_args(dateien.maske, l.masse), Lauf::Art::lesen, "Masken lesen");
  Lauf schreiber_kind(ffmpeg, schreiber_args(l.masse, l.fps, teil), Lauf::Art::schreiben, "Saal schreiben");
  maske::RohrSchreiber schreiber(Fd(schreiber_kind.eingabe().freigeben()), 4 * MIB);

  Puffer puffer;
  std::vector<std::uint8_t> person(std::size_t(w) * h);
  for (;;) {
    // A fresh buffer for each frame, since the window takes it over. The mask buffer is reused
    // because only the hole derived from it is kept.
    std::vector<std::uint8_t> bild(std::size_t(w) * h * 3);
    if (!bild_lesen(bilder.ausgabe().get(), bild)) break;
    maske_lesen(masken.ausgabe().get(), person, l.gelesen);
    aufnehmen(l, std::move(bild), person);
    halter.rechnen([&](std::unique_ptr<Fueller>& f) {
      ausgeben(l.fenster, l.naechstes, false, schreiber, l.masse, *f, puffer, l.zaehler);
    });
    melden_fortschritt(l, fortschritt);
  }
  halter.rechnen([&](std::unique_ptr<Fueller>& f) {
    ausgeben(l.fenster, l.naechstes, true, schreiber, l.masse, *f, puffer, l.zaehler);
  });
  // ffmpeg finishes the file when its input ends, so the pipe must be closed before the wait
  // below, which would otherwise not return.
  schreiber.schliessen();
  // The mask video may be longer than the images; its reader could not exit cleanly with frames
  // left in the pipe.
  rest_verwerfen(masken.ausgabe().get());
  const auto code_bilder = bilder.warten();
  const auto code_masken = masken.warten();
  const auto code_schreiber = schreiber_kind.warten();
  const auto gut = [](const std::optional<int>& c) { return c && *c == 0; };
  TeilDatei teil_datei(teil, Uebernehmen{});
  // Clean exits are not enough: without a single frame there is no plate.
  if (gut(code_bilder) && gut(code_masken) && gut(code_schreiber) && l.gelesen > 0) {
    teil_datei.ablegen(ziel, "Saal ablegen");
    const Statistik s = statistik(l);
    zeile_melden(l, s);
    return s;
  }
  // The readers are looked at before the writer, and the first failed child supplies the error
  // text.
  Lauf& schuld = !gut(code_bilder) ? bilder : !gut(code_masken) ? masken : schreiber_kind;
  const char* name = !gut(code_bilder) ? "Bilder lesen" : !gut(code_masken) ? "Masken lesen" : "Saal schreiben";
  throw Fehler(fmt::format("ffmpeg (Saal, {}): {}", name, schuld.fehlertext()));
}

}  // namespace vesk::saal
