// What a render wrote, measured against what its parts call for, and where a source is damaged.
//
// ffmpeg reads a source inside the graph with a reader that ends at the first packet it cannot
// decode, and a file cut short ends where its bytes end; either way ffmpeg may still finish with
// success and a clip that is seconds short. So every render counts the frames and the sound it
// wrote before it answers; a clip shorter than planned is an error. When a render comes out short
// or fails, the source's stretches are decoded once more, frame by frame, and the first stretch
// that gives no frames (a gap, or an end before the file's own end) names the damaged place:
// "Quelle ab 0:03,4 beschädigt: …". Both render paths (one graph, or runs of raw frames) read the
// same stretches, so they answer alike.
//
// Blocking (ffprobe runs, each under a deadline); any thread. The parsers and checks are pure.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auftrag/auftrag.hpp"
#include "auftrag/quelle.hpp"
#include "clips/quelle_halten.hpp"

namespace vesk::clips {

struct ClipMass {
  std::int64_t bilder = 0;      // picture frames (packets) of the first video stream
  std::optional<double> ton_s;  // length of the first audio stream; none without sound
};

// From ffprobe's "-count_packets -show_entries stream=codec_type,nb_read_packets,duration" JSON.
// Throws `Fehler` with the JSON reader's text.
ClipMass mass_aus_json(std::string_view ausgabe);
ClipMass clip_messen(const std::filesystem::path& ffprobe, const std::string& pfad);

// The German text when the clip holds fewer frames than `geplant` seconds at `fps` call for (one
// frame less is rounding) or, with sound, less sound (a sound frame less); nothing when it is whole.
std::optional<std::string> laenge_pruefen(const ClipMass& mass, double geplant, double fps);

// Time as the messages write it: "0:03,4", "1:02:03,4" (tenths, rounded down).
std::string zeit_text(double sekunden);

// One stream's decoded frame times within a stretch [von, bis] of a file whose stream ends at
// `ende` (seconds on one clock). The first time from which frames are missing: the start of a gap
// several frames long, or where the frames stop before the stretch's (and the stream's) end; with
// the gap's end (nothing when the frames stop). Nothing for a whole stretch. Pure.
struct Luecke {
  double ab = 0;
  std::optional<double> bis;
};
std::optional<Luecke> luecke_finden(std::vector<double> zeiten, double von, double bis, double ende);

// The stretches of the source a job reads (parts and pieces that read the source itself, else its
// range), on the clock of a seek.
std::vector<std::pair<double, double>> quell_strecken(const auftrag::ClipAuftrag& auftrag);

// Decodes the stretches of `pfad` (with `start`, the container's start time) and returns
// "Quelle ab <zeit> beschädigt: …" for the first damaged place, nothing when every stretch decodes
// whole or the search does not finish within `frist`.
std::optional<std::string> schaden_suchen(const std::filesystem::path& ffprobe, const std::string& pfad,
                                          const std::vector<std::pair<double, double>>& strecken, double start,
                                          std::chrono::seconds frist = std::chrono::seconds(120));

// After a render into `ordner` failed with `fehler` or came out short: throws the cause a person can
// act on, when there is one: the source's name no longer leads to the held file, the disk is full
// (with the space left), a stretch of the source is damaged. Returns otherwise, and the caller
// reports its own error.
void fehlschlag_erklaeren(std::string_view fehler, const GehalteneQuelle& quelle, const auftrag::ClipAuftrag& auftrag,
                          const auftrag::QuelleInfo& info, const std::filesystem::path& ordner);

}  // namespace vesk::clips
