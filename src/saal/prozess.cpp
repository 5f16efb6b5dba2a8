/*
 * Pairs a child process with a thread that empties its error stream from construction on. Waiting
 * and destruction both join that thread.
 */
#include "saal/prozess.hpp"

#include <unistd.h>

#include <cerrno>

#include "lib/text.hpp"

namespace vesk::saal {

Prozess::Prozess(kindprozess::Kind kind) : kind_(std::move(kind)) {
  if (!kind_.fehler().offen()) return;
  abfluss_ = std::thread([this, fd = Fd(kind_.fehler().freigeben())] {
    char puffer[4096];
    for (;;) {
      const ssize_t k = ::read(fd.get(), puffer, sizeof puffer);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) break;
      // The tail may be asked for while the child still runs, hence the lock on both sides.
      std::lock_guard<std::mutex> s(sperre_);
      ende_.anhaengen(std::string_view(puffer, std::size_t(k)));
    }
  });
}

Prozess::~Prozess() {
  // Kill before joining: the drain ends at the end of the stream, which a living child holds open.
  if (!kind_.abgeholt()) kind_.toeten();
  if (abfluss_.joinable()) abfluss_.join();
}

std::optional<int> Prozess::warten() {
  const auto code = kind_.warten();
  if (abfluss_.joinable()) abfluss_.join();
  return code;
}

std::string Prozess::fehlertext() {
  std::lock_guard<std::mutex> s(sperre_);
  return text::trimmen(ende_.text());
}

}  // namespace vesk::saal
