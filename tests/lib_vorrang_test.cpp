// Renders and analyses below the window: children and background threads run at a lower CPU and
// I/O priority, on the cores of whoever started them, with ffmpeg's and ONNX Runtime's thread
// counts fitted to those cores. Read back from /proc, never timed.
#include <gtest/gtest.h>

#include <onnxruntime_cxx_api.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/kindprozess.hpp"
#include "lib/vorrang.hpp"
#include "rechengrund/sitzung.hpp"

namespace {

namespace fs = std::filesystem;
using vesk::vorrang::ffmpeg_faeden;
using V = std::vector<std::string>;

// Field 19 of /proc/<pid>/task/<tid>/stat: the task's niceness.
int nice_von(const fs::path& stat) {
  std::ifstream ein(stat);
  std::string zeile;
  std::getline(ein, zeile);
  std::istringstream rest(zeile.substr(zeile.rfind(')') + 2));
  std::string feld;
  for (int i = 3; i <= 19; ++i) rest >> feld;
  return std::stoi(feld);
}

int io_prio(pid_t wer) { return static_cast<int>(::syscall(SYS_ioprio_get, 1, wer)); }
constexpr int IO_UNTEN = (2 << 13) | vesk::vorrang::IO_STUFE;

// The number of cores in a "Cpus_allowed_list" such as "0-1,4".
int kerne_in(const std::string& liste) {
  int n = 0;
  std::istringstream ein(liste);
  std::string teil;
  while (std::getline(ein, teil, ',')) {
    const auto strich = teil.find('-');
    n += strich == std::string::npos ? 1 : std::stoi(teil.substr(strich + 1)) - std::stoi(teil.substr(0, strich)) + 1;
  }
  return n;
}

std::string erlaubte_kerne(pid_t pid) {
  std::ifstream ein("/proc/" + std::to_string(pid) + "/status");
  for (std::string zeile; std::getline(ein, zeile);)
    if (zeile.rfind("Cpus_allowed_list:", 0) == 0) return zeile.substr(zeile.find_first_not_of(" \t", 18));
  return "";
}

// Runs `arbeit` on a thread of its own bound to at most two of this process's cores; returns
// how many it got.
int auf_wenigen_kernen(const std::function<void()>& arbeit) {
  int anzahl = 0;
  std::thread([&] {
    cpu_set_t alle, wenige;
    ::sched_getaffinity(0, sizeof alle, &alle);
    CPU_ZERO(&wenige);
    for (int c = 0; c < CPU_SETSIZE && anzahl < 2; ++c)
      if (CPU_ISSET(c, &alle)) CPU_SET(c, &wenige), ++anzahl;
    ASSERT_EQ(::sched_setaffinity(0, sizeof wenige, &wenige), 0);
    arbeit();
  }).join();
  return anzahl;
}

TEST(Vorrang, FfmpegFaedenNachDenKernen) {
  struct Fall {
    const char* name;
    V ein;
    V aus;
  };
  const std::vector<Fall> faelle = {
      {"Ausgabe ohne Fäden", {"-i", "a.mp4", "-c:v", "libx264", "b.mp4"},
       {"-filter_threads", "2", "-filter_complex_threads", "2", "-i", "a.mp4", "-c:v", "libx264", "-threads", "2", "b.mp4"}},
      {"zu viele gekappt, wenige bleiben, 0 heißt alle",
       {"-threads", "0", "-i", "a.mp4", "-threads", "1", "-i", "b.mp4", "-c:v", "ffv1", "-threads", "4", "c.mkv"},
       {"-filter_threads", "2", "-filter_complex_threads", "2", "-threads", "2", "-i", "a.mp4", "-threads", "1", "-i",
        "b.mp4", "-c:v", "ffv1", "-threads", "2", "c.mkv"}},
      {"Rohbilder in die Pfeife", {"-i", "a.mp4", "-f", "rawvideo", "pipe:1"},
       {"-filter_threads", "2", "-filter_complex_threads", "2", "-i", "a.mp4", "-f", "rawvideo", "-threads", "2", "pipe:1"}},
  };
  for (const auto& f : faelle) EXPECT_EQ(ffmpeg_faeden(f.ein, 2), f.aus) << f.name;
  EXPECT_EQ(ffmpeg_faeden({"-i", "a", "b"}, 0), (V{"-filter_threads", "1", "-filter_complex_threads", "1", "-i", "a", "-threads", "1", "b"}));
  // Only an ffmpeg gets them; a stand-in shell keeps its list.
  EXPECT_EQ(vesk::vorrang::argumente_fuer("/bin/sh", {"-c", "exit 3"}), (V{"-c", "exit 3"}));
  EXPECT_EQ(vesk::vorrang::argumente_fuer("/x/ffmpeg", {"-i", "a", "b"}),
            ffmpeg_faeden({"-i", "a", "b"}, vesk::vorrang::eigene_kerne()));
}

// A child runs NICE below the program and in the lowest best-effort I/O level, on the cores of
// the thread that asked for it (not those of the thread that forks every child).
TEST(Vorrang, KindUnterDemFensterAufDenKernenDesAuftraggebers) {
  errno = 0;
  const int eigen = ::getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  std::optional<vesk::kindprozess::Kind> kind;
  const int kerne = auf_wenigen_kernen([&] { kind.emplace(vesk::kindprozess::starten("/bin/sleep", {"30"})); });
  const pid_t pid = kind->pid();
  EXPECT_EQ(nice_von("/proc/" + std::to_string(pid) + "/stat"), std::min(eigen + vesk::vorrang::NICE, 19));
  EXPECT_EQ(io_prio(pid), IO_UNTEN);
  EXPECT_EQ(kerne_in(erlaubte_kerne(pid)), kerne) << erlaubte_kerne(pid);
  kind->toeten();
  kind->warten();
}

// A lowered thread stays low, so do the threads it starts; the main thread (the window's) never.
TEST(Vorrang, FadenSenken) {
  errno = 0;
  const int eigen = ::getpriority(PRIO_PROCESS, 0);
  vesk::vorrang::faden_senken();
  EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), eigen);
  EXPECT_FALSE(vesk::vorrang::gesenkt());
  std::thread([&] {
    vesk::vorrang::faden_senken();
    vesk::vorrang::faden_senken();
    const auto tid = static_cast<pid_t>(::syscall(SYS_gettid));
    EXPECT_TRUE(vesk::vorrang::gesenkt());
    EXPECT_EQ(nice_von("/proc/self/task/" + std::to_string(tid) + "/stat"), std::min(eigen + vesk::vorrang::NICE, 19));
    EXPECT_EQ(io_prio(tid), IO_UNTEN);
    std::thread([&] { EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), std::min(eigen + vesk::vorrang::NICE, 19)); }).join();
  }).join();
}

