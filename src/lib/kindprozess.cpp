#include "lib/kindprozess.hpp"

#include "lib/datei.hpp"
#include "lib/text.hpp"
#include "lib/vorrang.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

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

// The thread every child is forked from. A child asks the kernel to kill it when the thread that
// forked it ends (PR_SET_PDEATHSIG is tied to the thread, not the process); this one lives as long
// as the process, so a child dies with the program (also on SIGKILL) and never with a worker
// thread that merely handed its `Kind` on.
class Anlasser {
 public:
  static Anlasser& einer() {
    // A forked copy of this process has the object but not its thread: it makes its own.
    static std::mutex m;
    static Anlasser* a = nullptr;
    static pid_t fuer = -1;
    std::lock_guard<std::mutex> l(m);
    if (!a || fuer != ::getpid()) {
      a = new Anlasser;  // never destroyed: the thread may still wait on it at exit
      fuer = ::getpid();
      std::thread([neu = a] { neu->laufen(); }).detach();
    }
    return *a;
  }

  pid_t gabeln(const std::function<pid_t()>& gabel) {
    std::packaged_task<pid_t()> aufgabe(gabel);
    auto ergebnis = aufgabe.get_future();
    {
      std::lock_guard<std::mutex> l(m_);
      auftraege_.push_back(std::move(aufgabe));
    }
    cv_.notify_one();
    return ergebnis.get();
  }

 private:
  void laufen() {
    for (;;) {
      std::unique_lock<std::mutex> l(m_);
      cv_.wait(l, [&] { return !auftraege_.empty(); });
      auto aufgabe = std::move(auftraege_.front());
      auftraege_.pop_front();
      l.unlock();
      aufgabe();
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::packaged_task<pid_t()>> auftraege_;
};

// What the forked child does before exec; only async-signal-safe calls. On failure it writes its
// errno to `meldung` and ends.
[[noreturn]] void im_kind(pid_t eltern, const int (&stroeme)[3], int meldung, const cpu_set_t* kerne, const char* pfad,
                          char* const* argv) {
  auto aufgeben = [&](int fehler) {
    [[maybe_unused]] auto n = ::write(meldung, &fehler, sizeof fehler);
    ::_exit(127);
  };
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) aufgeben(errno);
  if (::getppid() != eltern) ::_exit(127);  // the program died before the line above
  ::setpgid(0, 0);  // own group, so a kill reaches everything the child started
  vorrang::im_kind_senken();  // below the window in CPU and I/O
  // The cores of the thread that asked for the child, not those of the thread that forked it.
  if (kerne) ::sched_setaffinity(0, sizeof *kerne, kerne);
  // Default handling and an empty mask whatever this process has set for itself.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGQUIT, SIGUSR1, SIGUSR2}) ::sigaction(s, &standard, nullptr);
  sigset_t leer;
  sigemptyset(&leer);
  ::sigprocmask(SIG_SETMASK, &leer, nullptr);
  // Lift the three ends above 2 first, so one dup2 can never overwrite another's source.
  int hoch[3];
  for (int i = 0; i < 3; ++i)
    if ((hoch[i] = ::fcntl(stroeme[i], F_DUPFD_CLOEXEC, 3)) < 0) aufgeben(errno);
  for (int i = 0; i < 3; ++i)
    if (::dup2(hoch[i], i) < 0) aufgeben(errno);
  // Nothing else this process holds open (other jobs' pipes, sockets, files) reaches the program.
  if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ::execve(pfad, argv, environ);
  aufgeben(errno);
  ::_exit(127);
}

}  // namespace

Kind starten(const std::filesystem::path& programm, const std::vector<std::string>& argumente,
             const Stroeme& stroeme) {
  // Our end of each pipe stays close-on-exec; the child gets the other end as 0, 1 or 2.
  Rohr ein = stroeme.eingabe ? rohr() : Rohr{Fd(), null_geraet(O_RDONLY)};
  if (!stroeme.eingabe) std::swap(ein.lesen, ein.schreiben);  // the null device is the child's end
  Rohr aus = stroeme.ausgabe ? rohr() : Rohr{Fd(), null_geraet(O_WRONLY)};
  Rohr err = stroeme.fehler_erben ? Rohr{} : stroeme.fehler ? rohr() : Rohr{Fd(), null_geraet(O_WRONLY)};
  Rohr meldung = rohr();  // close-on-exec: stays empty when exec succeeds

  std::string pfad = programm.string();
  std::vector<std::string> texte;
  texte.reserve(argumente.size() + 1);
  texte.push_back(pfad);
  texte.insert(texte.end(), argumente.begin(), argumente.end());
  std::vector<char*> argv;
  for (auto& t : texte) argv.push_back(t.data());
  argv.push_back(nullptr);

  const int kind_enden[3] = {ein.lesen.get(), aus.schreiben.get(),
                             stroeme.fehler_erben ? STDERR_FILENO : err.schreiben.get()};
  const int melde_fd = meldung.schreiben.get();
  cpu_set_t kerne;
  CPU_ZERO(&kerne);
  const bool mit_kernen = ::sched_getaffinity(0, sizeof kerne, &kerne) == 0;
  int gabel_fehler = 0;
  pid_t pid = Anlasser::einer().gabeln([&]() -> pid_t {
    const pid_t eltern = ::getpid();
    const pid_t p = ::fork();
    if (p == 0) im_kind(eltern, kind_enden, melde_fd, mit_kernen ? &kerne : nullptr, pfad.c_str(), argv.data());
    if (p < 0) gabel_fehler = errno;
    else ::setpgid(p, p);  // also here: a kill of the group may come before the child's own call
    return p;
  });
  if (pid < 0) throw StartFehler(std::strerror(gabel_fehler));
  Kind kind(pid, std::move(ein.schreiben), std::move(aus.lesen), std::move(err.lesen));
  // The child's ends belong to it alone: close ours before anything can block on them.
  ein.lesen.schliessen();
  aus.schreiben.schliessen();
  err.schreiben.schliessen();
  meldung.schreiben.schliessen();
  int fehler = 0;
  ssize_t n;
  while ((n = ::read(meldung.lesen.get(), &fehler, sizeof fehler)) < 0 && errno == EINTR) {
  }
  if (n > 0) {
    kind.warten();
    throw StartFehler(std::strerror(fehler));
  }
  return kind;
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

void nur_regulaere_datei(const std::string& pfad, std::string_view schritt) {
  // A path that cannot be read is left to the tool, which reports it in its own words.
  if (auto grund = datei::nicht_regulaer(pfad)) throw Fehler(std::string(schritt) + ": " + *grund);
}

}  // namespace vesk::kindprozess
