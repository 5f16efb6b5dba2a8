/*
 * Computes the gray person mask of a clip, one mask per working-size frame, by running ffmpeg
 * children over pipes and passing their frames to the networks. rechnen fills one shared Lauf and
 * runs the phases in order: paar_suchen stores the frames and finds a box for each, the boxes
 * become a crop plan, then stage schnell masks the crops with the large network, or stage genau
 * runs the service forwards and backwards and merges both. Later phases depend on what earlier
 * ones leave in Lauf, above all m, plan and fein. Results are built under temporary names and
 * renamed when finished, the mask last.
 */
#include "maske/rechnen.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "clips/args.hpp"
#include "clips/graphdatei.hpp"
#include "auftrag/zeitachse.hpp"
#include "lib/fehler.hpp"
#include "lib/kindlauf.hpp"
#include "lib/protokoll.hpp"
#include "lib/teildatei.hpp"
#include "lib/text.hpp"
#include "lib/zahlen.hpp"
#include "maske/ausschnitt.hpp"
#include "maske/band.hpp"
#include "rechengrund/rohr.hpp"
#include "maske/schlange.hpp"
#include "rechengrund/speicher.hpp"
#include "maske/zweifel.hpp"
#include "sidecar/sidecar.hpp"

namespace vesk::maske {

namespace fs = std::filesystem;
using Uhr = std::chrono::steady_clock;

namespace {

constexpr std::size_t MIB = 1024 * 1024;
// Frames per chunk that durchlaufen asks a reader for. It bounds memory: 60 whole RGB frames of
// 1280×720 take about 166 MB, and two chunks may be held at once.
constexpr std::size_t STUECK = 60;

double sekunden_seit(Uhr::time_point t) { return std::chrono::duration<double>(Uhr::now() - t).count(); }

std::string ohne_null(double x) { return kurz(x); }

// Meant for catch blocks: it keeps the message and puts the failed step in front, so "Bild lesen"
// tells which pipe broke. The type of the original exception is lost; what leaves here is a
// Fehler.
[[noreturn]] void umhuellen(const char* vorsatz, const std::exception& e) {
  throw Fehler(fmt::format("{}: {}", vorsatz, e.what()));
}

// Gives a finished temporary file its final name. lauf_sicherstellen takes an existing mask and
// frame store as complete, so this may run only after the writing ffmpeg has been waited for.
void umbenennen(const fs::path& von, const fs::path& nach, const char* schritt) {
  TeilDatei(von, Uebernehmen{}).ablegen(nach, schritt);
}

// The order matters: ffmpeg finishes its output when it sees the end of its input, so waiting
// before the pipe is closed would block for good.
void schliessen_und_warten(rechengrund::RohrSchreiber& schreiber, kindprozess::Lauf& kind, const char* label) {
  schreiber.schliessen();
  rechengrund::warten(kind, label);
}

// The source's frames for the stage, and the file their graph goes to ffmpeg in (beside the clip),
// kept as long as the reader.
struct BilderLeser {
  // Declared before lauf on purpose: members are destroyed in reverse order, so the graph file
  // outlives the object of the process that reads it.
  clips::GraphDatei graph;
  kindprozess::Lauf lauf;
};

BilderLeser bilder_leser(const fs::path& ffmpeg, const auftrag::ClipAuftrag& auftrag, const auftrag::QuelleInfo& quelle,
                         const fs::path& ordner, clips::Maskenbilder art, const char* zweck) {
  auto args = clips::args_bauen(auftrag, "", "", quelle, art);
  // Must come before the process is started, because it is given args and the ffmpeg below runs
  // with the same args.
  clips::GraphDatei graph(args, ordner / (auftrag.mark_id + ".mp4"));
  return {std::move(graph), kindprozess::Lauf(ffmpeg, args, kindprozess::Richtung::lesen, zweck)};
}

// O_CLOEXEC keeps the descriptor out of the ffmpeg children started later. The mode 0666, narrowed
// by the umask, matters only when art contains O_CREAT.
Fd datei_oeffnen(const fs::path& pfad, int art) {
  Fd fd(::open(pfad.c_str(), art | O_CLOEXEC, 0666));
  if (!fd.offen()) throw Fehler(std::strerror(errno));
  return fd;
}

// Everything one computation shares between its phases.
struct Lauf {
  // Keeps references to its arguments and copies only the stage, so the job, source, file names
  // and progress callback must outlive the object. Not to be confused with kindprozess::Lauf,
  // which is a child process.
  Lauf(const auftrag::ClipAuftrag& a, const auftrag::QuelleInfo& q, auftrag::MaskeStufe s, const auftrag::Dateien& d, const Fortschritt& f)
      : auftrag(a), quelle(q), stufe(s), dateien(d), fortschritt(f) {}
  const auftrag::ClipAuftrag& auftrag;
  const auftrag::QuelleInfo& quelle;
  auftrag::MaskeStufe stufe;
  const auftrag::Dateien& dateien;
  const Fortschritt& fortschritt;
  Uhr::time_point start = Uhr::now();
  fs::path ffmpeg;
  auftrag::ArbeitsMasse masse;
  double r = 30;
  // Expected number of frames, computed from the duration and at least 1 because progress divides
  // by it. Used only while the true count is still unknown.
  std::size_t n = 1;
  // Frames that phase 1 really delivered. From then on this is the binding count: crops, doubt
  // marks and masks are all made for exactly m frames.
  std::size_t m = 0;
  // One entry per frame in frame order, empty where no box was found; ausschnitt_planen makes the
  // crop plan from it.
  std::vector<std::optional<Kasten>> kaesten;
  Ausschnittplan plan;
  // Set when crops are decoded again at a finer size than the working size. fein_aus is filled
  // together with it, so the code that checks one may read the other.
  std::optional<FeinMasse> fein;
  std::optional<FeinAusschnitt> fein_aus;
  double fein_sekunden = 0;
  // Sum of the small network's time and the time spent preparing its inputs. Both run at once on
  // different threads, so the sum can exceed the time that passed.
  double paar_ms = 0;
  double netz_ms = 0;
  double cutie_ms = 0;
  std::size_t ausgelassen = 0;
  // One mark per frame, sized by rechnen before the mask phases. Marks are only ever set to 1, so
  // those of the forward and backward pass add up.
  std::vector<std::uint8_t> zweifel;

