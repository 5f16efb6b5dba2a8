/*
 * Works below a starting folder one path step at a time, each step relative to an open descriptor.
 * The steps cut by schritte are what Ordnerkette::oeffnen descends, and bleibt_innen gives the
 * verdict that the recursive scan behind erster_ausweg applies to each link it meets. Removal
 * keeps an explicit stack instead of recursing, so depth costs memory for names but no further
 * descriptors. System failures become Fehler with the text of system_text; ArchivFehler is kept
 * for trees whose content is at fault.
 */
#include "rechengrund/im_ordner.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "lib/fehler.hpp"
#include "lib/text.hpp"
#include "rechengrund/modellordner.hpp"

namespace vesk::rechengrund::im_ordner {

namespace {

struct OrdnerZu {
  void operator()(DIR* d) const { ::closedir(d); }
};
using Liste = std::unique_ptr<DIR, OrdnerZu>;

// A listing of the folder `ordner` (its own descriptor, so `ordner` stays usable).
Liste liste_von(int ordner) {
  // Opening "." gives the listing its own read position; a dup of `ordner` would share one with
  // the caller's descriptor.
  const int kopie = ::openat(ordner, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (kopie < 0) throw Fehler(system_text(errno));
  Liste liste(::fdopendir(kopie));
  // fdopendir owns the descriptor only on success, so here it is closed by hand, with errno saved
  // first because close may overwrite it.
  if (!liste) {
    const int fehler = errno;
    ::close(kopie);
    throw Fehler(system_text(fehler));
  }
  return liste;
}

// Some file systems report DT_UNKNOWN, and only then is the entry examined itself. A link to a
// folder counts as no folder, so leeren unlinks the link and leaves its target alone.
bool ist_ordner(int ordner, const dirent& e) {
  if (e.d_type != DT_UNKNOWN) return e.d_type == DT_DIR;
  struct stat info {};
  return ::fstatat(ordner, e.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

bool punkt(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// The target of the link `name` in `ordner`; nullopt when it cannot be read.
std::optional<std::string> verweis_lesen(int ordner, const char* name) {
  std::string ziel(PATH_MAX, '\0');
  const ssize_t n = ::readlinkat(ordner, name, ziel.data(), ziel.size());
  // readlinkat cuts a long target without an error, so a completely filled buffer may hold only
  // part of it and counts as unreadable.
  if (n < 0 || std::size_t(n) >= ziel.size()) return std::nullopt;
  ziel.resize(std::size_t(n));
  return ziel;
}

// `tiefe` is the number of steps from the root to `ordner`: a link at a/b/l is judged with 2.
// `ort` is one buffer shared by the whole recursion; each entry is appended and cut off again,
// except when a finding ends the walk.
std::optional<Ausweg> ausweg_unter(int ordner, std::string& ort, std::size_t tiefe) {
  const Liste liste = liste_von(ordner);
  while (const dirent* e = ::readdir(liste.get())) {
    if (punkt(e->d_name)) continue;
    const std::size_t laenge = ort.size();
    if (!ort.empty()) ort += '/';
    ort += e->d_name;
    struct stat info {};
    if (::fstatat(ordner, e->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) throw Fehler(system_text(errno));
    if (S_ISLNK(info.st_mode)) {
      const auto ziel = verweis_lesen(ordner, e->d_name);
      // A link that cannot be read is reported like one that leads out, with an empty target.
      if (!ziel || !bleibt_innen(tiefe, *ziel)) return Ausweg{ort, ziel.value_or("")};
    } else if (S_ISDIR(info.st_mode)) {
      if (tiefe + 1 >= MAX_TIEFE)
        throw ArchivFehler(fmt::format("„{}“ liegt tiefer als {} Stufen", text::gueltig(ort), MAX_TIEFE));
      const Fd unter(::openat(ordner, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!unter.offen()) throw Fehler(system_text(errno));
      if (auto a = ausweg_unter(unter.get(), ort, tiefe + 1)) return a;
    }
    ort.resize(laenge);
  }
  return std::nullopt;
}

// One folder being emptied: its name in the folder above and the folders in it still to empty.
struct Stufe {
  std::string name;
  std::vector<std::string> ordner;
};

// Removes everything in `ordner` that is not a folder and returns the folders' names.
std::vector<std::string> leeren(int ordner) {
  std::vector<std::string> unter, sonst;
  {
    // The names are collected and the listing closed before anything is deleted, because readdir
    // need not behave predictably while entries vanish. It returns null both at the end and on
    // failure, and only errno, zeroed beforehand, tells the two apart.
    const Liste liste = liste_von(ordner);
    errno = 0;
    while (const dirent* e = ::readdir(liste.get())) {
      if (!punkt(e->d_name)) (ist_ordner(ordner, *e) ? unter : sonst).emplace_back(e->d_name);
    }
    if (errno != 0) throw Fehler(system_text(errno));
  }
  for (const auto& name : sonst) {
    if (::unlinkat(ordner, name.c_str(), 0) != 0 && errno != ENOENT) throw Fehler(system_text(errno));
  }
  return unter;
}

}  // namespace

// "a//./b/" gives a and b, and an empty name gives an empty list. ".." comes back as an ordinary
// step, so refusing it is up to the caller.
std::optional<std::vector<std::string_view>> schritte(std::string_view name, std::size_t hoechstens) {
  std::vector<std::string_view> aus;
  std::size_t start = 0;
  while (start <= name.size()) {
    const auto ende = std::min(name.find('/', start), name.size());
    const auto teil = name.substr(start, ende - start);
    if (!teil.empty() && teil != ".") {
      // Tested only when a further real step turns up, so exactly `hoechstens` steps still pass.
      if (aus.size() == hoechstens) return std::nullopt;
      aus.push_back(teil);
    }
    start = ende + 1;
  }
  return aus;
}

// After a/b/c, a request for a/b/d keeps a and b, closes c and opens d. The chain keeps owning the
// returned descriptor, which may be closed by the next call; with no steps it is the root itself.
int Ordnerkette::oeffnen(std::span<const std::string_view> teile, std::string_view name) {
  std::size_t gleich = 0;
  while (gleich < kette_.size() && gleich < teile.size() && kette_[gleich].first == teile[gleich]) ++gleich;
  kette_.resize(gleich);
  for (std::size_t i = gleich; i < teile.size(); ++i) {
    const int oben = kette_.empty() ? wurzel_ : kette_.back().second.get();
    const std::string teil(teile[i]);
    // EEXIST settles nothing yet: what exists may be a file or a link, and the open below decides
    // that.
    if (::mkdirat(oben, teil.c_str(), 0777) != 0 && errno != EEXIST)
      throw Fehler(fmt::format("„{}“ anlegen: {}", text::gueltig(name), system_text(errno)));
    Fd naechster(::openat(oben, teil.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!naechster.offen()) {
      // Saved because fstatat may overwrite errno. The link test comes before ENOTDIR since
      // opening a link with these flags can fail with that same error.
      const int fehler = errno;
      struct stat info {};
      if (::fstatat(oben, teil.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
        throw ArchivFehler(fmt::format("Eintrag unter einem Verweis abgelehnt: „{}“", text::gueltig(name)));
      if (fehler == ENOTDIR) throw ArchivFehler(fmt::format("Eintrag „{}“ kommt doppelt vor", text::gueltig(name)));
      throw Fehler(fmt::format("„{}“ anlegen: {}", text::gueltig(name), system_text(fehler)));
    }
    kette_.emplace_back(teil, std::move(naechster));
  }
  return kette_.empty() ? wurzel_ : kette_.back().second.get();
}

// With `tiefe` 2, "../../x" passes and "../../../x" fails. "a/../b" fails at any depth, because a
// may itself be a link and ".." would then start from wherever it points.
bool bleibt_innen(std::size_t tiefe, std::string_view ziel) {
  if (ziel.empty() || ziel.front() == '/' || ziel.find('\0') != std::string_view::npos) return false;
  bool abwaerts = false;  // a name came: no ".." may follow
  std::size_t start = 0;
  while (start <= ziel.size()) {
    const auto ende = std::min(ziel.find('/', start), ziel.size());
    const auto teil = ziel.substr(start, ende - start);
    if (teil == "..") {
      if (abwaerts || tiefe == 0) return false;
      --tiefe;
    } else if (!teil.empty() && teil != ".") {
      abwaerts = true;
    }
    start = ende + 1;
  }
  return true;
}

std::optional<Ausweg> erster_ausweg(int wurzel) {
  std::string ort;
  return ausweg_unter(wurzel, ort, 0);
}

void entfernen(const std::filesystem::path& pfad) {
  const auto fehlschlag = [&](int fehler) {
    return Fehler(fmt::format("„{}“ entfernen: {}", text::pfad_text(pfad), system_text(fehler)));
  };
  struct stat info {};
  if (::lstat(pfad.c_str(), &info) != 0) {
    if (errno == ENOENT) return;
    throw fehlschlag(errno);
  }
  // A link given as `pfad` is itself unlinked; what it points to stays.
  if (!S_ISDIR(info.st_mode)) {
    if (::unlink(pfad.c_str()) != 0 && errno != ENOENT) throw fehlschlag(errno);
    return;
  }
  try {
    Fd ordner(::open(pfad.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!ordner.offen()) throw Fehler(system_text(errno));
    // Down one folder at a time, holding only the current one; back up through "..", which
    // always is the real folder above.
    std::vector<Stufe> stapel{{"", leeren(ordner.get())}};
    // At the top of each round `ordner` is the folder that the last stack entry describes, already
    // free of everything but subfolders. For a/b below the start: enter a, enter b, step up and
    // remove b, step up and remove a. The first entry has no name and ends the loop; its folder is
    // removed by path afterwards.
    while (!stapel.empty()) {
      Stufe& oben = stapel.back();
      if (!oben.ordner.empty()) {
        std::string name = std::move(oben.ordner.back());
        // Taken off the list before the open, so a folder that has vanished meanwhile is skipped
        // and not tried again.
        oben.ordner.pop_back();
        Fd unter(::openat(ordner.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!unter.offen()) {
          if (errno == ENOENT) continue;
          throw Fehler(system_text(errno));
        }
        ordner = std::move(unter);
        stapel.push_back({std::move(name), leeren(ordner.get())});
        continue;
      }
      if (stapel.size() == 1) break;
      Fd eltern(::openat(ordner.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!eltern.offen()) throw Fehler(system_text(errno));
      ordner = std::move(eltern);
      // A folder can only be removed through the one above it, hence the step up first. `oben`
      // refers into the stack, so its name must be used before the pop.
      if (::unlinkat(ordner.get(), oben.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        throw Fehler(system_text(errno));
      stapel.pop_back();
    }
  } catch (const Fehler& e) {
    throw Fehler(fmt::format("„{}“ entfernen: {}", text::pfad_text(pfad), e.what()));
  }
  // Outside the try block, because fehlschlag already adds the path and the handler would add it a
  // second time.
  if (::rmdir(pfad.c_str()) != 0 && errno != ENOENT) throw fehlschlag(errno);
}

std::string system_text(int fehler) {
  const char* satz = "Systemfehler";
  switch (fehler) {
    case ENOSPC: satz = "kein Platz mehr auf dem Datenträger"; break;
    case EDQUOT: satz = "Speicherkontingent erschöpft"; break;
    case EMFILE:
    case ENFILE: satz = "zu viele offene Dateien"; break;
    case ENAMETOOLONG: satz = "Name zu lang"; break;
    case EACCES:
    case EPERM: satz = "keine Berechtigung"; break;
    case EROFS: satz = "Datenträger nur lesbar"; break;
    case EIO: satz = "Lese- oder Schreibfehler des Datenträgers"; break;
    case ENOMEM: satz = "zu wenig Arbeitsspeicher"; break;
    case ELOOP: satz = "zu viele Verweise hintereinander"; break;
    case ENOENT: satz = "nicht vorhanden"; break;
    default: break;
  }
  // Numbers without a sentence of their own stay distinguishable through the system's text.
  return fmt::format("{} ({})", satz, std::strerror(fehler));
}

}  // namespace vesk::rechengrund::im_ordner
