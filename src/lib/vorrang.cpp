#include "lib/vorrang.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace vesk::vorrang {

namespace {

// ioprio_set(2) has no libc wrapper: class in the top bits, level in the low ones.
constexpr int IOPRIO_KLASSE_BE = 2;
constexpr int IOPRIO_KLASSE_VERSCHIEBUNG = 13;
constexpr int IOPRIO_WER_PROZESS = 1;

// The niceness of the whole program when it started, read once: threads are lowered relative to
// it, so a program started low goes lower still and never back up.
int start_nice() {
  static const int wert = [] {
    errno = 0;
    const int n = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    return errno == 0 ? n : 0;
  }();
  return wert;
}

thread_local bool tl_gesenkt = false;

void senken(pid_t wer, int ziel) noexcept {
  // PRIO_PROCESS with a thread id sets that thread alone on Linux; 0 is the calling thread.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(wer), ziel);
  ::syscall(SYS_ioprio_set, IOPRIO_WER_PROZESS, static_cast<int>(wer),
            (IOPRIO_KLASSE_BE << IOPRIO_KLASSE_VERSCHIEBUNG) | IO_STUFE);
}

}  // namespace

int eigene_kerne() {
  cpu_set_t kerne;
  CPU_ZERO(&kerne);
  if (::sched_getaffinity(0, sizeof kerne, &kerne) != 0) return 1;
  return std::max(CPU_COUNT(&kerne), 1);
}

void faden_senken() {
  // The main thread runs the window.
  const auto tid = static_cast<pid_t>(::syscall(SYS_gettid));
  if (tl_gesenkt || tid == ::getpid()) return;
  const int ziel = std::min(start_nice() + NICE, 19);
  errno = 0;
  const int jetzt = ::getpriority(PRIO_PROCESS, 0);
  if (errno != 0 || jetzt < ziel) senken(tid, ziel);
  tl_gesenkt = true;
}

bool gesenkt() { return tl_gesenkt; }

void im_kind_senken() noexcept {
  // Children are forked from one thread that is never lowered: it has the program's niceness.
  errno = 0;
  const int jetzt = ::getpriority(PRIO_PROCESS, 0);
  if (errno != 0) return;
  senken(0, std::min(jetzt + NICE, 19));
}

std::vector<std::string> ffmpeg_faeden(std::vector<std::string> a, int kerne) {
  const std::string n = std::to_string(std::max(kerne, 1));
  for (std::size_t i = 0; i + 1 < a.size(); ++i) {
    if (a[i] != "-threads") continue;
    char* ende = nullptr;
    const long k = std::strtol(a[i + 1].c_str(), &ende, 10);
    if (ende && *ende == '\0' && (k <= 0 || k > kerne)) a[i + 1] = n;
  }
  // The options of the output are those after the last input (its file name is the last argument).
  std::size_t nach_eingang = 0;
  for (std::size_t i = 0; i + 1 < a.size(); ++i)
    if (a[i] == "-i") nach_eingang = i + 2;
  const bool ausgabe_hat = std::find(a.begin() + static_cast<std::ptrdiff_t>(std::min(nach_eingang, a.size())), a.end(),
                                     std::string("-threads")) != a.end();
  if (!a.empty() && !ausgabe_hat) a.insert(a.end() - 1, {"-threads", n});
  a.insert(a.begin(), {"-filter_threads", n, "-filter_complex_threads", n});
  return a;
}

std::vector<std::string> argumente_fuer(const std::filesystem::path& programm, std::vector<std::string> argumente) {
  if (programm.filename() != "ffmpeg") return argumente;
  return ffmpeg_faeden(std::move(argumente), eigene_kerne());
}

}  // namespace vesk::vorrang
