#include "lib/teildatei.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "lib/fd.hpp"
#include "lib/fehler.hpp"

namespace vesk {

namespace fs = std::filesystem;

namespace {

std::uint64_t zufall() {
  std::uint64_t wert = 0;
  if (::getrandom(&wert, sizeof wert, 0) == static_cast<ssize_t>(sizeof wert)) return wert;
  std::random_device rd;
  return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
}

// True when `fd` is still the file under `pfad`.
bool derselbe(int fd, const fs::path& pfad) {
  struct stat a {}, b {};
  return ::fstat(fd, &a) == 0 && ::lstat(pfad.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Takes the owner's lock on a file just made. A sweep (`verwaist_entfernen`) that opened the file
// in the moment before holds the lock while it removes the file; then the name leads nowhere and
// the owner takes a new one. Without locks on this file system the file is simply kept.
bool sperren(int fd, const fs::path& pfad) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return true;
  }
  return derselbe(fd, pfad);
}

std::string mit_praefix(std::string_view praefix, const char* text) {
  return praefix.empty() ? std::string(text) : std::string(praefix) + ": " + text;
}

}  // namespace

TeilDatei::TeilDatei(const fs::path& ziel, std::string_view endung) {
  const fs::path stamm = ziel.parent_path() / ziel.stem();
  for (int versuch = 0;; ++versuch) {
    pfad_ = stamm;
    pfad_ += fmt::format(".teil-{:016x}{}", zufall(), endung);
    fd_ = Fd(::open(pfad_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd_.offen() && sperren(fd_.get(), pfad_)) return;
    if (fd_.offen()) {
      fd_.schliessen();
      if (versuch < 8) continue;
      errno = ENOENT;
    }
    if (errno != EEXIST || versuch >= 8) {
      const std::string grund = std::strerror(errno);
      pfad_.clear();
      throw Fehler(grund);
    }
  }
}

TeilDatei::TeilDatei(const fs::path& pfad) {
  if (::unlink(pfad.c_str()) != 0 && errno != ENOENT) throw Fehler(std::strerror(errno));
  fd_ = Fd(::open(pfad.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd_.offen()) throw Fehler(std::strerror(errno));
  pfad_ = pfad;
}

TeilDatei::~TeilDatei() {
  if (!abgelegt_ && !behalten_ && !pfad_.empty()) ::unlink(pfad_.c_str());
}

void TeilDatei::schreiben(std::string_view inhalt) {
  anhaengen(inhalt);
  sichern();
}

void TeilDatei::anhaengen(std::string_view stueck) {
  if (!fd_.offen()) throw Fehler(std::strerror(EBADF));
  while (!stueck.empty()) {
    const ssize_t n = ::write(fd_.get(), stueck.data(), stueck.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Fehler(std::strerror(errno));
    stueck.remove_prefix(static_cast<std::size_t>(n));
  }
}

void TeilDatei::sichern() {
  // On the disk before the rename: a power loss never leaves an empty file under the name.
  if (::fsync(fd_.get()) != 0) throw Fehler(std::strerror(errno));
  fd_.schliessen_pruefen();
}

void TeilDatei::ablegen(const fs::path& ziel, std::string_view praefix) {
  // Renamed while still open: the lock holds until the file has left its temporary name.
  if (::rename(pfad_.c_str(), ziel.c_str()) != 0) throw Fehler(mit_praefix(praefix, std::strerror(errno)));
  fd_.schliessen();
  abgelegt_ = true;
  Fd ordner(::open(ziel.parent_path().empty() ? "." : ziel.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (ordner.offen()) ::fsync(ordner.get());
}

void ganz_ablegen(const fs::path& ziel, const fs::path& teil, std::string_view inhalt, std::string_view schreiben,
                  std::string_view ablegen) {
  std::optional<TeilDatei> datei;
  try {
    datei.emplace(teil);
    datei->schreiben(inhalt);
  } catch (const Fehler& e) {
    throw Fehler(mit_praefix(schreiben, e.what()));
  }
  datei->ablegen(ziel, ablegen);
}

bool verwaist_entfernen(const fs::path& pfad) {
  Fd fd(::open(pfad.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat art {};
  if (!fd.offen() || ::fstat(fd.get(), &art) != 0 || !S_ISREG(art.st_mode)) return false;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || !derselbe(fd.get(), pfad)) return false;
  // Removed while the lock is held: an owner that made the file a moment ago sees it gone.
  return ::unlink(pfad.c_str()) == 0;
}

}  // namespace vesk
