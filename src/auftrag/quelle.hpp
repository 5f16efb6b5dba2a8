// `QuelleInfo`: what the render needs to know about a probed video (rate, displayed size,
// duration, sound, where its clock starts and how it is turned). Plain value; the probe itself
// lives with the source-probing code.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace vesk::auftrag {

struct QuelleInfo {
  double fps = 30.0;          // frames per second
  std::uint32_t breite = 0;   // displayed width in px
  std::uint32_t hoehe = 0;    // displayed height in px
  double dauer = 0;           // seconds
  bool ton = false;           // at least one audio stream
  double start = 0;           // the container's start time in seconds (where time 0 of a seek lies)
  double drehung = 0;         // rotation of the video's display matrix as ffprobe reports it, degrees
  // Colour tags of the video stream as ffprobe names them ("" when absent): range, matrix,
  // transfer, primaries.
  std::string farbbereich{};
  std::string farbmatrix{};
  std::string farbkurve{};
  std::string farbprimaer{};
  // Where the video stream ends on the clock of a seek (0 at the container's start), seconds; 0
  // when the probe does not tell. A picture may end before the sound.
  double bild_ende = 0;
};

// What the page is told of a probed source: fps, breite, hoehe, dauer, ton.
inline void to_json(nlohmann::ordered_json& j, const QuelleInfo& info) {
  j = nlohmann::ordered_json::object();
  j["fps"] = info.fps;
  j["breite"] = info.breite;
  j["hoehe"] = info.hoehe;
  j["dauer"] = info.dauer;
  j["ton"] = info.ton;
}

}  // namespace vesk::auftrag
