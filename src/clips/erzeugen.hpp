// `clip_erzeugen`: one render job into the finished H.264 MP4 "clips/<mark_id>.mp4". Validates,
// probes the source, runs the effect stages, encodes (first encoder of this machine, once more
// with libx264 after a failure), probes the result and answers `ClipErgebnis`. Progress goes out
// as "clip-fortschritt". Renders of one mark id wait for each other.
//
// ffmpeg writes "<mark_id>.teil-<random>.mp4", a name of this run's own, and the file is renamed
// over the clip only once it is complete and probed, so a failed render leaves an earlier clip
// untouched and an ffmpeg left over from a killed program never writes into a later render.
//
// Runs in the command's task, which it lowers below the window (lib/vorrang.hpp); its blocking
// steps then run in that task.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "auftrag/auftrag.hpp"
#include "auftrag/stufen.hpp"
#include "lib/app.hpp"
#include "auftrag/unsicher.hpp"

namespace vesk::clips {

// Progress payload of "clip-fortschritt" and "ton-probe-fortschritt"; "text" left out when absent.
struct ClipFortschritt {
  std::string mark_id;
  double anteil = 0;
  std::optional<std::string> text;
  static ClipFortschritt neu(std::string mark_id, double anteil) { return {std::move(mark_id), anteil, std::nullopt}; }
};
void to_json(nlohmann::ordered_json& j, const ClipFortschritt& f);

struct ClipErgebnis {
  std::string mark_id;
  std::string pfad;
  std::uint64_t groesse = 0;  // bytes
  double dauer = 0;           // seconds
  std::uint32_t breite = 0;   // px
  std::uint32_t hoehe = 0;
  std::string encoder;        // the encoder that wrote the file
  std::vector<auftrag::Unsicher> maske_zweifel;
  // The cause when the job asked for person masks and they were not computed; the depth of field
  // then follows the focus track alone. Written as "maske_fehler" only when present.
  std::optional<std::string> maske_fehler;
};
void to_json(nlohmann::ordered_json& j, const ClipErgebnis& e);

// Renders with `stufen`, the effect stages of this build, on the first encoder of this machine.
ClipErgebnis clip_erzeugen(const App& app, auftrag::ClipAuftrag auftrag, const auftrag::Stufen& stufen);

// What a render uses of its surroundings (tests give a failing first encoder or stand-in stages).
struct RenderUmfeld {
  std::string erster_encoder;
  const auftrag::Stufen* stufen = nullptr;
};
ClipErgebnis clip_erzeugen_mit(const App& app, auftrag::ClipAuftrag auftrag, const RenderUmfeld& umfeld);

}  // namespace vesk::clips
