#include "lib/teildatei.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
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

}  // namespace

TeilDatei::TeilDatei(const fs::path& ziel, std::string_view endung) {
  const fs::path stamm = ziel.parent_path() / ziel.stem();
  for (int versuch = 0;; ++versuch) {
    pfad_ = stamm;
    pfad_ += fmt::format(".teil-{:016x}{}", zufall(), endung);
    Fd fd(::open(pfad_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.offen()) return;
    if (errno != EEXIST || versuch >= 8) {
      const std::string grund = std::strerror(errno);
      pfad_.clear();
      throw Fehler(grund);
    }
  }
}

TeilDatei::~TeilDatei() {
  if (!abgelegt_ && !pfad_.empty()) ::unlink(pfad_.c_str());
}

void TeilDatei::ablegen(const fs::path& ziel) {
  if (::rename(pfad_.c_str(), ziel.c_str()) != 0) throw Fehler(std::strerror(errno));
  abgelegt_ = true;
  Fd ordner(::open(ziel.parent_path().empty() ? "." : ziel.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (ordner.offen()) ::fsync(ordner.get());
}

}  // namespace vesk
