/*
 * Holds a source open and later tells whether its name still leads to the same unchanged file. The
 * constructor records the file's state from the open descriptor, and pruefen compares that record
 * with what the name and the descriptor show at the time of the call.
 */
#include "clips/quelle_halten.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lib/datei.hpp"
#include "lib/fehler.hpp"
#include "lib/text.hpp"

namespace vesk::clips {

namespace {

DateiStand stand_aus(const struct stat& info) {
  return {info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

bool gleich(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

std::optional<std::string> stand_vergleichen(const DateiStand& anfang, const std::optional<DateiStand>& jetzt) {
  if (!jetzt) return "ist während des Erzeugens verschwunden (umbenannt oder gelöscht)";
  // Identity is tested before content, so a replaced file is reported as replaced even when its
  // size and time differ too.
  if (jetzt->geraet != anfang.geraet || jetzt->knoten != anfang.knoten)
    return "wurde während des Erzeugens durch eine andere Datei ersetzt";
  if (jetzt->groesse != anfang.groesse || !gleich(jetzt->geaendert, anfang.geaendert))
    return "wurde während des Erzeugens verändert";
  return std::nullopt;
}

GehalteneQuelle::GehalteneQuelle(const std::string& pfad) : pfad_(pfad), fd_(datei::oeffnen(pfad, "Quelle lesen")) {
  struct stat info {};
  if (::fstat(fd_.get(), &info) != 0) throw Fehler(std::string("Quelle lesen: ") + std::strerror(errno));
  anfang_ = stand_aus(info);
  // Valid only while fd_ stays open, so users of this path must finish before the object is
  // destroyed.
  lesepfad_ = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd_.get());
}

void GehalteneQuelle::pruefen() const {
  // Stays empty when stat fails for whatever reason, which is then reported as a vanished file.
  std::optional<DateiStand> jetzt;
  struct stat info {};
  if (::stat(pfad_.c_str(), &info) == 0) jetzt = stand_aus(info);
  auto grund = stand_vergleichen(anfang_, jetzt);
  // Written over in place: the name still leads to the held file, whose content changed.
  if (!grund && ::fstat(fd_.get(), &info) == 0) grund = stand_vergleichen(anfang_, stand_aus(info));
  if (grund) throw Fehler("Quelle lesen: „" + text::pfad_text(std::filesystem::path(pfad_).filename()) + "“ " + *grund);
}

}  // namespace vesk::clips
