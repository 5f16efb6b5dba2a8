// ffmpeg takes a filter graph on its command line as one argument, and Linux starts no program
// with a single argument longer than 128 KiB. A render's graph grows with its job: one expression
// term per key point of a following camera, a chain per part, a sound chain per source-sound
// segment, the source path inside every reader. So every run that takes a graph gets it from a
// file ("-filter_complex_script <file>"), which has no such limit.
//
// The file is a temporary file beside the clip, "<mark_id>.teil-<random>.graph" (see TeilDatei),
// removed when its owner goes: after the run, also when the run failed or was cancelled.
// Blocking (writes a file); any thread. Keep it as long as the ffmpeg it was made for runs.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/teildatei.hpp"

namespace vesk::clips {

inline constexpr const char* GRAPH_ENDUNG = ".graph";

class GraphDatei {
 public:
  // Moves the graph of `args` (the value after "-filter_complex") into a fresh file beside `clip`
  // and puts "-filter_complex_script <file>" in its place; a list without a graph is left alone and
  // no file is made. Throws Fehler("Filtergraph schreiben: <system's text>").
  GraphDatei(std::vector<std::string>& args, const std::filesystem::path& clip);

  // The file, or nothing when the list had no graph.
  std::optional<std::filesystem::path> pfad() const;

 private:
  std::unique_ptr<TeilDatei> datei_;
};

}  // namespace vesk::clips
