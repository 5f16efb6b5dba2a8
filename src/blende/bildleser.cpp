/*
 * Runs one ffmpeg with two readers: the owner pulls frames from the output while a thread empties
 * the error pipe into a buffer under a lock. That thread ends when the error pipe closes.
 */
#include "blende/bildleser.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lib/fehler.hpp"
#include "lib/text.hpp"

namespace vesk::blende {

namespace {

constexpr std::size_t ENDE_GRENZE = 8192;

}  // namespace

BildLeser::BildLeser(const BilderAuftrag& auftrag) : kind_(bilder_lesen(auftrag)) {
  // The thread takes over the descriptor, so it alone reads and closes it.
  Fd fehler = std::move(kind_.fehler());
  if (!fehler.offen()) return;
  abfluss_ = std::thread([this, fd = std::move(fehler)] {
    char puffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd.get(), puffer, sizeof puffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      std::lock_guard<std::mutex> g(sperre_);
      ende_.append(puffer, static_cast<std::size_t>(n));
      if (ende_.size() > ENDE_GRENZE) ende_.erase(0, ende_.size() - ENDE_GRENZE);
    }
  });
}

BildLeser::~BildLeser() {
  // Killing ffmpeg first ends the drain thread's blocking read; the join must finish before the
  // lock and buffer it uses are destroyed.
  kind_.toeten();
  kind_.ausgabe().schliessen();
  abfluss_beenden();
}

void BildLeser::abfluss_beenden() {
  if (abfluss_.joinable()) abfluss_.join();
}

bool BildLeser::lesen(std::span<std::uint8_t> ziel) {
  std::size_t gelesen = 0;
  while (gelesen < ziel.size()) {
    const ssize_t n = ::read(kind_.ausgabe().get(), ziel.data() + gelesen, ziel.size() - gelesen);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Fehler(std::strerror(errno));
    if (n == 0) return false;
    gelesen += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<int> BildLeser::beenden() {
  // Closed before the wait, so an ffmpeg still writing fails on a broken pipe instead of blocking
  // forever.
  kind_.ausgabe().schliessen();
  const auto code = kind_.warten();
  abfluss_beenden();
  return code;
}

std::string BildLeser::fehler_text() {
  std::lock_guard<std::mutex> g(sperre_);
  return text::trimmen(text::gueltig(ende_));
}

}  // namespace vesk::blende
