#include "lib/kindprozess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace vesk::kindprozess {

Kind::Kind(Kind&& other) noexcept
    : pid_(other.pid_), abgeholt_(other.abgeholt_), code_(other.code_), ein_(std::move(other.ein_)),
      aus_(std::move(other.aus_)), err_(std::move(other.err_)) {
  other.pid_ = -1;
}

Kind& Kind::operator=(Kind&& other) noexcept {
  if (this != &other) {
    entsorgen();
    pid_ = other.pid_;
    abgeholt_ = other.abgeholt_;
    code_ = other.code_;
    ein_ = std::move(other.ein_);
    aus_ = std::move(other.aus_);
    err_ = std::move(other.err_);
    other.pid_ = -1;
  }
  return *this;
}

Kind::~Kind() { entsorgen(); }

void Kind::entsorgen() noexcept {
  // Closing our ends first lets a child that only waits for its input or output notice the end.
  ein_.schliessen();
  aus_.schliessen();
  err_.schliessen();
  if (pid_ > 0 && !abgeholt_) {
    toeten();
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

void Kind::toeten() noexcept {
  if (pid_ > 0 && !abgeholt_) ::kill(-pid_, SIGKILL);
}

void Kind::abschliessen(int status) {
  abgeholt_ = true;
  if (WIFEXITED(status)) code_ = WEXITSTATUS(status);
  else code_.reset();
}

std::optional<int> Kind::warten() {
  if (pid_ <= 0 || abgeholt_) return code_;
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  if (r == pid_) abschliessen(status);
  else abgeholt_ = true;  // ECHILD: someone else reaped it; nothing left to wait for
  return code_;
}

bool Kind::abgeholt() {
  if (pid_ <= 0 || abgeholt_) return true;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) abschliessen(status);
  else if (r < 0 && errno != EINTR) abgeholt_ = true;
  return abgeholt_;
}

namespace {

struct Rohr {
  Fd lesen, schreiben;
};

Rohr rohr() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw StartFehler(std::strerror(errno));
  return {Fd(fds[0]), Fd(fds[1])};
}

Fd null_geraet(int art) {
  int fd = ::open("/dev/null", art | O_CLOEXEC);
  if (fd < 0) throw StartFehler(std::strerror(errno));
  return Fd(fd);
}

// Owner of the spawn attributes and file actions (C handles with destroy calls).
struct Vorbereitung {
  posix_spawn_file_actions_t aktionen;
  posix_spawnattr_t attribute;
  Vorbereitung() {
    posix_spawn_file_actions_init(&aktionen);
    posix_spawnattr_init(&attribute);
  }
  ~Vorbereitung() {
    posix_spawn_file_actions_destroy(&aktionen);
    posix_spawnattr_destroy(&attribute);
  }
  Vorbereitung(const Vorbereitung&) = delete;
  Vorbereitung& operator=(const Vorbereitung&) = delete;
};

}  // namespace

Kind starten(const std::filesystem::path& programm, const std::vector<std::string>& argumente,
             const Stroeme& stroeme) {
  // Our end of each pipe stays close-on-exec; the child gets the other end as 0, 1 or 2.
  Rohr ein = stroeme.eingabe ? rohr() : Rohr{Fd(), null_geraet(O_RDONLY)};
  if (!stroeme.eingabe) std::swap(ein.lesen, ein.schreiben);  // the null device is the child's end
  Rohr aus = stroeme.ausgabe ? rohr() : Rohr{Fd(), null_geraet(O_WRONLY)};
  Rohr err = stroeme.fehler_erben ? Rohr{} : stroeme.fehler ? rohr() : Rohr{Fd(), null_geraet(O_WRONLY)};

  Vorbereitung v;
  posix_spawn_file_actions_adddup2(&v.aktionen, ein.lesen.get(), 0);
  posix_spawn_file_actions_adddup2(&v.aktionen, aus.schreiben.get(), 1);
  if (!stroeme.fehler_erben) posix_spawn_file_actions_adddup2(&v.aktionen, err.schreiben.get(), 2);
  // Own process group (so a kill reaches everything the child started), default signal handling
  // and an empty signal mask whatever this process has set for itself.
  sigset_t leer, standard;
  sigemptyset(&leer);
  sigemptyset(&standard);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&standard, s);
  posix_spawnattr_setsigmask(&v.attribute, &leer);
  posix_spawnattr_setsigdefault(&v.attribute, &standard);
  posix_spawnattr_setpgroup(&v.attribute, 0);
  posix_spawnattr_setflags(&v.attribute, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string pfad = programm.string();
  std::vector<std::string> texte;
  texte.reserve(argumente.size() + 1);
  texte.push_back(pfad);
  texte.insert(texte.end(), argumente.begin(), argumente.end());
  std::vector<char*> argv;
  for (auto& t : texte) argv.push_back(t.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, pfad.c_str(), &v.aktionen, &v.attribute, argv.data(), environ);
  if (rc != 0) throw StartFehler(std::strerror(rc));
  return Kind(pid, std::move(ein.schreiben), std::move(aus.lesen), std::move(err.lesen));
}

Ergebnis ausfuehren(const std::filesystem::path& programm, const std::vector<std::string>& argumente) {
  Kind kind = starten(programm, argumente);
  Ergebnis ergebnis;
  pollfd fds[2] = {{kind.ausgabe().get(), POLLIN, 0}, {kind.fehler().get(), POLLIN, 0}};
  std::string* ziele[2] = {&ergebnis.aus, &ergebnis.err};
  char puffer[65536];
  int offen = 2;
  while (offen > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, puffer, sizeof puffer);
      if (n > 0) {
        ziele[i]->append(puffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --offen;
      }
    }
  }
  kind.ausgabe().schliessen();
  kind.fehler().schliessen();
  ergebnis.code = kind.warten();
  return ergebnis;
}

std::string datei_adresse(const std::string& pfad) { return "file:" + pfad; }

}  // namespace vesk::kindprozess
