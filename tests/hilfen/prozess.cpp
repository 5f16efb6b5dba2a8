/*
 * Spawns a child with its three standard streams on pipes, feeds it input while draining both
 * outputs, then reaps it and returns the texts with the status. One poll loop serves the pipes, so
 * a child filling one output is not stalled while the test waits on the other. Event lines can
 * afterwards be picked out of the collected error text.
 */
#include "hilfen/prozess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testhilfe {

namespace {

std::vector<std::string> umgebung_bauen(const std::map<std::string, std::string>& zusatz) {
  std::vector<std::string> liste;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string eintrag(*e);
    auto name = eintrag.substr(0, eintrag.find('='));
    // Inherited entries named in `zusatz` are dropped here, so an overridden variable appears once
    // and one with an empty value not at all.
    if (zusatz.count(name) == 0) liste.push_back(eintrag);
  }
  for (const auto& [name, wert] : zusatz)
    if (!wert.empty()) liste.push_back(name + "=" + wert);
  return liste;
}

// The pointers lead into `texte`, which must stay alive and unchanged until the spawn; the closing
// null ends the list as exec expects.
std::vector<char*> zeiger(std::vector<std::string>& texte) {
  std::vector<char*> z;
  for (auto& t : texte) z.push_back(t.data());
  z.push_back(nullptr);
  return z;
}

}  // namespace

Lauf starten(const std::vector<std::string>& argumente, const std::map<std::string, std::string>& umgebung,
             const std::string& eingabe) {
  std::signal(SIGPIPE, SIG_IGN);  // a child that closes its input early must not kill the test
  int ein[2], aus[2], err[2];
  // Close-on-exec keeps the original pipe ends out of the child; the duplicates on 0, 1 and 2 stay
  // open. An inherited write end of its own input would keep the child from ever seeing its end.
  if (pipe2(ein, O_CLOEXEC) != 0 || pipe2(aus, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  posix_spawn_file_actions_t aktionen;
  posix_spawn_file_actions_init(&aktionen);
  posix_spawn_file_actions_adddup2(&aktionen, ein[0], 0);
  posix_spawn_file_actions_adddup2(&aktionen, aus[1], 1);
  posix_spawn_file_actions_adddup2(&aktionen, err[1], 2);
  auto args = argumente;
  auto env = umgebung_bauen(umgebung);
  auto argv = zeiger(args);
  auto envp = zeiger(env);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &aktionen, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&aktionen);
  // The parent must drop the child's ends, or its reads would never reach end of file.
  close(ein[0]);
  close(aus[1]);
  close(err[1]);
  // The spawn call returns the error number itself, hence `rc` rather than errno in the message.
  if (rc != 0) {
    close(ein[1]);
    close(aus[0]);
    close(err[0]);
    throw std::runtime_error("starten " + argumente.at(0) + ": " + std::strerror(rc));
  }
  std::size_t geschrieben = 0;
  if (eingabe.empty()) close(ein[1]);
  Lauf lauf;
  // poll skips a negative descriptor, which is how finished or unused pipes leave the loop.
  pollfd fds[3] = {{aus[0], POLLIN, 0}, {err[0], POLLIN, 0}, {eingabe.empty() ? -1 : ein[1], POLLOUT, 0}};
  int offen = 2;
  char puffer[65536];
  while (offen > 0) {
    if (poll(fds, 3, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, puffer, sizeof puffer);
      if (n > 0) {
        (i == 0 ? lauf.aus : lauf.err).append(puffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --offen;
      }
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      ssize_t n = write(fds[2].fd, eingabe.data() + geschrieben, eingabe.size() - geschrieben);
      if (n > 0) geschrieben += static_cast<std::size_t>(n);
      // Ends the input when all is written or the child has stopped reading; closing signals end
      // of file.
      if (n <= 0 || geschrieben == eingabe.size()) {
        close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
  }
  if (fds[2].fd >= 0) close(fds[2].fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by signal 9 yields 137.
  lauf.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return lauf;
}

std::string bin(const std::string& name) { return std::string(VESK_BIN) + "/" + name; }

std::vector<nlohmann::json> ereignisse(const std::string& err, const std::string& name) {
  std::vector<nlohmann::json> aus;
  std::istringstream s(err);
  // The trailing space makes the name match whole, so a longer name with the same start is not
  // taken.
  const std::string kopf = "ereignis " + name + " ";
  for (std::string z; std::getline(s, z);)
    if (z.rfind(kopf, 0) == 0) aus.push_back(nlohmann::json::parse(z.substr(kopf.size())));
  return aus;
}

}  // namespace testhilfe