  const char* stufe_text() const { return auftrag::stufe_name(stufe); }
  void melden(double f, const std::string& text, bool mit_rest = true) const {
    // Remembers when the last report went out, whichever kind it was, so that faellig can measure
    // the silence. The field is mutable because reporting is allowed on a const Lauf.
    gemeldet.store(Uhr::now().time_since_epoch().count(), std::memory_order_relaxed);
    fortschritt(f, mit_rest ? text + ", " + rest_text(f, sekunden_seit(start)) : text);
  }
  // Frame `k` (counted from 1) is reported when it is the `alle`-th, or when nothing was reported
  // for a second: a stage running below the window's priority on busy cores may take many seconds
  // for ten frames, and its progress must still move.
  bool faellig(std::size_t k, std::size_t alle) const {
    const auto seit = Uhr::now().time_since_epoch() - Uhr::duration(gemeldet.load(std::memory_order_relaxed));
    return k % alle == 0 || seit >= std::chrono::seconds(1);
  }
  mutable std::atomic<Uhr::rep> gemeldet{Uhr::now().time_since_epoch().count()};
  // A stage's first report, before it opens its readers, writers and the service's run (which may
  // take many seconds under load): its text with frame 0.
  void beginnen(double f, const std::string& text) const { melden(f, text, false); }
};

// Frames on their way through phase 1: the buffers they travel in, taken back when done.
constexpr std::size_t PAAR_PUFFER = 6;

using Bilder = Schlange<std::vector<std::uint8_t>>;

// Helper threads of a phase, joined on every way out; a way out by error first breaks off the
// queues (`abbrechen`), so no helper is left waiting on one.
struct Faeden {
  std::vector<std::thread> faeden;
  std::vector<std::function<void()>> abbrechen;
  void beenden() {
    for (auto& f : faeden)
      if (f.joinable()) f.join();
  }
  ~Faeden() {
    for (auto& a : abbrechen) a();
    beenden();
  }
};

// A frame of phase 1 with the small network's input made from it.
struct Vorbereitet {
  std::vector<std::uint8_t> bild;
  std::vector<float> eingabe;
};
using Eingaben = Schlange<std::vector<float>>;
using Vorbereitete = Schlange<Vorbereitet>;

// Inputs of the small network on their way: one being filled, one waiting, one in the network.
constexpr std::size_t PAAR_EINGABEN = 3;

// Phase 1 in four steps that overlap: reading frames, storing them, preparing the small network's
// input (three threads of their own) and the small network (the caller's thread). Each step passes
// the frame on in order.
void bilder_lesen(kindprozess::Lauf& leser, Bilder& frei, Bilder& gelesen) {
  // Waits here when all buffers are still on their way through the later steps, which keeps the
  // decoder from running ahead without limit.
  while (auto bild = frei.nehmen()) {
    bool voll = false;
    try {
      voll = rechengrund::genau_lesen(leser.ausgabe().get(), *bild);
    } catch (const std::exception& e) {
      umhuellen("Bild lesen", e);
    }
    // At the end of the stream the unfilled buffer is simply dropped. A refused legen means a
    // later step has broken off the queue, so reading on would be pointless.
    if (!voll || !gelesen.legen(std::move(*bild))) return;
  }
}

// Stores the frame before passing it on, so the frame store gets the same frames in the same order
// as the small network.
void bilder_speichern(rechengrund::RohrSchreiber& speicher, Bilder& gelesen, Bilder& gespeichert) {
  while (auto bild = gelesen.nehmen()) {
    try {
      speicher.schreiben(*bild);
    } catch (const std::exception& e) {
      umhuellen("Bilderspeicher", e);
    }
    if (!gespeichert.legen(std::move(*bild))) return;
  }
}

// Adds the seconds it took to `sekunden`.
void eingaben_machen(std::uint32_t W, std::uint32_t H, Bilder& gespeichert, Eingaben& eingaben,
                     Vorbereitete& vorbereitet, double& sekunden) {
  while (auto bild = gespeichert.nehmen()) {
    // The second wait of this step: with three input buffers in circulation, preparation stops
    // here as soon as the network falls behind.
    auto eingabe = eingaben.nehmen();
    if (!eingabe) return;
    const auto t = Uhr::now();
    personen::ebenen_aus(*bild, W, H, *eingabe);
    // Written without a lock; the caller reads the sum only after the thread has been joined.
    sekunden += sekunden_seit(t);
    if (!vorbereitet.legen({std::move(*bild), std::move(*eingabe)})) return;
  }
}

// Runs `schritt` on a thread of `f`; an error is kept in `fehler` and breaks off `davor` (the
// steps before stop), and `danach` is closed either way (the steps after end).
template <class Schritt, class Davor, class Danach>
void faden(Faeden& f, std::exception_ptr& fehler, Davor* davor, Danach& danach, Schritt schritt) {
  // The thread holds references to the error slot and the queues, so these must be declared before
  // the Faeden object, whose destructor joins the threads.
  f.faeden.emplace_back([&fehler, davor, &danach, schritt = std::move(schritt)]() mutable {
    try {
      schritt();
    } catch (...) {
      fehler = std::current_exception();
      // Makes the step before fail its next legen and return. The first step passes null because
      // it has no queue of this kind to break off.
      if (davor) davor->abbrechen();
    }
    // Also runs after an error: otherwise the following step would wait forever for a frame that
    // no longer comes.
    danach.schliessen();
  });
}

// Phase 1: decodes the clip at working size, writes the frame store and finds a box per frame. It
// fills kaesten, paar_ms and m; s1 is the share of the progress at which it ends.
void paar_suchen(Lauf& l, personen::PersonenSperre& klein, double s1) {
  const auto W = l.masse.breite, H = l.masse.hoehe;
  l.beginnen(0, fmt::format("Maske ({}) · Paar suchen · Bild 0 von {}", l.stufe_text(), l.n));
  auto mit_graph = bilder_leser(l.ffmpeg, l.auftrag, l.quelle, l.dateien.maske.parent_path(), {W, H, std::nullopt},
                                "Masken lesen");
  auto& leser = mit_graph.lauf;
  auto schreiber_kind = rechengrund::roh_schreiber(l.ffmpeg, W, H, rechengrund::mit_endung(l.dateien.roh, "teil.mkv"), l.r);
  // The writer takes over the descriptor from the child object, so closing speicher really ends
  // ffmpeg's input.
  rechengrund::RohrSchreiber speicher(Fd(schreiber_kind.eingabe().freigeben()), 4 * MIB);
  {
    auto halter = klein.sperren();
    if (halter.vergiftet()) {
      halter.loslassen();
      throw Fehler("Personen-Modell gesperrt");
    }
    try {
      Bilder frei(PAAR_PUFFER), gelesen(PAAR_PUFFER), gespeichert(PAAR_PUFFER);
      Eingaben eingaben(PAAR_EINGABEN);
      Vorbereitete vorbereitet(PAAR_EINGABEN);
      // The six buffers circulate: frei, gelesen, gespeichert, vorbereitet and back to frei. At
      // 1280×720 that is about 17 MB, however long the clip is.
      for (std::size_t k = 0; k < PAAR_PUFFER; ++k) frei.legen(std::vector<std::uint8_t>(std::size_t(W) * H * 3));
      for (std::size_t k = 0; k < PAAR_EINGABEN; ++k) eingaben.legen(std::vector<float>(personen::MASKE_EINGABE));
      std::exception_ptr fehler_lesen, fehler_speichern, fehler_eingabe;
      double vorbereiten = 0;
      // Declared after the queues, error slots and the time sum, so on every way out the threads
      // are joined before anything they refer to is destroyed.
      Faeden f{{},
               {[&] { frei.abbrechen(); }, [&] { gelesen.abbrechen(); }, [&] { gespeichert.abbrechen(); },
                [&] { eingaben.abbrechen(); }, [&] { vorbereitet.abbrechen(); }}};
      faden(f, fehler_lesen, static_cast<Bilder*>(nullptr), gelesen, [&] { bilder_lesen(leser, frei, gelesen); });
      faden(f, fehler_speichern, &gelesen, gespeichert, [&] { bilder_speichern(speicher, gelesen, gespeichert); });
      faden(f, fehler_eingabe, &gespeichert, vorbereitet,
            [&] { eingaben_machen(W, H, gespeichert, eingaben, vorbereitet, vorbereiten); });
      while (auto v = vorbereitet.nehmen()) {
        const auto t = Uhr::now();
        // The queues keep the order, so entry k of kaesten belongs to frame k of the store.
        l.kaesten.push_back(kasten_aus_eingabe(*halter->netz, v->eingabe));
        l.paar_ms += sekunden_seit(t) * 1000;
        // Both buffers must go back, or the reader and the preparation would run dry after six
        // frames and three inputs.
        frei.legen(std::move(v->bild));
        eingaben.legen(std::move(v->eingabe));
        const std::size_t k = l.kaesten.size();
        // Every tenth frame or after a second of silence. The fraction below is capped at 1
        // because ffmpeg may deliver more than the n frames expected.
        if (l.faellig(k, 10))
          l.melden(s1 * std::min(double(k) / double(l.n), 1.0),
                   fmt::format("Maske ({}) · Paar suchen · Bild {} von {}", l.stufe_text(), k, l.n));
      }
      // The steps before have ended, unless one failed: then those before it may still wait.
      for (auto& a : f.abbrechen) a();
      f.beenden();
      l.paar_ms += vorbereiten * 1000;
      // Safe to read only after the join above. The errors are checked in the order of the steps,
      // so the earliest step's failure is the one reported.
      if (fehler_lesen) std::rethrow_exception(fehler_lesen);
      if (fehler_speichern) std::rethrow_exception(fehler_speichern);
      if (fehler_eingabe) std::rethrow_exception(fehler_eingabe);
    } catch (...) {
      halter.loslassen();  // an error of ours, not a broken network: the model stays usable
      throw;
    }
  }
  // The writer is closed first, then both children are waited for, and only then is the store
  // renamed, so the final name stands for a completely encoded file.
  speicher.schliessen();
  leser.ausgabe().schliessen();
  rechengrund::warten(leser, "Masken lesen");
  rechengrund::warten(schreiber_kind, "Bilderspeicher");
  umbenennen(rechengrund::mit_endung(l.dateien.roh, "teil.mkv"), l.dateien.roh, "Bilderspeicher ablegen");
  l.m = l.kaesten.size();
  // Without a frame there is no last crop to pad with and no mask to write; the later phases rely
  // on m being at least 1.
  if (l.m == 0) throw Fehler("ffmpeg lieferte keine Bilder für die Maske");
}

// Frame k of the fine decode into `bild`, cut at the fine origin of frame k into `ausschnitt`.
// False when the decode has ended.
bool fein_lesen(const Lauf& l, kindprozess::Lauf& leser, std::vector<std::uint8_t>& bild, std::size_t k,
                std::vector<std::uint8_t>& ausschnitt) {
  const FeinMasse& f = *l.fein;
  const FeinAusschnitt& a = *l.fein_aus;
  bool voll = false;
  try {
    voll = rechengrund::genau_lesen(leser.ausgabe().get(), bild);
  } catch (const std::exception& e) {
    umhuellen("Bild lesen (fein)", e);
  }
  if (!voll) return false;
  // Reached only when a full frame was read, so at the end of the stream ausschnitt still holds
  // the previous crop, which the callers use as padding. The decode is sequential, so k must rise
  // by one per call.
  ausschnitt = ausschneiden(bild, f.breite, 3, a.lagen[k].x, a.lagen[k].y, a.breite, a.hoehe);
  return true;
}

// Stage genau only: writes the fine crops to a store, because its two passes read them twice and
// once in reverse. The store gets exactly m crops, however many frames the fine decode delivers.
void fein_bauen(Lauf& l, double s1, double s2) {
  const auto t0 = Uhr::now();
  l.beginnen(s1, fmt::format("Maske ({}) · Ausschnitt lesen · Bild 0 von {}", l.stufe_text(), l.m));
  const FeinMasse& f = *l.fein;
  const FeinAusschnitt& a = *l.fein_aus;
  auto mit_graph = bilder_leser(l.ffmpeg, l.auftrag, l.quelle, l.dateien.maske.parent_path(),
                                {f.breite, f.hoehe, f.lang}, "fein lesen");
  auto& leser = mit_graph.lauf;
  auto schreiber_kind = rechengrund::roh_schreiber(l.ffmpeg, std::uint32_t(a.breite), std::uint32_t(a.hoehe),
                                                   rechengrund::mit_endung(l.dateien.fein, "teil.mkv"), l.r);
  rechengrund::RohrSchreiber speicher(Fd(schreiber_kind.eingabe().freigeben()), 4 * MIB);
  std::vector<std::uint8_t> bild(std::size_t(f.breite) * f.hoehe * 3);
  std::vector<std::uint8_t> letzter;
  std::size_t k = 0;
  for (; k < l.m; ++k) {
    if (!fein_lesen(l, leser, bild, k, letzter)) break;
    try {
      speicher.schreiben(letzter);
    } catch (const std::exception& e) {
      umhuellen("Bilderspeicher fein", e);
    }
    if (l.faellig(k + 1, 10))
      l.melden(s1 + s2 * double(k + 1) / double(l.m),
               fmt::format("Maske ({}) · Ausschnitt lesen · Bild {} von {}", l.stufe_text(), k + 1, l.m));
  }
  // All m crops are there, so the decoder is not needed further and is killed, even if it has more
  // to send. Its exit code then says nothing and is ignored below.
  const bool getoetet = k == l.m;
  if (getoetet) {
    leser.kind().toeten();
  } else {
    if (k == 0) throw Fehler("ffmpeg lieferte keine Bilder für den feinen Ausschnitt");
    melden("[maske]", fmt::format("fein: {} von {} Bildern — Rest mit dem letzten Ausschnitt gefüllt", k, l.m));
    try {
      // Repeats the last good crop up to m. With m = 300 and 297 decoded frames, crops 297 to 299
      // are copies of crop 296, so every later index finds a crop.
      for (; k < l.m; ++k) speicher.schreiben(letzter);
    } catch (const std::exception& e) {
      umhuellen("Bilderspeicher fein", e);
    }
  }
  speicher.schliessen();
  leser.ausgabe().schliessen();
  const auto code = leser.warten();
  // A decoder that ended by itself before m must at least have exited with 0; otherwise its early
  // end was a failure, and the padded store is not kept.
  if (!getoetet && !(code && *code == 0)) throw Fehler(fmt::format("ffmpeg (fein lesen): {}", leser.fehlertext()));
  rechengrund::warten(schreiber_kind, "Bilderspeicher fein");
  umbenennen(rechengrund::mit_endung(l.dateien.fein, "teil.mkv"), l.dateien.fein, "Bilderspeicher fein ablegen");
  l.fein_sekunden = sekunden_seit(t0);
}

std::vector<std::uint8_t> als_bytes(const std::vector<float>& werte) {
  std::vector<std::uint8_t> aus(werte.size());
  std::transform(werte.begin(), werte.end(), aus.begin(), als_byte);
  return aus;
}

// The chunks of at most 60 frames in reading order, forwards or backwards: (first frame, count).
std::vector<std::pair<std::size_t, std::size_t>> stuecke(std::size_t m, bool rueckwaerts) {
  std::vector<std::pair<std::size_t, std::size_t>> aus;
  if (!rueckwaerts) {
    for (std::size_t a = 0; a < m; a += STUECK) aus.emplace_back(a, std::min(STUECK, m - a));
    return aus;
  }
  for (std::size_t ende = m; ende > 0;) {
    const std::size_t a = ende > STUECK ? ende - STUECK : 0;
    aus.emplace_back(a, ende - a);
    ende = a;
  }
  return aus;
}

// `je_bild(i, crop)` per frame, chunk by chunk (the crop may be moved from). The next chunk is
// decoded while the network works on the current one, so the store's reader and the network
// overlap; at most two chunks are held.
template <class F>
void durchlaufen(const Ausschnittleser& leser, std::size_t m, bool rueckwaerts, F&& je_bild) {
  // For m = 0 the plan is empty, no read is started and the loop does not run.
  const auto plan = stuecke(m, rueckwaerts);
  using Teile = std::vector<std::vector<std::uint8_t>>;
  const auto lesen = [&leser](std::pair<std::size_t, std::size_t> s) { return leser.stueck(s.first, s.second); };
  std::future<Teile> naechstes;
  if (!plan.empty()) naechstes = std::async(std::launch::async, lesen, plan[0]);
  for (std::size_t j = 0; j < plan.size(); ++j) {
    Teile teile = naechstes.get();
    // Started before the current chunk is worked on. If je_bild throws, the destructor of this
    // std::async future waits for the read to end, so the reader it refers to is still alive.
    if (j + 1 < plan.size()) naechstes = std::async(std::launch::async, lesen, plan[j + 1]);
    const std::size_t a = plan[j].first;
    if (!rueckwaerts) {
      for (std::size_t k = 0; k < teile.size(); ++k) je_bild(a + k, teile[k]);
    } else {
      // Counts down with the test before the decrement, which is the way to reach 0 with an
      // unsigned index.
      for (std::size_t k = teile.size(); k-- > 0;) je_bild(a + k, teile[k]);
    }
  }
}

struct Zuschnitt {
  Ausschnittleser leser;
  std::size_t w = 0, h = 0;
};

// Chooses where crops come from. Fine store: its frames already are the crops, so no plan is
// passed. Otherwise the working-size store, cut by the plan or taken whole. The second case keeps
// a pointer to l.plan, so l must outlive the result.
Zuschnitt zuschnitt(const Lauf& l) {
  const auto W = l.masse.breite, H = l.masse.hoehe;
  if (l.fein_aus) {
    return {{l.ffmpeg, l.dateien.fein, l.r, l.fein_aus->breite, l.fein_aus->hoehe, l.fein_aus->breite,
             l.fein_aus->hoehe, nullptr},
            l.fein_aus->breite,
            l.fein_aus->hoehe};
  }
  if (!l.plan.ganz)
    return {{l.ffmpeg, l.dateien.roh, l.r, W, H, l.plan.breite, l.plan.hoehe, &l.plan}, l.plan.breite, l.plan.hoehe};
  return {{l.ffmpeg, l.dateien.roh, l.r, W, H, W, H, nullptr}, W, H};
}

// The band's finishing step (on its thread, one frame after the other): the mask of a w×h crop
// is checked for doubt, set into the whole frame and written.
auto masken_ablegen(Lauf& l, Zweifler& zweifler, rechengrund::RohrSchreiber& aus, std::size_t w, std::size_t h) {
  // Captures by reference, so l, the doubt check and the writer must outlive the band that calls
  // this. Frames must come in order: the pipe carries no index, and the doubt check compares with
  // the frame before.
  return [&l, &zweifler, &aus, w, h](std::size_t i, std::vector<float> werte) {
    const auto bytes = als_bytes(werte);
    if (zweifler.pruefen(bytes, w, h)) l.zweifel[i] = 1;
    const auto voll = einsetzen(bytes, w, h, l.plan, i, l.masse.breite, l.masse.hoehe);
    try {
      aus.schreiben(voll);
    } catch (const std::exception& e) {
      umhuellen("Masken schreiben", e);
    }
  };
}

// Stage schnell without fine crops: one forward pass over the working-size store, with the band
// running the network and writing the masks. Progress goes from p0 to 0.99; with p0 = 0.3, frame
// 50 of 100 is reported at 0.645.
void masken_schnell(Lauf& l, personen::Personen& gross, double p0) {
  const auto W = l.masse.breite, H = l.masse.hoehe;
  l.beginnen(p0, fmt::format("Maske (schnell) · Bild 0 von {}", l.m));
  const Zuschnitt z = zuschnitt(l);
  auto kind = rechengrund::masken_schreiber(l.ffmpeg, W, H, rechengrund::mit_endung(l.dateien.maske, "teil.mkv"), l.r);
  rechengrund::RohrSchreiber aus(Fd(kind.eingabe().freigeben()), MIB);
  Zweifler zweifler(l.plan.ganz);
  const auto schreiben = masken_ablegen(l, zweifler, aus, z.w, z.h);
  std::size_t gemeldet = 0;
  const auto melden_bis = [&](std::size_t fertig) {
    // The band may finish several frames between two calls, so the loop walks through all of them
    // and does not miss a fifth one or the last.
    for (; gemeldet < fertig; ++gemeldet)
      if ((gemeldet + 1) % 5 == 0 || gemeldet + 1 == l.m)
        l.melden(p0 + (0.99 - p0) * double(gemeldet + 1) / double(l.m),
                 fmt::format("Maske (schnell) · Bild {} von {}", gemeldet + 1, l.m));
  };
  // Created after the writer and the doubt check it works with, so that it is destroyed before
  // them when an error unwinds the function.
  Netzband band(*gross.netz, gross.eingabe, std::uint32_t(z.w), std::uint32_t(z.h), schreiben);
  const auto je_bild = [&](std::size_t, std::vector<std::uint8_t> ausschnitt) {
    band.geben(std::move(ausschnitt));
    melden_bis(band.fertig());
  };
  durchlaufen(z.leser, l.m, false, [&](std::size_t i, std::vector<std::uint8_t>& a) { je_bild(i, std::move(a)); });
  // The writer may be closed only after this, since the band's thread still writes masks into it
  // until then.
  band.ende();
  melden_bis(band.fertig());
  l.netz_ms += band.sekunden() * 1000;
  schliessen_und_warten(aus, kind, "Masken schreiben");
}

// Crops the fine decode may run ahead of the network.
constexpr std::size_t FEIN_VORRAT = 4;

// The reading side of the fine crops, on its own thread: frame k of the fine decode cut at the fine
// origin of frame k, m crops in all, each put into the network's queue and counted in `gelesen`; a
// reader that ends early is padded with its last crop. Answers whether all m came from the reader.
bool fein_holen(Lauf& l, kindprozess::Lauf& leser, Bilder& zum_netz, std::atomic<std::size_t>& gelesen) {
  const FeinMasse& f = *l.fein;
  std::vector<std::uint8_t> bild(std::size_t(f.breite) * f.hoehe * 3);
  std::vector<std::uint8_t> letzter;
  const auto weiter = [&] {
    // Passed without a move, because the same crop may be needed again as padding.
    if (!zum_netz.legen(letzter)) return false;
    ++gelesen;
    return true;
  };
  std::size_t k = 0;
  for (; k < l.m; ++k) {
    if (!fein_lesen(l, leser, bild, k, letzter)) break;
    if (!weiter()) return false;
  }
  if (k == l.m) return true;
  if (k == 0) throw Fehler("ffmpeg lieferte keine Bilder für den feinen Ausschnitt");
  melden("[maske]", fmt::format("fein: {} von {} Bildern — Rest mit dem letzten Ausschnitt gefüllt", k, l.m));
  for (; k < l.m; ++k)
    if (!weiter()) return false;
  return false;
}

// Stage `schnell` with fine crops: they go from their decode straight to the network. This stage
// takes every crop once, in order, right after it is cut, so no fine crop store is written: a
// store would only be encoded, never read, and its encoder would take the cores the network
// needs. The reading keeps its share s2 of the progress and its reports "Ausschnitt lesen"; both
// kinds of report are sent from this thread, each at the fraction reading and network have
// reached together, so the fraction never goes back. One thread besides the band's: the reader.
void fein_und_masken_schnell(Lauf& l, personen::Personen& gross, double s1, double s2) {
  const auto t0 = Uhr::now();
  const auto W = l.masse.breite, H = l.masse.hoehe;
  const FeinMasse& f = *l.fein;
  const FeinAusschnitt& a = *l.fein_aus;
  const double p0 = s1 + s2;
  l.beginnen(s1, fmt::format("Maske ({}) · Ausschnitt lesen · Bild 0 von {}", l.stufe_text(), l.m));
  auto mit_graph = bilder_leser(l.ffmpeg, l.auftrag, l.quelle, l.dateien.maske.parent_path(),
                                {f.breite, f.hoehe, f.lang}, "fein lesen");
  auto& leser = mit_graph.lauf;
  auto masken_kind =
      rechengrund::masken_schreiber(l.ffmpeg, W, H, rechengrund::mit_endung(l.dateien.maske, "teil.mkv"), l.r);
  rechengrund::RohrSchreiber aus(Fd(masken_kind.eingabe().freigeben()), MIB);
  Zweifler zweifler(l.plan.ganz);
  const auto schreiben = masken_ablegen(l, zweifler, aus, a.breite, a.hoehe);
  // Needs the writer and the doubt check for as long as it runs, so it is declared after both.
  Netzband band(*gross.netz, gross.eingabe, std::uint32_t(a.breite), std::uint32_t(a.hoehe), schreiben);

  std::atomic<std::size_t> gelesen{0};
  std::size_t fein_gemeldet = 0, masken_gemeldet = 0;
  const auto melden_bis = [&] {
    const std::size_t s = gelesen.load(), fertig = band.fertig();
    // Reading and network each add their share. With s1 = 0.3, s2 = 0.1 and m = 100, 40 crops read
    // and 20 masks done give 0.3 + 0.04 + 0.118 = 0.458; all of both give 0.99.
    const auto anteil = [&](std::size_t ausschnitte, std::size_t masken) {
      return s1 + s2 * double(ausschnitte) / double(l.m) + (0.99 - p0) * double(masken) / double(l.m);
    };
    for (; fein_gemeldet < s; ++fein_gemeldet)
      if (l.faellig(fein_gemeldet + 1, 10))
        l.melden(anteil(fein_gemeldet + 1, masken_gemeldet),
                 fmt::format("Maske ({}) · Ausschnitt lesen · Bild {} von {}", l.stufe_text(), fein_gemeldet + 1, l.m));
    for (; masken_gemeldet < fertig; ++masken_gemeldet)
      if (l.faellig(masken_gemeldet + 1, 5) || masken_gemeldet + 1 == l.m)
        l.melden(anteil(s, masken_gemeldet + 1),
                 fmt::format("Maske (schnell) · Bild {} von {}", masken_gemeldet + 1, l.m));
  };

  bool getoetet = false;
  Uhr::time_point gelesen_bis = t0;
  {
    Bilder zum_netz(FEIN_VORRAT);
    std::exception_ptr fehler_lesen;
    // Should the network fail in the loop below, the destructor breaks off the queue first, so a
    // reader waiting for room in it returns and can be joined.
    Faeden faeden{{}, {[&] { zum_netz.abbrechen(); }}};
    faeden.faeden.emplace_back([&] {
      try {
        getoetet = fein_holen(l, leser, zum_netz, gelesen);
        if (getoetet) leser.kind().toeten();
      } catch (...) {
        // An exception leaving a thread's function would end the process, so it is kept and thrown
        // again on the caller's thread.
        fehler_lesen = std::current_exception();
      }
      gelesen_bis = Uhr::now();
      // Runs after success and after an error alike; it is what ends the loop below.
      zum_netz.schliessen();
    });
    while (auto crop = zum_netz.nehmen()) {
      band.geben(std::move(*crop));
      melden_bis();
    }
    // getoetet, gelesen_bis and fehler_lesen are plain variables written by the reader, so they
    // may be read only after this join.
    faeden.beenden();
    if (fehler_lesen) std::rethrow_exception(fehler_lesen);
  }
  leser.ausgabe().schliessen();
  const auto code = leser.warten();
  // The same rule as in fein_bauen: the exit code counts only if the decoder was not killed after
  // delivering all m crops.
  if (!getoetet && !(code && *code == 0)) throw Fehler(fmt::format("ffmpeg (fein lesen): {}", leser.fehlertext()));
  l.fein_sekunden = std::chrono::duration<double>(gelesen_bis - t0).count();
  band.ende();
  melden_bis();
  l.netz_ms += band.sekunden() * 1000;
  schliessen_und_warten(aus, masken_kind, "Masken schreiben");
}

// One pass of the service; `ablegen(i, full mask)` stores each frame's mask.
template <class Ablegen>
void cutie_pass(Lauf& l, personen::Personen& gross, CutieDienst& dienst, const Zuschnitt& z, bool rueckwaerts, double p0,
                Ablegen&& ablegen) {
  const auto W = l.masse.breite, H = l.masse.hoehe;
  l.beginnen(p0 + (0.97 - p0) * (rueckwaerts ? 0.5 : 0.0),
             fmt::format("Maske (genau) · {} Bild 0 von {}", rueckwaerts ? "rückwärts" : "vorwärts", l.m));
  // Each pass is a run of its own for the service, so the backward pass starts without what the
  // forward pass left behind.
  dienst.lauf_beginnen(z.w, z.h, auftrag::CUTIE_PARAMETER, std::uint32_t(l.m));
  Zweifler zweifler(l.plan.ganz);
  std::optional<std::vector<std::uint8_t>> vorher;
  std::size_t j = 0;
  durchlaufen(z.leser, l.m, rueckwaerts, [&](std::size_t i, const std::vector<std::uint8_t>& ausschnitt) {
    // The large network works only on these supporting frames; on the others the service carries
    // the mask on by itself, which is why netz_ms is small in this stage.
    const bool stuetzen = stuetze_bei(i, l.m, rueckwaerts);
    std::optional<Stuetze> stuetze;
    if (stuetzen) {
      const auto t = Uhr::now();
      const auto werte = personen::bild_maske(*gross.netz, gross.eingabe, ausschnitt, std::uint32_t(z.w), std::uint32_t(z.h));
      l.netz_ms += sekunden_seit(t) * 1000;
      std::optional<std::span<const std::uint8_t>> v;
      if (vorher) v = *vorher;
      // Compares with the service's own mask of the neighbouring frame just handled, not with the
      // previous support.
      stuetze = stuetze_mit_hysterese(werte, v);
      // More than 35 % of the person's pixels vanished at once, so the network's mask is
      // distrusted: it is not passed on, the service continues unaided, and the frames that would
      // have relied on it are marked doubtful.
      if (stuetze->verloren > 0.35) {
        const auto [a, b] = rueckwaerts ? ausgelassen_rueckwaerts(i) : ausgelassen_vorwaerts(i, l.m);
        // The range includes b, hence the + 1 for the end iterator.
        std::fill(l.zweifel.begin() + std::ptrdiff_t(a), l.zweifel.begin() + std::ptrdiff_t(b) + 1, 1);
        ++l.ausgelassen;
        stuetze.reset();
      }
    }
    const auto t = Uhr::now();
    std::optional<std::span<const std::uint8_t>> s;
    if (stuetze) s = stuetze->maske;
    auto maske = dienst.schritt(ausschnitt, s);
    l.cutie_ms += sekunden_seit(t) * 1000;
    if (zweifler.pruefen(maske, z.w, z.h)) l.zweifel[i] = 1;
    ablegen(i, einsetzen(maske, z.w, z.h, l.plan, i, W, H));
    // Only now, since the mask was still needed for the doubt check and the full frame. It stays
    // at crop size, as the next support is compared at that size.
    vorher = std::move(maske);
    ++j;
    if (l.faellig(j, 5) || j == l.m) {
      const double anteil = rueckwaerts ? 0.5 + 0.5 * double(j) / double(l.m) : 0.5 * double(j) / double(l.m);
      l.melden(p0 + (0.97 - p0) * anteil, fmt::format("Maske (genau) · {} Bild {} von {}",
                                                      rueckwaerts ? "rückwärts" : "vorwärts", j, l.m));
    }
  });
  dienst.lauf_beenden();
}

// Runs both passes and keeps their full-size masks as raw bytes on disk, since they meet in
// opposite frame order. Each file takes m × W × H bytes: 300 frames of 1280×720 are about 276 MB.
void masken_genau(Lauf& l, personen::Personen& gross, CutieDienst& dienst, double p0) {
  const auto W = l.masse.breite, H = l.masse.hoehe;
  const std::size_t flaeche = std::size_t(W) * H;
  const Zuschnitt z = zuschnitt(l);
  const fs::path vor = rechengrund::mit_endung(l.dateien.maske, "vor.y");
  const fs::path rueck = rechengrund::mit_endung(l.dateien.maske, "rueck.y");
  {
    rechengrund::RohrSchreiber datei(datei_oeffnen(vor, O_WRONLY | O_CREAT | O_TRUNC), MIB);
    cutie_pass(l, gross, dienst, z, false, p0, [&](std::size_t, const std::vector<std::uint8_t>& m) {
      datei.schreiben(m);
    });
    datei.schliessen();
  }
  {
    Fd datei = datei_oeffnen(rueck, O_WRONLY | O_CREAT);
    // Gives the file its full size before the first write, because the backward pass begins with
    // the last frame. This also cuts off a longer file left from an earlier run.
    if (::ftruncate(datei.get(), off_t(l.m * flaeche)) != 0) throw Fehler(std::strerror(errno));
    cutie_pass(l, gross, dienst, z, true, p0, [&](std::size_t i, const std::vector<std::uint8_t>& m) {
      std::size_t da = 0;
      while (da < m.size()) {
        // Each mask goes to the place of its frame, so although written from the end the file
        // reads forwards. pwrite may write less than asked, therefore the loop with da.
        const ssize_t k = ::pwrite(datei.get(), m.data() + da, m.size() - da, off_t(i * flaeche + da));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) throw Fehler(std::strerror(errno));
        da += std::size_t(k);
      }
    });
    datei.schliessen_pruefen();
  }
  l.melden(0.97, "Maske (genau) · zusammenführen", false);
  auto kind = rechengrund::masken_schreiber(l.ffmpeg, W, H, rechengrund::mit_endung(l.dateien.maske, "teil.mkv"), l.r);
  rechengrund::RohrSchreiber aus(Fd(kind.eingabe().freigeben()), MIB);
  Fd a = datei_oeffnen(vor, O_RDONLY), b = datei_oeffnen(rueck, O_RDONLY);
  std::vector<std::uint8_t> va(flaeche), vb(flaeche);
  for (std::size_t i = 0; i < l.m; ++i) {
    if (!rechengrund::genau_lesen(a.get(), va) || !rechengrund::genau_lesen(b.get(), vb)) throw Fehler(std::string(rechengrund::DATENENDE));
    // A pixel keeps the stronger of the two answers: 0 forwards and 180 backwards give 180. A
    // person found by just one direction is thus not lost.
    for (std::size_t p = 0; p < flaeche; ++p) va[p] = std::max(va[p], vb[p]);
    try {
      aus.schreiben(va);
    } catch (const std::exception& e) {
      umhuellen("Masken schreiben", e);
    }
  }
  schliessen_und_warten(aus, kind, "Masken schreiben");
  std::error_code egal;
  fs::remove(vor, egal);
  fs::remove(rueck, egal);
}

// Text for the closing log line; w and h are the crop size given to the network, which differs
// from the plan's size when fine crops are used.
std::string ausschnitt_text(const Lauf& l, std::size_t w, std::size_t h) {
  if (l.plan.ganz) return "ganzes Bild";
  return fmt::format("Ausschnitt {}×{} ×{:.2f} ({}×{}, fein lesen {:.0f} s, {} angeschnitten)", l.plan.breite,
                     l.plan.hoehe, l.fein_aus ? l.fein->faktor_x : 1.0, w, h, l.fein_sekunden, l.plan.angeschnitten);
}

}  // namespace

