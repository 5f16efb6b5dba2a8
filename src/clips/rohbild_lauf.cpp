#include "clips/rohbild_lauf.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "clips/ffmpeg_ursache.hpp"
#include "clips/graphdatei.hpp"
#include "lib/fd.hpp"
#include "lib/kindlauf.hpp"
#include "rechengrund/rohr.hpp"

namespace vesk::clips {

namespace {

using Uhr = std::chrono::steady_clock;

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

// Reads `ein` to its end and drops what comes.
void verwerfen(int ein, std::chrono::milliseconds frist, const std::string& schritt) {
  const auto bis = Uhr::now() + frist;
  std::vector<char> puffer(1 << 16);
  for (;;) {
    lesbar_bis(ein, bis, frist, schritt);
    const ssize_t k = ::read(ein, puffer.data(), puffer.size());
    if (k < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (k < 0) throw Fehler(schritt + ": " + std::strerror(errno));
    if (k == 0) return;
  }
}

// `gesendet`: the frames the encoder has so far, the clip's number of the run's first frame (after
// a crossfade the fade's first frame, held back by the run before; after a cut the run's own).
void lauf_zufuehren(const RohPlan& plan, std::size_t k, const std::array<std::string, 2>& zwischen, int kodierer,
                    const std::filesystem::path& ffmpeg, const std::filesystem::path& clip, std::chrono::milliseconds frist,
                    std::int64_t& gesendet) {
  const Laufkind& lauf = plan.kinder[k];
  const std::string schritt = fmt::format("Teile zusammenfügen: ffmpeg (Lauf {} von {})", k + 1, plan.kinder.size());
  std::vector<std::string> args = lauf.args;
  const GraphDatei graph(args, clip);
  kindprozess::Lauf kind(ffmpeg, args, kindprozess::Richtung::lesen, schritt);
  Fd datei;
  if (lauf.halten_ab) {
    datei = Fd(::open(zwischen[lauf.datei].c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
    if (!datei.offen()) throw Fehler(schritt + ": " + std::strerror(errno));
  }
  rohr_vergroessern(kind.ausgabe().get());
  for (std::int64_t nr = gesendet;; ++nr) {
    if (lauf.ende && nr >= *lauf.ende) {
      verwerfen(kind.ausgabe().get(), frist, schritt);
      break;
    }
    const bool halten = lauf.halten_ab && nr >= *lauf.halten_ab;
    if (!bild_verschieben(kind.ausgabe().get(), halten ? datei.get() : kodierer, plan.bild_bytes, !halten, frist, schritt))
      break;
    if (!halten) ++gesendet;
  }
  const auto code = kind.warten();
  if (!code) throw Fehler(schritt + ": " + signal_ursache(kind.kind().signal().value_or(0)));
  if (*code != 0) throw Fehler(schritt + ": " + ffmpeg_ursache(kind.fehlertext()));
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
  std::int64_t gesendet = 0;
  for (std::size_t k = 0; k < plan.kinder.size(); ++k)
    lauf_zufuehren(plan, k, zwischen, kodierer, ffmpeg, clip, frist, gesendet);
}

}  // namespace vesk::clips
