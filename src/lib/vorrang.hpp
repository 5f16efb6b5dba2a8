// The window before the work: renders and analyses run below the program's window in CPU and I/O
// priority, with as many threads as the cores this process may use (its affinity, not the
// machine's count), so a key or click is answered while they compute.
//
// - Every child process (ffmpeg, ffprobe, the mask service) runs at `NICE` above the window and in
//   the lowest best-effort I/O class (`kindprozess::starten` sets both before exec).
// - Threads of this process that compute in the background lower themselves with `faden_senken`;
//   ONNX Runtime's pool threads are lowered as they are made (rechengrund/sitzung).
// - ffmpeg's own thread counts follow `eigene_kerne` (`ffmpeg_faeden`).
//
// Lowering cannot be undone by an unprivileged process; a lowered thread stays lowered.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vesk::vorrang {

// How far below the window (the window runs at the niceness the program was started with).
inline constexpr int NICE = 10;
// The best-effort I/O level of background work (0 highest … 7 lowest).
inline constexpr int IO_STUFE = 7;

// The cores the calling thread may run on (at least 1).
int eigene_kerne();

// Lowers the calling thread's CPU and I/O priority (niceness `NICE` above the process's start
// value, I/O best-effort `IO_STUFE`). Idempotent; failures are ignored (the work still runs).
// Threads it creates afterwards start as low. The main thread (the window's) is never lowered.
void faden_senken();
// Whether the calling thread has been lowered.
bool gesenkt();

// `argumente` of an ffmpeg with its thread counts fitted to `kerne`: the filter graphs'
// "-filter_threads" and "-filter_complex_threads" added in front, every "-threads" value capped at
// `kerne`, and the output's "-threads" (before the last argument, the output) added when the
// output has none.
std::vector<std::string> ffmpeg_faeden(std::vector<std::string> argumente, int kerne);

// `argumente` for `programm`: an ffmpeg's (a program named "ffmpeg") through `ffmpeg_faeden` with
// the cores the calling thread may use, any other program's (a stand-in shell) unchanged.
std::vector<std::string> argumente_fuer(const std::filesystem::path& programm, std::vector<std::string> argumente);

// The async-signal-safe half of `faden_senken` for a forked child before exec (no allocation, no
// locks): CPU and I/O priority of the calling (only) thread.
void im_kind_senken() noexcept;

}  // namespace vesk::vorrang