std::uint8_t als_byte(float v) {
  // Written as a negated comparison because any comparison with NaN is false; a plain v <= 0 would
  // let NaN through to the conversion.
  if (!(v > 0)) return 0;  // negative and NaN
  // Adding 0.5 before cutting rounds to the nearest value: 0.5 becomes 128, the same limit from
  // which stuetze_mit_hysterese counts a pixel as person.
  const double b = std::trunc(double(v) * 255.0 + 0.5);
  return b >= 255 ? 255 : std::uint8_t(b);
}

// Turns the network's values into a hard 0/255 mask with two thresholds: a new pixel needs 0.5,
// one that was person before stays from 0.2 on. This keeps edges from flickering. verloren is the
// share of former person pixels that fell below 0.2.
Stuetze stuetze_mit_hysterese(std::span<const float> werte, std::optional<std::span<const std::uint8_t>> vorher) {
  Stuetze s;
  s.maske.resize(werte.size());
  // Without a mask to compare with, or with one of another size, only the 0.5 threshold applies.
  if (!vorher || vorher->size() != werte.size()) {
    for (std::size_t p = 0; p < werte.size(); ++p) s.maske[p] = werte[p] >= 0.5f ? 255 : 0;
    return s;
  }
  std::size_t person = 0, verloren = 0;
  for (std::size_t p = 0; p < werte.size(); ++p) {
    const bool war = (*vorher)[p] >= 128;
    const float v = werte[p];
    // Example with v = 0.3: the pixel stays 255 if it was 200 before, and becomes 0 if it was 100.
    s.maske[p] = (v >= 0.5f || (war && v >= 0.2f)) ? 255 : 0;
    if (war) {
      ++person;
      // Negated so that NaN counts as lost too.
      if (!(v >= 0.2f)) ++verloren;
    }
  }
  // 400 lost of 1000 former person pixels give 0.4, which is over the 0.35 that cutie_pass allows.
  // With no former person there is nothing to lose, and the division by zero is avoided.
  s.verloren = person ? double(verloren) / double(person) : 0.0;
  return s;
}

