#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "lib/kindprozess.hpp"

namespace {

namespace kp = vesk::kindprozess;

// True while `pid` is a live process (a zombie nobody reaps counts as ended).
bool lebt(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string zeile;
  if (!std::getline(stat, zeile)) return false;
  const auto klammer = zeile.rfind(')');
  return klammer != std::string::npos && klammer + 2 < zeile.size() && zeile[klammer + 2] != 'Z';
}

bool endet_binnen(pid_t pid, std::chrono::seconds frist) {
  const auto ende = std::chrono::steady_clock::now() + frist;
  while (std::chrono::steady_clock::now() < ende) {
    if (!lebt(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return !lebt(pid);
}

// Ends a stray process when a check fails midway.
struct Aufraeumen {
  pid_t pid = -1;
  ~Aufraeumen() {
    if (pid > 0) ::kill(pid, SIGKILL);
  }
};

TEST(Kindprozess, StirbtMitDemProgrammAuchBeiSigkill) {
  int rohr[2];
  ASSERT_EQ(::pipe(rohr), 0);
  const pid_t programm = ::fork();
  ASSERT_GE(programm, 0);
  if (programm == 0) {
    // Stands in for the program: starts a long child, reports its pid, waits to be killed.
    ::close(rohr[0]);
    try {
      kp::Kind kind = kp::starten("/bin/sleep", {"600"});
      const pid_t pid = kind.pid();
      [[maybe_unused]] auto n = ::write(rohr[1], &pid, sizeof pid);
      for (;;) ::pause();
    } catch (...) {
      ::_exit(3);
    }
  }
  Aufraeumen programm_weg{programm};
  ::close(rohr[1]);
  pid_t kind = -1;
  ASSERT_EQ(::read(rohr[0], &kind, sizeof kind), static_cast<ssize_t>(sizeof kind));
  ::close(rohr[0]);
  Aufraeumen kind_weg{kind};
  ASSERT_TRUE(lebt(kind));
  ::kill(programm, SIGKILL);
  ::waitpid(programm, nullptr, 0);
  programm_weg.pid = -1;
  EXPECT_TRUE(endet_binnen(kind, std::chrono::seconds(5))) << "ffmpeg-artiges Kind überlebt das Programm";
}

TEST(Kindprozess, UeberlebtDenFadenDerEsGestartetHat) {
  // The death signal belongs to the forking thread: a job thread that hands its child on and ends
  // must not take the child with it.
  std::optional<kp::Kind> kind;
  std::thread([&] { kind.emplace(kp::starten("/bin/sleep", {"600"})); }).join();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(lebt(kind->pid()));
  const pid_t pid = kind->pid();
  kind.reset();  // the owner's end kills and reaps it
  EXPECT_FALSE(lebt(pid));
}

TEST(Kindprozess, ErbtNurSeineDreiStroeme) {
  int rohr[2];
  ASSERT_EQ(::pipe(rohr), 0);  // deliberately not close-on-exec, like a pipe of another job
  // Numbers far above what the shell itself opens while it lists them.
  const int offen[2] = {::fcntl(rohr[0], F_DUPFD, 200), ::fcntl(rohr[1], F_DUPFD, 200)};
  ::close(rohr[0]);
  ::close(rohr[1]);
  auto e = kp::ausfuehren("/bin/sh", {"-c", "cd /proc/self/fd && for f in *; do echo $f; done"});
  ::close(offen[0]);
  ::close(offen[1]);
  std::set<std::string> fds;
  std::istringstream zeilen(e.aus);
  for (std::string z; std::getline(zeilen, z);) fds.insert(z);
  // The shell's glob itself may hold the directory open; nothing of ours may be there.
  EXPECT_EQ(fds.count(std::to_string(offen[0])) + fds.count(std::to_string(offen[1])), 0u) << e.aus;
  EXPECT_TRUE(fds.count("0") && fds.count("1") && fds.count("2")) << e.aus;
}

TEST(Kindprozess, FehlendesProgrammIstEinStartfehler) {
  try {
    kp::starten("/nicht/vorhanden/ffmpeg", {});
    FAIL() << "kein Fehler";
  } catch (const kp::StartFehler& f) {
    EXPECT_STREQ(f.what(), "No such file or directory");
  }
}

}  // namespace
