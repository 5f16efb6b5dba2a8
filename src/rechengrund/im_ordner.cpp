#include "rechengrund/im_ordner.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <memory>

#include <fmt/format.h>

#include "lib/fehler.hpp"
#include "lib/text.hpp"

namespace vesk::rechengrund::im_ordner {

namespace {

constexpr int MAX_SPRUENGE = 40;

std::string verbinden(std::span<const std::string> teile) {
  std::string pfad;
  for (const auto& t : teile) {
    if (!pfad.empty()) pfad += '/';
    pfad += t;
  }
  return pfad;
}

bool ist_verweis(int ordner, const std::string& name) {
  struct stat info {};
  return ::fstatat(ordner, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// The target of the link `name` in `ordner`; nullopt when it cannot be read.
std::optional<std::string> verweis_lesen(int ordner, const char* name) {
  std::string ziel(PATH_MAX, '\0');
  const ssize_t n = ::readlinkat(ordner, name, ziel.data(), ziel.size());
  if (n < 0 || std::size_t(n) >= ziel.size()) return std::nullopt;
  ziel.resize(std::size_t(n));
  return ziel;
}

// The steps of a relative path, "." and empty ones left out.
std::deque<std::string> schritte(std::string_view pfad) {
  std::deque<std::string> aus;
  std::size_t start = 0;
  while (start <= pfad.size()) {
    const auto ende = std::min(pfad.find('/', start), pfad.size());
    const auto teil = pfad.substr(start, ende - start);
    if (!teil.empty() && teil != ".") aus.emplace_back(teil);
    start = ende + 1;
  }
  return aus;
}

struct OrdnerZu {
  void operator()(DIR* d) const { ::closedir(d); }
};

std::optional<Ausweg> ausweg_unter(int wurzel, int ordner, std::vector<std::string>& ort) {
  const int kopie = ::openat(ordner, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (kopie < 0) throw Fehler(std::strerror(errno));
  std::unique_ptr<DIR, OrdnerZu> liste(::fdopendir(kopie));
  if (!liste) {
    ::close(kopie);
    throw Fehler(std::strerror(errno));
  }
  while (const dirent* e = ::readdir(liste.get())) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::fstatat(ordner, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) throw Fehler(std::strerror(errno));
    ort.push_back(name);
    if (S_ISLNK(info.st_mode)) {
      const std::string verweis = verbinden(ort);
      ort.pop_back();
      const auto ziel = verweis_lesen(ordner, name.c_str());
      if (!ziel || !bleibt_innen(wurzel, ort, *ziel)) return Ausweg{verweis, ziel.value_or("")};
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      const Fd unter(::openat(ordner, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!unter.offen()) throw Fehler(std::strerror(errno));
      if (auto a = ausweg_unter(wurzel, unter.get(), ort)) return a;
    }
    ort.pop_back();
  }
  return std::nullopt;
}

}  // namespace

Fd ordner_oeffnen(int wurzel, std::span<const std::string> teile, const std::string& name) {
  Fd aktuell(::fcntl(wurzel, F_DUPFD_CLOEXEC, 0));
  if (!aktuell.offen()) throw Fehler(std::strerror(errno));
  for (const auto& teil : teile) {
    if (::mkdirat(aktuell.get(), teil.c_str(), 0777) != 0 && errno != EEXIST)
      throw Fehler(fmt::format("{}: {}", text::gueltig(name), std::strerror(errno)));
    Fd naechster(::openat(aktuell.get(), teil.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!naechster.offen()) {
      const int fehler = errno;
      if (ist_verweis(aktuell.get(), teil))
        throw Fehler(fmt::format("Eintrag unter einem Verweis abgelehnt: „{}“", text::gueltig(name)));
      if (fehler == ENOTDIR) throw Fehler(fmt::format("Eintrag „{}“ kommt doppelt vor", text::gueltig(name)));
      throw Fehler(fmt::format("{}: {}", text::gueltig(name), std::strerror(fehler)));
    }
    aktuell = std::move(naechster);
  }
  return aktuell;
}

bool bleibt_innen(int wurzel, std::vector<std::string> ort, std::string_view ziel) {
  if (ziel.empty() || ziel.front() == '/') return false;
  std::deque<std::string> rest = schritte(ziel);
  int spruenge = 0;
  std::size_t fehlend = 0;  // the last steps of `ort` that are not on disk
  while (!rest.empty()) {
    std::string schritt = std::move(rest.front());
    rest.pop_front();
    if (schritt == "..") {
      if (ort.empty()) return false;
      ort.pop_back();
      if (fehlend > 0) --fehlend;
      continue;
    }
    ort.push_back(std::move(schritt));
    if (fehlend > 0) {
      ++fehlend;
      continue;
    }
    // Every step of `ort` before this one is a real folder: nothing on the way is followed.
    const std::string pfad = verbinden(ort);
    struct stat info {};
    if (::fstatat(wurzel, pfad.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT && errno != ENOTDIR) return false;
      fehlend = 1;
      continue;
    }
    if (!S_ISLNK(info.st_mode)) continue;
    if (++spruenge > MAX_SPRUENGE) return false;
    const auto weiter = verweis_lesen(wurzel, pfad.c_str());
    ort.pop_back();
    if (!weiter || weiter->empty() || weiter->front() == '/') return false;
    auto davor = schritte(*weiter);
    rest.insert(rest.begin(), davor.begin(), davor.end());
  }
  return true;
}

std::optional<Ausweg> erster_ausweg(int wurzel) {
  std::vector<std::string> ort;
  return ausweg_unter(wurzel, wurzel, ort);
}

}  // namespace vesk::rechengrund::im_ordner
