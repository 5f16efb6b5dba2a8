// The ffmpeg runner: one routine for every ffmpeg run that renders a clip or an audio preview. It
// starts ffmpeg with the caller's argument list, turns its `-progress pipe:1` report into progress
// events within a range of the page's progress bar, keeps the last 4,000 bytes of its standard
// error for the error text, and kills an ffmpeg that stays silent longer than the watchdog allows.
//
// Blocking: call it from a task or the blocking pool. Runs share nothing. Progress fractions are
// 0…1; durations in seconds.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app.hpp"

namespace vesk::clips {

struct FfmpegLauf {
  std::vector<std::string> argumente;  // must hold "-progress", "pipe:1" and the output
  std::string mark_id;                 // copied into every progress event
  std::string ereignis;                // "clip-fortschritt", "ton-probe-fortschritt"
  double gesamt_s = 0;                 // seconds of output ffmpeg will write
  double von = 0;                      // range of the progress bar the run fills
  double bis = 1;
  std::optional<std::chrono::seconds> waechter;  // none: wait without limit
  // When set, ffmpeg's standard input is a pipe that this writes into (on a thread of its own,
  // given the pipe's descriptor; the pipe is closed after it returns). Its error fails the run
  // unless ffmpeg failed first or it is `AbnehmerWeg` after a successful run.
  std::function<void(int)> zufuhr;
};

// Runs the packaged ffmpeg. Returns when it exited with code 0; otherwise throws `Fehler` with
// "ffmpeg starten: …", "ffmpeg: <cause>" (see ffmpeg_ursache.hpp) or the watchdog's text.
void ffmpeg_laufen_im_bereich(const App& app, const FfmpegLauf& lauf);
// The same with an explicit program (tests drive it with a stand-in script).
void ffmpeg_laufen_mit(const App& app, const std::filesystem::path& programm, const FfmpegLauf& lauf);

// Splits a byte stream into lines at line feeds (one carriage return before it dropped), also when
// a line arrives in several reads.
class ZeilenPuffer {
 public:
  std::vector<std::string> anhaengen(std::string_view stueck);
  // What is left after the stream's end (a last line without line feed), or nothing.
  std::optional<std::string> rest();

 private:
  std::string offen_;
};

// The fraction one progress line reports within [von, bis], or nothing for lines that are not
// "out_time_us=<number>". ffmpeg's own fraction is capped to 0…0.99: only the caller reports the end.
std::optional<double> fortschritt_aus_zeile(std::string_view zeile, double gesamt_s, double von, double bis);

}  // namespace vesk::clips