std::set<std::string> faeden() {
  std::set<std::string> s;
  for (const auto& e : fs::directory_iterator("/proc/self/task")) s.insert(e.path().filename().string());
  return s;
}

// ONNX Runtime's pool: one thread fewer than the cores the opening thread may use (the caller
// computes too), however many the stage asks for, each below the window; gone with the session.
TEST(Vorrang, OnnxPoolNachDenKernenUndUnterDemFenster) {
  errno = 0;
  const int eigen = ::getpriority(PRIO_PROCESS, 0);
  const auto vorher = faeden();
  std::set<std::string> neu;
  std::vector<int> nices;
  const int kerne = auf_wenigen_kernen([&] {
    auto sitzung = vesk::rechengrund::sitzung_oeffnen(fs::path(VESK_TESTMODELLE) / "verdoppeln.onnx", "Testmodell",
                                                      {.threads = 8}, {});
    for (const auto& t : faeden())
      if (!vorher.count(t) && t != std::to_string(::syscall(SYS_gettid))) {
        neu.insert(t);
        nices.push_back(nice_von("/proc/self/task/" + t + "/stat"));
      }
  });
  EXPECT_EQ(static_cast<int>(neu.size()), kerne - 1);
  for (int n : nices) EXPECT_EQ(n, std::min(eigen + vesk::vorrang::NICE, 19));
  for (const auto& t : neu) EXPECT_FALSE(faeden().count(t)) << t;
}

}  // namespace
