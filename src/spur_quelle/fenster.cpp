/*
 * Copies a run of consecutive quarter-size frames out of the plane file into one byte buffer. The
 * command checks its arguments, loads the profile and checks the plane, then hands the geometry
 * and the finished flags to the reader. That one starts from a buffer full of 255 and overwrites
 * just the frames of finished blocks, one block at a time.
 */
#include "spur_quelle/fenster.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "lib/datei.hpp"
#include "lib/fd.hpp"
#include "lib/fehler.hpp"
#include "lib/laufzeit.hpp"
#include "quellen/ablage.hpp"
#include "spur_quelle/steckbrief.hpp"

namespace vesk::spur_quelle {

namespace fs = std::filesystem;

namespace {

// Reads from the descriptor's current position, so the caller seeks first. Short reads are
// continued, and an early end of file is an error.
void genau_lesen(int fd, std::uint8_t* ziel, std::size_t bytes) {
  while (bytes > 0) {
    const ssize_t n = ::read(fd, ziel, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Fehler(std::string("Kleine Spur lesen: ") + std::strerror(errno));
    if (n == 0) throw Fehler("Kleine Spur lesen: unerwartetes Dateiende");
    ziel += n;
    bytes -= static_cast<std::size_t>(n);
  }
}

}  // namespace

std::vector<std::uint8_t> fenster_lesen(const fs::path& klein, std::uint32_t klein_breite, std::uint32_t klein_hoehe,
                                        std::uint32_t bilder, const std::vector<bool>& bloecke_fertig,
                                        std::uint32_t block_bilder, std::uint32_t von_bild, std::uint32_t anzahl) {
  if (block_bilder == 0) throw Fehler("Schärfe-Spur ohne Blockgröße");
  const std::uint64_t f = std::uint64_t(klein_breite) * klein_hoehe;
  std::vector<std::uint8_t> antwort(static_cast<std::size_t>(anzahl * f), 255);
  Fd fd;
  std::uint64_t k = 0;
  while (k < anzahl) {
    // The sum is 64 bits wide because k is, so a start near the 32-bit limit does not wrap round
    // to frame 0.
    const std::uint64_t bild = von_bild + k;
    if (bild >= bilder) break;
    const std::uint64_t block = bild / block_bilder;
    if (block >= bloecke_fertig.size() || !bloecke_fertig[block]) {
      ++k;
      continue;
    }
    // A run stops at the block's end, since the next block has a flag of its own. With 1000
    // frames, blocks of 150 and a window of 100 from frame 140, the runs are 140 to 149 and 150 to
    // 239.
    const std::uint64_t ende = std::min({std::uint64_t(bilder), (block + 1) * block_bilder, std::uint64_t(von_bild) + anzahl});
    if (!fd.offen()) {
      fd = datei::oeffnen(klein, "Kleine Spur öffnen");
    }
    if (::lseek(fd.get(), static_cast<off_t>(bild * f), SEEK_SET) < 0) throw Fehler(std::strerror(errno));
    genau_lesen(fd.get(), antwort.data() + k * f, static_cast<std::size_t>((ende - bild) * f));
    k += ende - bild;
  }
  return antwort;
}

std::vector<std::uint8_t> spur_fenster(const App& app, const std::string& media_id, std::uint32_t von_bild,
                                       std::uint32_t anzahl) {
  quellen::nur_uuid(media_id);
  // Checked before the buffer is allocated, whose size grows with the count.
  if (anzahl < 1 || anzahl > FENSTER_MAX) throw Fehler(fmt::format("anzahl muss zwischen 1 und {} liegen", FENSTER_MAX));
  const Pfade pf = pfade(quellen::ablage_ordner(app, "quellen"), media_id);
  return laufzeit::blockierend([&] {
    const auto p = steckbrief_lesen(pf.steckbrief);
    if (!p) throw Fehler("Schärfe-Spur der Quelle ist noch nicht angelegt");
    ebene_pruefen(pf.klein, std::uint64_t(p->klein_breite) * p->klein_hoehe, p->bilder);
    return fenster_lesen(pf.klein, p->klein_breite, p->klein_hoehe, p->bilder, p->bloecke_fertig, p->block_bilder,
                         von_bild, anzahl);
  });
}

}  // namespace vesk::spur_quelle
