// Creating a source track, or re-using the stored one while it still fits.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "lib/datei.hpp"
#include "lib/fd.hpp"
#include "lib/fehler.hpp"
#include "lib/protokoll.hpp"
#include "spur_quelle/steckbrief.hpp"

namespace vesk::spur_quelle {

namespace fs = std::filesystem;

namespace {

// Rounds up, so 5 gives 2 and a non-zero side never shrinks to 0. The sum is 64-bit because n + 3
// could wrap in 32 bits.
std::uint32_t viertel(std::uint32_t n) { return static_cast<std::uint32_t>((std::uint64_t(n) + 3) / 4); }

// An unreadable or missing file counts as length 0, which passt sees as a mismatch for any
// non-empty track.
std::uint64_t laenge(const fs::path& pfad) {
  std::error_code fehler;
  const auto n = fs::file_size(pfad, fehler);
  return fehler ? 0 : n;
}

// Re-use needs the profile and both plane files to agree. The planes hold one byte per pixel and
// frame without a header, so their exact length follows from size and frame count.
bool passt(const QuellSteckbrief& p, const Pfade& pf, const std::string& quelle_pfad, std::uint32_t breite,
           std::uint32_t hoehe, std::uint32_t bilder) {
  return p.quelle_pfad == quelle_pfad && p.ableitung == ABLEITUNG && p.block_bilder == BLOCK_BILDER &&
         p.fps == FPS && p.bilder == bilder && p.breite == breite && p.hoehe == hoehe &&
         p.bloecke_fertig.size() == block_zahl(bilder) &&
         laenge(pf.spur) == std::uint64_t(breite) * hoehe * bilder &&
         laenge(pf.klein) == std::uint64_t(p.klein_breite) * p.klein_hoehe * bilder;
}

// A file of that length that reads as zeros and takes no space until written.
void duenn_anlegen(const fs::path& pfad, std::uint64_t bytes) {
  Fd fd = datei::schreibend_oeffnen(pfad, O_CREAT | O_TRUNC, "Spur-Datei anlegen");
  if (::ftruncate(fd.get(), static_cast<off_t>(bytes)) != 0)
    throw Fehler(std::string("Spur-Datei dünn anlegen: ") + std::strerror(errno));
}

}  // namespace

QuellSteckbrief spur_anlegen(const fs::path& ordner, const std::string& media_id, const std::string& quelle_pfad,
                             std::uint32_t quelle_breite, std::uint32_t quelle_hoehe, std::uint32_t breite,
                             std::uint32_t hoehe, std::uint32_t bilder) {
  const Pfade pf = pfade(ordner, media_id);
  // A recompute or a job that checks its generation before writing sees the old track or the new one.
  std::lock_guard lock(STECKBRIEF_SPERRE);
  auto gespeichert = steckbrief_lesen(pf.steckbrief);
  // A fitting track returns here with its finished blocks intact; everything below starts from
  // nothing.
  if (gespeichert && passt(*gespeichert, pf, quelle_pfad, breite, hoehe, bilder)) return std::move(*gespeichert);
  if (gespeichert)
    melden("[spur-quelle]",
           fmt::format("Steckbrief von {} passt nicht mehr (Ableitung/Maß/Dauer) — Spur beginnt von vorn", media_id));
  // Checked before anything is removed, so a refused size leaves the old files in place.
  if (breite == 0 || hoehe == 0 || breite > EBENE_MAX || hoehe > EBENE_MAX)
    throw Fehler(fmt::format("Spur-Datei anlegen: Maß {}×{} liegt außerhalb von 1 bis {}", breite, hoehe, EBENE_MAX));
  std::error_code egal;
  // The profile goes first, so an interruption between the removals leaves no profile describing
  // planes that are gone.
  fs::remove(pf.steckbrief, egal);
  fs::remove(pf.spur, egal);
  fs::remove(pf.klein, egal);

  QuellSteckbrief p;
  p.media_id = media_id;
  p.quelle_pfad = quelle_pfad;
  p.quelle_breite = quelle_breite;
  p.quelle_hoehe = quelle_hoehe;
  p.breite = breite;
  p.hoehe = hoehe;
  p.klein_breite = viertel(breite);
  p.klein_hoehe = viertel(hoehe);
  p.bilder = bilder;
  p.bloecke_fertig.assign(block_zahl(bilder), false);
  // For 640×360 and 150 frames this is 34,560,000 bytes, and the small plane at 160×90 takes
  // 2,160,000.
  duenn_anlegen(pf.spur, std::uint64_t(breite) * hoehe * bilder);
  duenn_anlegen(pf.klein, std::uint64_t(p.klein_breite) * p.klein_hoehe * bilder);
  // Written last: a profile appears only once both planes have their full length.
  steckbrief_schreiben(pf.steckbrief, p);
  return p;
}

}  // namespace vesk::spur_quelle
