#include "blende/bildstrom.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lib/fehler.hpp"

namespace vesk::blende {

namespace {

constexpr std::size_t ENDE_GRENZE = 8192;

kindprozess::Kind mit_ausgabe(kindprozess::Kind kind) {
  if (!kind.ausgabe().offen()) throw Fehler("ffmpeg ohne Ausgabe");
  return kind;
}

}  // namespace

Bildstrom::Bildstrom(const BilderAuftrag& auftrag) : lauf_(mit_ausgabe(bilder_lesen(auftrag)), ENDE_GRENZE) {}

bool Bildstrom::naechstes(std::vector<std::uint8_t>& bild) {
  std::size_t gelesen = 0;
  while (gelesen < bild.size()) {
    const ssize_t n = ::read(lauf_.ausgabe().get(), bild.data() + gelesen, bild.size() - gelesen);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Fehler(std::string("Bild lesen: ") + std::strerror(errno));
    if (n == 0) return false;
    gelesen += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<int> Bildstrom::beenden(bool vorzeitig) {
  if (vorzeitig) lauf_.kind().toeten();
  lauf_.ausgabe().schliessen();
  return lauf_.warten();
}

}  // namespace vesk::blende