// Extrapolates linearly from the fraction x done in t seconds: x = 0.25 after 20 s leaves 0.75 ×
// 20 / 0.25 = 60 s. From 90 s on the text is in rounded minutes, below that in seconds rounded up
// to tens.
std::string rest_text(double x, double t) {
  if (!(x > 0)) return "noch etwa 0 s";
  const double rest = (1 - x) * t / x;
  if (rest >= 90) return fmt::format("noch etwa {} min", ohne_null(std::round(rest / 60)));
  return fmt::format("noch etwa {} s", ohne_null(std::ceil(rest / 10) * 10));
}

bool stuetze_bei(std::size_t i, std::size_t m, bool rueckwaerts) {
  // Frame 0 always qualifies, so the forward pass begins with a support. The backward pass begins
  // at m − 1, which is rarely a multiple of the spacing and so is added.
  return i % auftrag::CUTIE_STUETZE_ALLE == 0 || (rueckwaerts && i + 1 == m);
}

std::vector<std::size_t> stuetzen_vorwaerts(std::size_t m) {
  std::vector<std::size_t> aus;
  for (std::size_t i = 0; i < m; ++i)
    if (stuetze_bei(i, m, false)) aus.push_back(i);
  return aus;
}

// Listed in the order the backward pass meets them. If the spacing were 10 and m = 25, that would
// be 24, 20, 10, 0.
std::vector<std::size_t> stuetzen_rueckwaerts(std::size_t m) {
  std::vector<std::size_t> aus;
  for (std::size_t i = m; i-- > 0;)
    if (stuetze_bei(i, m, true)) aus.push_back(i);
  return aus;
}

