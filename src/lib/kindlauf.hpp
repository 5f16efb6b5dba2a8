// A running child whose frames go through pipes (an ffmpeg reader or writer of a stage) while its
// standard error is drained on a thread of its own into a bounded tail, so a chatty child can
// never block on a full error pipe and memory stays bounded. Leaving a scope early (an exception)
// kills the child's group first, then joins the drain and reaps. One owner thread; the error tail
// may be read from any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lib/kindprozess.hpp"

namespace vesk::kindprozess {

// The end of a stream of standard-error bytes: at most `grenze` bytes of valid UTF-8, cut at a
// character boundary. Memory stays bounded whatever is written.
class FehlerEnde {
 public:
  explicit FehlerEnde(std::size_t grenze = 4000) : grenze_(grenze) {}
  void anhaengen(std::string_view stueck);
  std::string text() const;

 private:
  std::size_t grenze_;
  std::string roh_;
};

// A reader has standard output piped and standard input from the null device, a writer the
// reverse; standard error is piped for both.
enum class Richtung { lesen, schreiben };

// Starts `programm` (an ffmpeg, its thread counts fitted by `vorrang::argumente_fuer`) as a reader
// or writer. Throws
// "ffmpeg (<schritt>) starten: <system text>".
Kind ffmpeg_starten(const std::filesystem::path& programm, const std::vector<std::string>& argumente,
                    Richtung richtung, std::string_view schritt);

class Lauf {
 public:
  using Art = Richtung;
  // Takes over a started child and drains its standard error (when piped), keeping the last
  // `grenze` bytes.
  explicit Lauf(Kind kind, std::size_t grenze = 4000);
  // Starts `programm` as with `ffmpeg_starten`, then throws "ffmpeg ohne Ausgabe" /
  // "ffmpeg ohne Eingang" when the reader's or writer's pipe is missing.
  Lauf(const std::filesystem::path& programm, const std::vector<std::string>& argumente, Art art,
       std::string_view schritt);
  Lauf(const Lauf&) = delete;
  Lauf& operator=(const Lauf&) = delete;
  ~Lauf();

  Kind& kind() { return kind_; }
  Fd& ausgabe() { return kind_.ausgabe(); }
  Fd& eingabe() { return kind_.eingabe(); }
  // Waits for the end of the child and of its error drain. Exit code, none after a signal.
  std::optional<int> warten();
  // The error output's tail, valid UTF-8, trimmed (complete after `warten`).
  std::string fehlertext() const;

 private:
  void abfluss_beenden() noexcept;
  Kind kind_;
  mutable std::mutex sperre_;
  FehlerEnde ende_;
  std::thread abfluss_;
};

}  // namespace vesk::kindprozess
