#include "blende/bildstrom.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lib/fehler.hpp"
#include "lib/text.hpp"

namespace vesk::blende {

Bildstrom::Bildstrom(const BilderAuftrag& auftrag) : kind_(bilder_lesen(auftrag)) {
  if (!kind_.ausgabe().offen()) throw Fehler("ffmpeg ohne Ausgabe");
}

bool Bildstrom::naechstes(std::vector<std::uint8_t>& bild) {
  std::size_t gelesen = 0;
  while (gelesen < bild.size()) {
    const ssize_t n = ::read(kind_.ausgabe().get(), bild.data() + gelesen, bild.size() - gelesen);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Fehler(std::string("Bild lesen: ") + std::strerror(errno));
    if (n == 0) return false;
    gelesen += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<int> Bildstrom::beenden(bool vorzeitig) {
  if (vorzeitig) kind_.toeten();
  kind_.ausgabe().schliessen();
  return kind_.warten();
}

std::string Bildstrom::fehler_text() {
  std::string text;
  if (!kind_.fehler().offen()) return text;
  char puffer[4096];
  for (;;) {
    const ssize_t n = ::read(kind_.fehler().get(), puffer, sizeof puffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(puffer, static_cast<std::size_t>(n));
  }
  return text::trimmen(text::gueltig(text));
}

}  // namespace vesk::blende
