/*
 * Opens and reads regular files without hanging on pipes. Both ways of opening follow the same
 * order: open without blocking, check the type on the descriptor, then switch blocking back on.
 * The reading functions build on this and enforce a byte limit twice, by the reported size and
 * again while reading. A missing file is a separate, empty result until the overload with a step
 * name turns it into an error.
 */
#include "lib/datei.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lib/fehler.hpp"
#include "lib/json_grenzen.hpp"
#include "lib/text.hpp"

namespace vesk::datei {

namespace {

std::string keine_regulaere(const std::filesystem::path& pfad) {
  return "„" + text::pfad_text(pfad) + "“ ist keine reguläre Datei";
}

}  // namespace

std::optional<std::string> nicht_regulaer(const std::filesystem::path& pfad) {
  struct stat info {};
  // A failing stat of whatever cause also gives nullopt, so an empty answer does not prove that
  // the file can be opened.
  if (::stat(pfad.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return std::nullopt;
  return keine_regulaere(pfad);
}

std::optional<Fd> oeffnen(const std::filesystem::path& pfad) {
  // O_NONBLOCK: opening a named pipe for reading would otherwise wait for a writer.
  Fd fd(::open(pfad.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.offen()) {
    if (errno == ENOENT) return std::nullopt;
    throw Fehler(std::strerror(errno));
  }
  struct stat info {};
  // Asks the descriptor, not the path, so the check applies to the very file that was opened even
  // if the name has since been given to another.
  if (::fstat(fd.get(), &info) != 0) throw Fehler(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) throw Fehler(keine_regulaere(pfad));
  // The flag was needed only for opening. The other status flags are kept, and a failure here is
  // ignored.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

Fd oeffnen(const std::filesystem::path& pfad, std::string_view schritt) {
  std::optional<Fd> fd;
  try {
    fd = oeffnen(pfad);
  } catch (const Fehler& e) {
    throw Fehler(std::string(schritt) + ": " + e.what());
  }
  if (!fd) throw Fehler(std::string(schritt) + ": „" + text::pfad_text(pfad) + "“ gibt es nicht");
  return std::move(*fd);
}

Fd schreibend_oeffnen(const std::filesystem::path& pfad, int art, std::string_view schritt) {
  const std::string vorn = std::string(schritt) + ": ";
  // O_NONBLOCK: a named pipe without a reader fails at once (ENXIO) instead of waiting for one.
  Fd fd(::open(pfad.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | art, 0644));
  // errno is read before anything else can change it. ENXIO gets the same text as the type check
  // below.
  if (!fd.offen()) throw Fehler(vorn + (errno == ENXIO ? keine_regulaere(pfad) : std::strerror(errno)));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw Fehler(vorn + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) throw Fehler(vorn + keine_regulaere(pfad));
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// Starts at the descriptor's current position, so bytes already consumed through it are not
// returned.
std::string lesen(const Fd& fd, std::size_t grenze) {
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw Fehler(std::strerror(errno));
  // The sign is tested first, because a negative size would turn huge in the unsigned cast. A file
  // of exactly `grenze` bytes is accepted.
  if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > grenze)
    throw Fehler(json_grenzen::zu_gross(grenze));
  std::string inhalt;
  inhalt.reserve(static_cast<std::size_t>(info.st_size));
  char puffer[65536];
  // The reported size only reserves memory; the end is a read of 0 bytes. A short read or an
  // interrupting signal therefore loses nothing.
  for (;;) {
    const ssize_t n = ::read(fd.get(), puffer, sizeof puffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Fehler(std::strerror(errno));
    if (n == 0) break;
    // A file that grows while it is read stops at the limit all the same.
    if (inhalt.size() + static_cast<std::size_t>(n) > grenze) throw Fehler(json_grenzen::zu_gross(grenze));
    inhalt.append(puffer, static_cast<std::size_t>(n));
  }
  return inhalt;
}

std::optional<std::string> lesen(const std::filesystem::path& pfad, std::size_t grenze) {
  auto fd = oeffnen(pfad);
  if (!fd) return std::nullopt;
  return lesen(*fd, grenze);
}

}  // namespace vesk::datei
