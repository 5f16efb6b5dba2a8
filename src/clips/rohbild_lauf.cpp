#include "clips/rohbild_lauf.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "clips/ffmpeg_ursache.hpp"
#include "clips/args_quellen.hpp"
#include "clips/graphdatei.hpp"
#include "lib/fd.hpp"
#include "lib/kindlauf.hpp"
#include "lib/kindprozess.hpp"
#include "lib/teildatei.hpp"
#include "rechengrund/rohr.hpp"

namespace vesk::clips {

namespace {

using Uhr = std::chrono::steady_clock;

// Runs started ahead of the one being read: their ffmpeg starts, opens the source, seeks and
// decodes up to its first frame while the encoder works on the frames before it, then waits on its
// full pipe. One more ffmpeg at a time; its memory does not grow with the parts.
constexpr std::size_t VORLAUF = 1;

// Pipes this large carry a raw frame in a few steps instead of a hundred (the default is 64 KiB);
// the system's limit for a user is 1 MiB. A pipe that cannot grow stays as it is.
void rohr_vergroessern(int fd) { ::fcntl(fd, F_SETPIPE_SZ, 1 << 20); }

// Waits until `fd` has something to read (or has ended); throws after `bis`.
void lesbar_bis(int fd, Uhr::time_point bis, std::chrono::milliseconds frist, const std::string& schritt) {
  for (;;) {
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(bis - Uhr::now()).count();
    if (rest <= 0)
      throw Fehler(fmt::format("{}: seit {} s kein Bild", schritt,
                               std::chrono::duration_cast<std::chrono::seconds>(frist).count()));
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(rest, 60'000)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw Fehler(schritt + ": " + std::strerror(errno));
    if (r > 0) return;
  }
}

// Moves one frame of `n` bytes from the pipe `ein` to `aus` (the encoder's pipe or the file of a
// fade's outgoing picture) inside the kernel, without copying it through this process. False when
// `ein` ends before the frame is whole. A closed encoder pipe throws `AbnehmerWeg`.
bool bild_verschieben(int ein, int aus, std::size_t n, bool zum_kodierer, std::chrono::milliseconds frist,
                      const std::string& schritt) {
  const auto bis = Uhr::now() + frist;
  std::size_t da = 0;
  while (da < n) {
    lesbar_bis(ein, bis, frist, schritt);
    const ssize_t k = ::splice(ein, nullptr, aus, nullptr, n - da, SPLICE_F_MOVE | SPLICE_F_MORE);
    if (k < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      if (zum_kodierer && errno == EPIPE) throw AbnehmerWeg("Kodierer nimmt keine Bilder mehr an");
      throw Fehler(schritt + ": " + std::strerror(errno));
    }
    if (k == 0) break;
    da += static_cast<std::size_t>(k);
  }
  return da == n;
}

// Reads one whole frame from the pipe `ein` into `bild`. False when `ein` ends before.
bool bild_lesen(int ein, std::vector<std::uint8_t>& bild, std::chrono::milliseconds frist, const std::string& schritt) {
  const auto bis = Uhr::now() + frist;
  std::size_t da = 0;
  while (da < bild.size()) {
    lesbar_bis(ein, bis, frist, schritt);
    const ssize_t k = ::read(ein, bild.data() + da, bild.size() - da);
    if (k < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (k < 0) throw Fehler(schritt + ": " + std::strerror(errno));
    if (k == 0) break;
    da += static_cast<std::size_t>(k);
  }
  return da == bild.size();
}

// Frame `j` of a hand-over file.
void gehaltenes_lesen(int datei, std::vector<std::uint8_t>& bild, std::int64_t j, const std::string& schritt) {
  const auto ab = static_cast<off_t>(j) * static_cast<off_t>(bild.size());
  std::size_t da = 0;
  while (da < bild.size()) {
    const ssize_t k = ::pread(datei, bild.data() + da, bild.size() - da, ab + static_cast<off_t>(da));
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) throw Fehler(schritt + ": " + std::strerror(errno));
    if (k == 0) throw Fehler(schritt + ": Übergabedatei zu kurz");
    da += static_cast<std::size_t>(k);
  }
}

// Writes a frame to the encoder's pipe or a hand-over file. A closed encoder pipe throws `AbnehmerWeg`.
void bild_schreiben(int aus, const std::vector<std::uint8_t>& bild, bool zum_kodierer, const std::string& schritt) {
  std::size_t weg = 0;
  while (weg < bild.size()) {
    const ssize_t k = ::write(aus, bild.data() + weg, bild.size() - weg);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && zum_kodierer && errno == EPIPE) throw AbnehmerWeg("Kodierer nimmt keine Bilder mehr an");
    if (k < 0) throw Fehler(schritt + ": " + std::strerror(errno));
    weg += static_cast<std::size_t>(k);
  }
}

// The incoming frame `neu` over the outgoing `alt` with the incoming share i / m, byte by byte: the
// planes of 4:2:0 blend as they are (a fade is linear in every plane).
void mischen(std::vector<std::uint8_t>& neu, const std::vector<std::uint8_t>& alt, std::int64_t i, std::int64_t m) {
  const auto w = static_cast<std::uint32_t>((i * 65536 + m / 2) / m);
  const std::uint32_t v = 65536 - w;
  for (std::size_t p = 0; p < neu.size(); ++p)
    neu[p] = static_cast<std::uint8_t>((alt[p] * v + neu[p] * w + 32768) >> 16);
}

std::string schritt_von(const RohPlan& plan, std::size_t k) {
  return fmt::format("Teile zusammenfügen: ffmpeg (Lauf {} von {})", k + 1, plan.kinder.size());
}

// A started ffmpeg of runs [von, bis): its graph file lives as long as it; one that reads several
// runs also writes a mark per frame into a file (see sammellauf.hpp).
struct Gestartet {
  Sammelkind runs;
  std::vector<std::string> args;
  std::unique_ptr<TeilDatei> marken;
  Fd marken_lesen;
  std::string marken_rest;         // the start of a line not yet whole
  std::deque<std::size_t> marken_da;  // the runs of the next frames in the pipe
  std::unique_ptr<GraphDatei> graph;
  std::unique_ptr<kindprozess::Lauf> kind;
  std::optional<std::size_t> ende_bei;  // the run being read when its pipe ended
};

std::unique_ptr<Gestartet> starten(const RohPlan& plan, const Sammelkind& runs, const std::filesystem::path& ffmpeg,
                                   const std::filesystem::path& clip) {
  auto g = std::make_unique<Gestartet>();
  g->runs = runs;
  const std::string schritt = schritt_von(plan, runs.von);
  g->args = runs.args.empty() ? plan.kinder[runs.von].args : runs.args;
  if (!runs.args.empty()) {
    try {
      g->marken = std::make_unique<TeilDatei>(clip, MARKEN_ENDUNG);
    } catch (const Fehler& e) {
      throw Fehler(schritt + ": " + e.what());
    }
    g->marken_lesen = Fd(::open(g->marken->pfad().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!g->marken_lesen.offen()) throw Fehler(schritt + ": " + std::strerror(errno));
    for (auto& a : g->args)
      if (const auto platz = a.find(MARKEN_PLATZ); platz != std::string::npos)
        a.replace(platz, std::string_view(MARKEN_PLATZ).size(), graph_wert(kindprozess::datei_adresse(g->marken->pfad().string())));
  }
  g->graph = std::make_unique<GraphDatei>(g->args, clip);
  g->kind = std::make_unique<kindprozess::Lauf>(ffmpeg, g->args, kindprozess::Richtung::lesen, schritt);
  rohr_vergroessern(g->kind->ausgabe().get());
  return g;
}

// The run of the next frame in the pipe of a shared ffmpeg, once the pipe has something to read;
// nothing when it has ended. ffmpeg writes a frame's mark before the frame.
std::optional<std::size_t> marke_vorne(Gestartet& g, std::chrono::milliseconds frist, const std::string& schritt) {
  const int ein = g.kind->ausgabe().get();
  lesbar_bis(ein, Uhr::now() + frist, frist, schritt);
  int da = 0;
  if (::ioctl(ein, FIONREAD, &da) != 0 || da <= 0) return std::nullopt;
  const auto bis = Uhr::now() + frist;
  while (g.marken_da.empty()) {
    char stueck[4096];
    const ssize_t k = ::read(g.marken_lesen.get(), stueck, sizeof stueck);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) throw Fehler(schritt + ": " + std::strerror(errno));
    if (k == 0) {
      if (Uhr::now() > bis) throw Fehler(schritt + ": Bild ohne Marke");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    g.marken_rest.append(stueck, static_cast<std::size_t>(k));
    const std::string schluessel = std::string(MARKEN_SCHLUESSEL) + "=";
    for (auto zeile_ende = g.marken_rest.find('\n'); zeile_ende != std::string::npos; zeile_ende = g.marken_rest.find('\n')) {
      const std::string zeile = g.marken_rest.substr(0, zeile_ende);
      g.marken_rest.erase(0, zeile_ende + 1);
      if (zeile.rfind(schluessel, 0) == 0) g.marken_da.push_back(std::stoul(zeile.substr(schluessel.size())));
    }
  }
  return g.marken_da.front();
}

struct Puffer {
  std::vector<std::uint8_t> neu;
  std::vector<std::uint8_t> alt;
};

// `gesendet`: the frames the encoder has so far, the clip's number of the run's first frame (after
// a crossfade the fade's first frame, held back by the run before; after a cut the run's own).
// Takes the run's frames until its ffmpeg's pipe ends, or a shared ffmpeg's next frame is marked
// for a later run.
void lauf_zufuehren(const RohPlan& plan, std::size_t k, Gestartet& gestartet, const std::array<std::string, 2>& zwischen,
                    int kodierer, std::chrono::milliseconds frist, Puffer& puffer, std::int64_t& gesendet) {
  const Laufkind& lauf = plan.kinder[k];
  const std::string schritt = schritt_von(plan, k);
  Fd datei;  // the outgoing picture of the next fade
  if (lauf.halten_ab) {
    datei = Fd(::open(zwischen[lauf.datei].c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
    if (!datei.offen()) throw Fehler(schritt + ": " + std::strerror(errno));
  }
  Fd alt;  // the outgoing picture of the fade into this run
  std::int64_t alt_bilder = 0;
  if (lauf.blende > 0) {
    alt = Fd(::open(zwischen[1 - lauf.datei].c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st {};
    if (!alt.offen() || ::fstat(alt.get(), &st) != 0) throw Fehler(schritt + ": " + std::strerror(errno));
    alt_bilder = std::min<std::int64_t>(st.st_size / static_cast<off_t>(plan.bild_bytes), lauf.blende);
  }
  const int ein = gestartet.kind->ausgabe().get();
  const bool geteilt = gestartet.marken != nullptr;
  if (gestartet.ende_bei) return;
  for (std::int64_t nr = gesendet, j = 0;; ++nr, ++j) {
    if (geteilt) {
      const auto marke = marke_vorne(gestartet, frist, schritt);
      if (!marke) {
        gestartet.ende_bei = k;
        break;
      }
      if (*marke != k) break;
      gestartet.marken_da.pop_front();
    }
    const bool halten = lauf.halten_ab && nr >= *lauf.halten_ab;
    const int ziel = halten ? datei.get() : kodierer;
    bool ganz = true;
    if (j < alt_bilder) {
      ganz = bild_lesen(ein, puffer.neu, frist, schritt);
      if (ganz) {
        gehaltenes_lesen(alt.get(), puffer.alt, j, schritt);
        mischen(puffer.neu, puffer.alt, j, lauf.blende);
        bild_schreiben(ziel, puffer.neu, !halten, schritt);
      }
    } else {
      ganz = bild_verschieben(ein, ziel, plan.bild_bytes, !halten, frist, schritt);
    }
    if (!ganz) {
      gestartet.ende_bei = k;
      break;
    }
    if (!halten) ++gesendet;
  }
}

// Waits for the end of an ffmpeg whose runs are all read; throws when it failed, naming the run it
// was reading when its pipe ended.
void beenden(const RohPlan& plan, Gestartet& gestartet) {
  const std::string schritt = schritt_von(plan, gestartet.ende_bei.value_or(gestartet.runs.bis - 1));
  const auto code = gestartet.kind->warten();
  if (!code) throw Fehler(schritt + ": " + signal_ursache(gestartet.kind->kind().signal().value_or(0)));
  if (*code != 0) throw Fehler(schritt + ": " + ffmpeg_ursache(gestartet.kind->fehlertext()));
}

}  // namespace

void platz_pruefen(std::uint64_t noetig, std::uint64_t frei) {
  if (noetig <= frei) return;
  // The need rounded up and the space down: the two figures never read as enough.
  throw Fehler("Teile zusammenfügen: " + bytes_text(noetig, true) + " nötig, aber nur " + bytes_text(frei, false) + " frei");
}

std::uint64_t frei_in(const std::filesystem::path& ordner) {
  struct statvfs platz {};
  if (::statvfs(ordner.c_str(), &platz) != 0) throw Fehler(std::string("Teile zusammenfügen: ") + std::strerror(errno));
  return std::uint64_t(platz.f_bavail) * platz.f_frsize;
}

void rohbild_zufuehren(const RohPlan& plan, const std::array<std::string, 2>& zwischen, int kodierer,
                       const std::filesystem::path& ffmpeg, const std::filesystem::path& clip,
                       std::chrono::milliseconds frist) {
  rechengrund::sigpipe_aus();
  rohr_vergroessern(kodierer);
  Puffer puffer;
  if (std::any_of(plan.kinder.begin(), plan.kinder.end(), [](const Laufkind& k) { return k.blende > 0; })) {
    puffer.neu.resize(plan.bild_bytes);
    puffer.alt.resize(plan.bild_bytes);
  }
  // Ended and reaped on every way out, the one being read and those started ahead.
  std::vector<Sammelkind> ffmpegs = plan.sammel;
  if (ffmpegs.empty())
    for (std::size_t k = 0; k < plan.kinder.size(); ++k) ffmpegs.push_back({k, k + 1, {}});
  std::deque<std::unique_ptr<Gestartet>> gestartet;
  std::size_t naechster = 0;
  std::int64_t gesendet = 0;
  for (std::size_t f = 0; f < ffmpegs.size(); ++f) {
    while (naechster < ffmpegs.size() && naechster <= f + VORLAUF)
      gestartet.push_back(starten(plan, ffmpegs[naechster++], ffmpeg, clip));
    for (std::size_t k = ffmpegs[f].von; k < ffmpegs[f].bis; ++k)
      lauf_zufuehren(plan, k, *gestartet.front(), zwischen, kodierer, frist, puffer, gesendet);
    beenden(plan, *gestartet.front());
    gestartet.pop_front();
  }
}

}  // namespace vesk::clips
