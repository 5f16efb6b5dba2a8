// The focus map of one frame as a quick look: the frame as a JPEG picture (quality 85, long edge at
// most 1080 px) and its focus map as an 8-bit grey PNG at the depth model's input size, both as
// data URLs, with the sizes, how the depth model runs, the time taken and whether persons were
// found. Keeps no state and writes no file; the two models are locked one after the other, never
// together. Runs on an async task, the work on the blocking pool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "blende/modelldateien.hpp"
#include "lib/app.hpp"

namespace vesk::blende {

struct BlendeVorschau {
  std::string bild;  // "data:image/jpeg;base64,…"
  std::string spur;  // "data:image/png;base64,…"
  std::uint32_t breite = 0;  // the preview frame's size
  std::uint32_t hoehe = 0;
  std::uint32_t spur_breite = 0;  // the focus map's size
  std::uint32_t spur_hoehe = 0;
  std::string beschleuniger;
  std::uint64_t millisekunden = 0;
  bool personen = false;
};
void to_json(nlohmann::ordered_json& j, const BlendeVorschau& v);

// The preview size of a breite × hoehe video: scaled so the long edge is at most 1080 px (never
// enlarged), each side cut to a whole and then an even number.
Masse vorschau_masse(std::uint32_t breite, std::uint32_t hoehe);

// "Vorschau: Quelle {b}×{h} ist zu klein …" when the size leaves no preview; the models' and the
// frame reader's texts, "Bild lesen: …", "Bildpuffer", "Spurpuffer", "Modell gesperrt",
// "Personen-Modell gesperrt", the image library's text.
BlendeVorschau blende_vorschau(const App& app, const std::string& pfad, double zeit, std::uint32_t breite,
                               std::uint32_t hoehe, std::optional<float> band);

}  // namespace vesk::blende
