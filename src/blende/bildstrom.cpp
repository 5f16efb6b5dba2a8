/*
 * Wraps an ffmpeg run as a stream of equally sized frames, refusing a process without an output
 * pipe before the run object takes it over.
 */
#include "blende/bildstrom.hpp"

#include "lib/fehler.hpp"
#include "rechengrund/rohr.hpp"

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
  try {
    return rechengrund::genau_lesen(lauf_.ausgabe().get(), bild);
  } catch (const Fehler& e) {
    throw Fehler(std::string("Bild lesen: ") + e.what());
  }
}

std::optional<int> Bildstrom::beenden(bool vorzeitig) {
  // The kill comes before the pipe is closed and the exit awaited, so an early stop doesn't wait
  // for the remaining decoding.
  if (vorzeitig) lauf_.kind().toeten();
  lauf_.ausgabe().schliessen();
  return lauf_.warten();
}

}  // namespace vesk::blende
