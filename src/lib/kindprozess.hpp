// Child processes of the native side (ffmpeg, ffprobe): started from an argument vector, never
// through a shell, each in a process group of its own, with pipes for the streams the caller asks
// for and no other descriptor of this process. A child dies with the program (the kernel kills it
// when the program ends, also on SIGKILL). A `Kind` owns its process and pipes: destroying one
// that has not been reaped kills its whole group and reaps it, so no zombie and no orphaned ffmpeg
// outlives its owner. Every child runs below the window's CPU and I/O priority, on the cores of the
// thread that started it (lib/vorrang.hpp). Any thread; a `Kind` has one owner at a time.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/fd.hpp"
#include "lib/fehler.hpp"

namespace vesk::kindprozess {

using Fd = vesk::Fd;

// Thrown when the program cannot be started; the text is the system's own (callers add their
// step, e.g. "ffmpeg starten: ").
struct StartFehler : Fehler {
  using Fehler::Fehler;
};

struct Stroeme {
  bool eingabe = false;  // false: standard input reads the null device
  bool ausgabe = true;   // false: standard output goes to the null device
  bool fehler = true;    // false: standard error goes to the null device
  bool fehler_erben = false;  // true: standard error is this process's own (overrides `fehler`)
};

class Kind {
 public:
  Kind(pid_t pid, Fd ein, Fd aus, Fd err) : pid_(pid), ein_(std::move(ein)), aus_(std::move(aus)), err_(std::move(err)) {}
  Kind(Kind&& other) noexcept;
  Kind& operator=(Kind&& other) noexcept;
  Kind(const Kind&) = delete;
  Kind& operator=(const Kind&) = delete;
  ~Kind();

  pid_t pid() const { return pid_; }
  Fd& eingabe() { return ein_; }
  Fd& ausgabe() { return aus_; }
  Fd& fehler() { return err_; }

  // SIGKILL to the child's process group; harmless when it has already ended.
  void toeten() noexcept;
  // Blocks until the child has exited and reaps it. The exit code, or nullopt when a signal ended
  // it. Repeated calls give the same answer.
  std::optional<int> warten();
  // Non-blocking: true once the child has been reaped (then `code()` holds its outcome).
  bool abgeholt();
  std::optional<int> code() const { return code_; }

 private:
  void abschliessen(int status);
  void entsorgen() noexcept;
  pid_t pid_ = -1;
  bool abgeholt_ = false;
  std::optional<int> code_;
  Fd ein_, aus_, err_;
};

// Starts `programm` with `argumente` (argv[1…]; argv[0] is the program path). Throws `StartFehler`.
Kind starten(const std::filesystem::path& programm, const std::vector<std::string>& argumente,
             const Stroeme& stroeme = {});

struct Ergebnis {
  std::optional<int> code;  // nullopt: ended by a signal
  std::string aus;
  std::string err;
};

// Runs to the end with standard input closed, draining standard output and standard error side by
// side (a chatty child cannot block on a full pipe). Throws `StartFehler`.
Ergebnis ausfuehren(const std::filesystem::path& programm, const std::vector<std::string>& argumente);

// The stream of a `file:` address for ffmpeg and ffprobe: whatever the text holds, they read it as
// a local file and never as another protocol ("concat:", "http:", "pipe:").
std::string datei_adresse(const std::string& pfad);

// Throws Fehler("<schritt>: „<pfad>“ ist keine reguläre Datei") when `pfad` names something other
// than a regular file (links followed): a named pipe or a device would keep ffmpeg or ffprobe
// waiting for good. A path that does not exist passes (the tool reports it).
void nur_regulaere_datei(const std::string& pfad, std::string_view schritt);

}  // namespace vesk::kindprozess
