/*
 * Moves bytes over pipe ends with plain read and write calls that carry on after partial transfers
 * and interrupting signals. Written chunks collect in a fixed buffer, which goes out before a
 * chunk that no longer fits, so the bytes reach the pipe in the order of the calls. A child's end
 * takes two steps: its error pipe is read to the end, then its exit code is collected.
 */
#include "rechengrund/rohr.hpp"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "lib/fehler.hpp"
#include "lib/text.hpp"

namespace vesk::rechengrund {

void sigpipe_aus() {
  static std::once_flag einmal;
  std::call_once(einmal, [] { std::signal(SIGPIPE, SIG_IGN); });
}

RohrSchreiber::RohrSchreiber(Fd fd, std::size_t kapazitaet) : fd_(std::move(fd)), puffer_(kapazitaet) {}

void RohrSchreiber::direkt(const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t k = ::write(fd_.get(), p, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      throw Fehler(std::strerror(errno));
    }
    p += k;
    n -= std::size_t(k);
  }
}

void RohrSchreiber::schreiben(std::span<const std::uint8_t> daten) {
  if (!fd_.offen()) throw Fehler(std::strerror(EBADF));
  // `belegt_` never exceeds the buffer's size, so the subtraction cannot wrap.
  if (daten.size() <= puffer_.size() - belegt_) {
    std::copy(daten.begin(), daten.end(), puffer_.begin() + std::ptrdiff_t(belegt_));
    belegt_ += daten.size();
    return;
  }
  leeren();
  // With a capacity of 8 and 5 bytes held, a chunk of 4 sends the 5 and is then buffered; a chunk
  // of 8 follows them straight to the pipe without a copy.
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
    if (k == 0) break;
    da += std::size_t(k);
  }
  if (gelesen) *gelesen = da;
  return da == ziel.size();
}

std::string fehlertext(kindprozess::Kind& kind) {
  Fd& err = kind.fehler();
  if (!err.offen()) return "";
  std::string text;
  char puffer[4096];
  for (;;) {
    const ssize_t k = ::read(err.get(), puffer, sizeof puffer);
    if (k < 0 && errno == EINTR) continue;
    // A read error ends the text like the end of the stream does, so what arrived before it is
    // still reported.
    if (k <= 0) break;
    text.append(puffer, std::size_t(k));
  }
  err.schliessen();
  return text::trimmen(text::gueltig(text));
}

void warten(kindprozess::Kind& kind, std::string_view label) {
  // Drained before the wait: a child blocked on a full error pipe would never exit.
  const std::string text = fehlertext(kind);
  const auto code = kind.warten();
  // A missing exit code counts as a failure, just like a non-zero one.
  if (code && *code == 0) return;
  throw Fehler(fmt::format("ffmpeg ({}): {}", label, text));
}

}  // namespace vesk::rechengrund