// First and last frame, both included, that a dropped support would have served: up to just before
// the next one or the clip's end. With a spacing of 10, i = 20 and m = 25 give 20 to 24.
std::pair<std::size_t, std::size_t> ausgelassen_vorwaerts(std::size_t i, std::size_t m) {
  return {i, std::min(i + auftrag::CUTIE_STUETZE_ALLE, m) - 1};
}

// The backward pass goes on to lower frames, so the range reaches down from i by one spacing and
// stops at 0, which also avoids an unsigned underflow.
std::pair<std::size_t, std::size_t> ausgelassen_rueckwaerts(std::size_t i) {
  return {i >= auftrag::CUTIE_STUETZE_ALLE ? i - auftrag::CUTIE_STUETZE_ALLE : 0, i};
}

// Keeps the coverage of the last mask seen, so it must be called in the order of a pass, with a
// fresh object for each pass.
bool Zweifler::pruefen(std::span<const std::uint8_t> maske, std::size_t breite, std::size_t hoehe) {
  const auto p = masse_pruefen(maske, breite, hoehe);
  bool zweifel = false;
  if (!ganz_ && p.rand) zweifel = true;
  else if (vorher_) zweifel = std::abs(p.deckung - *vorher_) > 0.25 * std::max(*vorher_, 0.0001);
  vorher_ = p.deckung;
  return zweifel;
}

