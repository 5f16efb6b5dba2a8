#include "ton/kind.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace vesk::ton {

namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { schliessen(); }
  int get() const { return fd_; }
  void setzen(int fd) {
    schliessen();
    fd_ = fd;
  }
  void schliessen() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

void rohr(Fd& lesen, Fd& schreiben) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw StartFehler(std::strerror(errno));
  lesen.setzen(fds[0]);
  schreiben.setzen(fds[1]);
}

struct Aktionen {
  posix_spawn_file_actions_t a;
  Aktionen() { posix_spawn_file_actions_init(&a); }
  ~Aktionen() { posix_spawn_file_actions_destroy(&a); }
};

// Owns the running child: kills and reaps it unless it was reaped already.
struct Prozess {
  pid_t pid;
  bool abgeholt = false;
  ~Prozess() {
    if (!abgeholt) {
      ::kill(pid, SIGKILL);
      int status;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
};

}  // namespace

void hinten_behalten(std::string& text, std::size_t grenze) {
  if (text.size() <= grenze) return;
  std::size_t start = text.size() - grenze;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  text.erase(0, start);
}

std::string datei_eingang(const std::string& pfad) { return "file:" + pfad; }

KindErgebnis kind_ausfuehren(const std::filesystem::path& programm, const std::vector<std::string>& argumente,
                             bool aus_behalten, std::size_t err_grenze) {
  Fd aus_l, aus_s, err_l, err_s;
  rohr(aus_l, aus_s);
  rohr(err_l, err_s);
  Aktionen akt;
  posix_spawn_file_actions_addopen(&akt.a, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&akt.a, aus_s.get(), 1);
  posix_spawn_file_actions_adddup2(&akt.a, err_s.get(), 2);
  std::vector<std::string> texte{programm.string()};
  texte.insert(texte.end(), argumente.begin(), argumente.end());
  std::vector<char*> argv;
  for (auto& t : texte) argv.push_back(t.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, programm.c_str(), &akt.a, nullptr, argv.data(), environ);
  if (rc != 0) throw StartFehler(std::strerror(rc));
  Prozess kind{pid};
  aus_s.schliessen();
  err_s.schliessen();

  KindErgebnis ergebnis;
  std::array<char, 65536> puffer;
  std::array<pollfd, 2> fds{pollfd{aus_l.get(), POLLIN, 0}, pollfd{err_l.get(), POLLIN, 0}};
  int offen = 2;
  while (offen > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      throw LeseFehler(std::strerror(errno));
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, puffer.data(), puffer.size());
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        throw LeseFehler(std::strerror(errno));
      }
      if (n == 0) {
        fds[i].fd = -1;
        --offen;
        continue;
      }
      if (i == 0) {
        if (aus_behalten) ergebnis.aus.append(puffer.data(), static_cast<std::size_t>(n));
      } else {
        ergebnis.err.append(puffer.data(), static_cast<std::size_t>(n));
        if (err_grenze > 0) hinten_behalten(ergebnis.err, err_grenze);
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw Fehler(std::strerror(errno));
  }
  kind.abgeholt = true;
  if (WIFEXITED(status)) ergebnis.code = WEXITSTATUS(status);
  return ergebnis;
}

}  // namespace vesk::ton
