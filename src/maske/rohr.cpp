/*
 * Moves bytes between this process and its children over raw descriptors and turns errno values
 * into exceptions, while interrupted calls are simply repeated. Written chunks collect in the
 * buffer until one does not fit; then the buffer goes out through `direkt`, which loops until the
 * pipe has taken everything. Once a deadline is set, a full pipe is waited out in `bereit_bis`,
 * which the timed reader uses as well.
 */
#include "maske/rohr.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "lib/fehler.hpp"
#include "lib/text.hpp"

namespace vesk::maske {

void sigpipe_aus() {
  static std::once_flag einmal;
  std::call_once(einmal, [] { std::signal(SIGPIPE, SIG_IGN); });
}

namespace {

using Uhr = std::chrono::steady_clock;

// Waits until `fd` is ready for `ereignis` or `bis` has passed (then throws `FristVerpasst`).
void bereit_bis(int fd, short ereignis, Uhr::time_point bis, bool lesen, std::chrono::milliseconds frist) {
  for (;;) {
    // Recomputed each round, so interruptions cannot stretch the deadline. The cast truncates:
    // with 0.9 ms left, `rest` is 0 and the wait ends.
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(bis - Uhr::now()).count();
    if (rest <= 0) throw FristVerpasst(frist_text(lesen, frist));
    pollfd p{fd, ereignis, 0};
    // poll takes an int, hence slices: a rest of 150 s waits 60, 60 and 30 s. A slice that runs
    // out gives 0 and loops.
    const int r = ::poll(&p, 1, int(std::min<long long>(rest, 60'000)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw Fehler(std::strerror(errno));
    if (r > 0) return;  // ready, or an error or hang-up the next call reports
  }
}

}  // namespace

std::string frist_text(bool lesen, std::chrono::milliseconds frist) {
  const auto s = fmt::format("{:g}", double(frist.count()) / 1000.0);
  return lesen ? fmt::format("keine Antwort in {} s", s) : fmt::format("nimmt in {} s nichts an", s);
}

RohrSchreiber::RohrSchreiber(Fd fd, std::size_t kapazitaet) : fd_(std::move(fd)), puffer_(kapazitaet) {}

void RohrSchreiber::frist_setzen(std::chrono::milliseconds frist) {
  const int art = ::fcntl(fd_.get(), F_GETFL);
  if (art < 0 || ::fcntl(fd_.get(), F_SETFL, art | O_NONBLOCK) < 0) throw Fehler(std::strerror(errno));
  frist_ = frist;
}

void RohrSchreiber::direkt(const std::uint8_t* p, std::size_t n) {
  // One deadline covers the whole chunk, so a reader that takes a few bytes at a time cannot
  // extend it.
  const auto bis = frist_ ? Uhr::now() + *frist_ : Uhr::time_point::max();
  while (n > 0) {
    const ssize_t k = ::write(fd_.get(), p, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && frist_) {
        bereit_bis(fd_.get(), POLLOUT, bis, false, *frist_);
        continue;
      }
      throw Fehler(std::strerror(errno));
    }
    p += k;
    n -= std::size_t(k);
  }
}

void RohrSchreiber::schreiben(std::span<const std::uint8_t> daten) {
  if (!fd_.offen()) throw Fehler(std::strerror(EBADF));
  // `belegt_` never exceeds the buffer size, so the subtraction cannot wrap. With 70 of 100 bytes
  // used, 30 more are copied, while 31 force a flush.
  if (daten.size() <= puffer_.size() - belegt_) {
    std::copy(daten.begin(), daten.end(), puffer_.begin() + std::ptrdiff_t(belegt_));
    belegt_ += daten.size();
    return;
  }
  // The older bytes must leave first, or the stream would change order.
  leeren();
  if (daten.size() >= puffer_.size()) {
    direkt(daten.data(), daten.size());
  } else {
    std::copy(daten.begin(), daten.end(), puffer_.begin());
    belegt_ = daten.size();
  }
}

void RohrSchreiber::leeren() {
  if (belegt_ == 0) return;
  if (!fd_.offen()) throw Fehler(std::strerror(EBADF));
  const std::size_t n = belegt_;
  belegt_ = 0;  // a failed write leaves the stream in an unknown state anyway
  direkt(puffer_.data(), n);
}

void RohrSchreiber::schliessen() {
  leeren();
  fd_.schliessen_pruefen();
}

// After a failed flush `belegt_` is already 0, so those bytes are not sent again here.
void RohrSchreiber::aufgeben() noexcept {
  try {
    if (fd_.offen()) leeren();
  } catch (...) {
  }
  fd_.schliessen();
}

bool genau_lesen(int fd, std::span<std::uint8_t> ziel, std::size_t* gelesen) {
  std::size_t da = 0;
  while (da < ziel.size()) {
    const ssize_t k = ::read(fd, ziel.data() + da, ziel.size() - da);
    if (k < 0) {
      if (errno == EINTR) continue;
      throw Fehler(std::strerror(errno));
    }
    // Zero bytes mean the writer closed its end. An empty `ziel` never gets here and counts as
    // complete.
    if (k == 0) break;
    da += std::size_t(k);
  }
  if (gelesen) *gelesen = da;
  return da == ziel.size();
}

bool genau_lesen_bis(int fd, std::span<std::uint8_t> ziel, std::chrono::milliseconds frist) {
  const auto bis = Uhr::now() + frist;
  std::size_t da = 0;
  while (da < ziel.size()) {
    // Polling before each read keeps a blocking descriptor from stalling past the deadline.
    bereit_bis(fd, POLLIN, bis, true, frist);
    const ssize_t k = ::read(fd, ziel.data() + da, ziel.size() - da);
    if (k < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw Fehler(std::strerror(errno));
    }
    if (k == 0) break;
    da += std::size_t(k);
  }
  return da == ziel.size();
}

void warten(kindprozess::Lauf& kind, std::string_view label) {
  // A missing exit code counts as failure too.
  const auto code = kind.warten();
  if (code && *code == 0) return;
  throw Fehler(fmt::format("ffmpeg ({}): {}", label, kind.fehlertext()));
}

}  // namespace vesk::maske
