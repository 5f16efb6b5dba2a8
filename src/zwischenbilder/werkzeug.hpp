// A running ffmpeg of an enhancement stage: a reader (raw frames on standard output) or a writer
// (raw frames on standard input). Its standard error is drained on a thread of its own while it
// runs, keeping only the last 4,000 bytes, so a chatty child can never block on a full error pipe
// and memory stays bounded. Leaving a stage early (an exception) kills and reaps the child.
// One owner thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "clips/ffmpeg_lauf.hpp"
#include "lib/kindprozess.hpp"

namespace vesk::zwischenbilder {

class Werkzeug {
 public:
  enum class Art { lesen, schreiben };
  // Starts `programm`. A reader gets standard output piped and standard input from the null
  // device, a writer the reverse. Throws "ffmpeg (<schritt>) starten: <system text>", then
  // "ffmpeg ohne Ausgabe" / "ffmpeg ohne Eingang" when the pipe is missing.
  Werkzeug(const std::filesystem::path& programm, const std::vector<std::string>& argumente, Art art,
           std::string_view schritt);
  Werkzeug(const Werkzeug&) = delete;
  Werkzeug& operator=(const Werkzeug&) = delete;
  ~Werkzeug();

  Fd& ausgabe() { return kind_.ausgabe(); }
  Fd& eingabe() { return kind_.eingabe(); }
  // Waits for the end of the child and of its error drain. Exit code, none after a signal.
  std::optional<int> warten();
  // The error output's tail, valid UTF-8, trimmed (complete after `warten`).
  std::string fehlertext() const;

 private:
  void abfluss_beenden() noexcept;
  kindprozess::Kind kind_;
  clips::FehlerEnde ende_;
  std::thread abfluss_;
};

}  // namespace vesk::zwischenbilder
