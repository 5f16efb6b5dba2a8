// Runs ffmpeg and ffprobe for the sound and beat modules: from an argument vector with
// posix_spawn (never a shell), standard input on the null device, standard output and standard
// error read side by side until both close, then the child is reaped. The child is killed and
// reaped when reading fails, so none outlives its caller. Any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lib/fehler.hpp"

namespace vesk::ton {

// The program could not be started; the text is the system's own.
struct StartFehler : Fehler {
  using Fehler::Fehler;
};

// Reading a pipe failed; the text is the system's own.
struct LeseFehler : Fehler {
  using Fehler::Fehler;
};

struct KindErgebnis {
  std::optional<int> code;  // nullopt: ended by a signal
  std::string aus;          // empty unless kept
  std::string err;          // the last `err_grenze` bytes (all when 0)
};

KindErgebnis kind_ausfuehren(const std::filesystem::path& programm, const std::vector<std::string>& argumente,
                             bool aus_behalten, std::size_t err_grenze = 0);

// A path as ffmpeg's input: always read as a local file, never as another protocol
// ("concat:", "http:", "pipe:") however the text begins.
std::string datei_eingang(const std::string& pfad);

// Keeps at most the last `grenze` bytes of `text`, starting at a UTF-8 character boundary.
void hinten_behalten(std::string& text, std::size_t grenze);

}  // namespace vesk::ton
