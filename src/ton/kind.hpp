// Runs ffmpeg and ffprobe for the sound and beat modules to their end: started through the shared
// child-process routine (argument vector, no shell, standard input on the null device), standard
// output and standard error read side by side until both close, then the child is reaped. A read
// failure is reported (the child is killed and reaped by its owner). Any thread; blocking.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/fehler.hpp"
#include "lib/kindprozess.hpp"

namespace vesk::ton {

using kindprozess::StartFehler;

// Reading a pipe failed; the text is the system's own.
struct LeseFehler : Fehler {
  using Fehler::Fehler;
};

struct KindErgebnis {
  std::optional<int> code;  // nullopt: ended by a signal
  std::string aus;          // empty unless kept
  std::string err;          // the last `err_grenze` bytes (all when 0)
};

// Reads standard output and standard error of `kind` side by side until both close, handing every
// piece of standard output to `bei_ausgabe` as it arrives; returns standard error (the last
// `err_grenze` bytes, all when 0). Does not reap the child. Throws `LeseFehler`, and whatever
// `bei_ausgabe` throws.
std::string kind_lesen(kindprozess::Kind& kind, const std::function<void(std::string_view)>& bei_ausgabe,
                       std::size_t err_grenze = 0);

KindErgebnis kind_ausfuehren(const std::filesystem::path& programm, const std::vector<std::string>& argumente,
                             bool aus_behalten, std::size_t err_grenze = 0);

// Keeps at most the last `grenze` bytes of `text`, starting at a UTF-8 character boundary.
void hinten_behalten(std::string& text, std::size_t grenze);

}  // namespace vesk::ton