// Requires a service for stage genau and an opened large network. The caller holds that network's
// lock throughout; the small one is locked inside paar_suchen.
Statistik rechnen(const auftrag::ClipAuftrag& auftrag, const auftrag::QuelleInfo& quelle, auftrag::MaskeStufe stufe,
                  personen::Personen& gross, personen::PersonenSperre& klein, CutieDienst* dienst, const auftrag::Dateien& dateien,
                  const Fortschritt& fortschritt) {
  // Writing to an ffmpeg that has already exited raises SIGPIPE, which by default would end the
  // whole process instead of giving the writer an error.
  rechengrund::sigpipe_aus();
  Lauf l(auftrag, quelle, stufe, dateien, fortschritt);
  l.masse = auftrag::arbeits_masse(auftrag, quelle);
  l.r = auftrag::raster(quelle);
  // At 30 frames per second, 2.51 s give 75.3 and so 75 frames; a duration of zero still gives 1.
  l.n = std::max<std::size_t>(std::size_t(std::max(std::round(l.r * auftrag::dauer(auftrag::plenvik(auftrag))), 0.0)), 1);
  l.ffmpeg = sidecar::sidecar_pfad("ffmpeg");
  const bool genau = stufe == auftrag::MaskeStufe::genau;
  if (genau && dienst == nullptr) throw Fehler("Die Cutie-Laufzeit fehlt — Stufe „genau“ braucht sie");
  // Ends of the progress shares: in genau phase 1 ends at 0.1 and the fine crops at 0.16, in
  // schnell at 0.3 and 0.4. The service's two slow passes leave less for the rest.
  const double s1 = genau ? 0.1 : 0.3, s2 = genau ? 0.06 : 0.1;

  paar_suchen(l, klein, s1);
  const auto W = l.masse.breite, H = l.masse.hoehe;
  l.plan = ausschnitt_planen(l.kaesten, W, H);
  bool ersetzt = false;
  // A part with a replacement file rules out fine crops, because the fine size is worked out from
  // the one source's width and height.
  for (const auto& t : auftrag.folge.value_or(std::vector<auftrag::FolgeTeil>{}))
    ersetzt |= t.zeitlupe_pfad.has_value() || t.nah_pfad.has_value();
  // fein may stay empty even here; the crops then come from the working-size store.
  if (!l.plan.ganz && !ersetzt) l.fein = fein_masse(quelle.breite, quelle.hoehe, l.masse.lang, W, H);
  if (l.fein) l.fein_aus = fein_ausschnitt(l.plan, *l.fein);
  const double p0 = l.fein ? s1 + s2 : s1;
  // Must follow paar_suchen, which sets m, and precede the mask phases, which write by frame
  // index.
  l.zweifel.assign(l.m, 0);
  if (genau) {
    if (l.fein) fein_bauen(l, s1, s2);
    masken_genau(l, gross, *dienst, p0);
  } else if (l.fein) {
    fein_und_masken_schnell(l, gross, s1, s2);
  } else {
    masken_schnell(l, gross, p0);
  }

  if (l.fein && genau) {
    std::error_code egal;
    fs::remove(dateien.fein, egal);
  }
  const auto bereiche = unsicher_bereiche(l.zweifel);
  // Written before the mask gets its final name: job.cpp reuses a mask by its existence and then
  // reads this file.
  zweifel_schreiben(dateien.zweifel, bereiche, l.r);
  umbenennen(rechengrund::mit_endung(dateien.maske, "teil.mkv"), dateien.maske, "Masken ablegen");

  // Only the crop size is taken from it for the log line; nothing is read from a store here.
  const Zuschnitt z = zuschnitt(l);
  const double m = double(std::max<std::size_t>(l.m, 1));
  std::string zusatz;
  if (genau)
    zusatz = fmt::format(" · Cutie {:.0f} ms je Bild und Richtung · {} Stützen ausgelassen",
                         l.cutie_ms / double(std::max<std::size_t>(2 * l.m, 1)), l.ausgelassen);
  melden("[maske]", fmt::format("{} · {} Bilder {}×{} in {:.1f} s · Paar suchen {:.0f} ms je Bild · {} · BiRefNet "
                                "{:.0f} ms je Bild{}",
                                l.stufe_text(), l.m, W, H, sekunden_seit(l.start), l.paar_ms / m,
                                ausschnitt_text(l, z.w, z.h), l.netz_ms / m, zusatz));
  if (!bereiche.empty()) {
    std::vector<std::string> texte;
    for (const auto& [a, b] : bereiche)
      texte.push_back(fmt::format("{:.1f}–{:.1f} s", double(a) / l.r, double(b + 1) / l.r));
    melden("[maske]", fmt::format("unsicher in {} Bereichen: {}", bereiche.size(), fmt::join(texte, ", ")));
  }
  return {l.m, l.ausgelassen, bereiche.size()};
}

}  // namespace vesk::maske
