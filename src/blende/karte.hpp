// Focus maps: from a frame's depth map (32-bit floats 0…1, larger = nearer) and its person mask
// (0…1, high = person) to an 8-bit map (255 = stays sharp, 0 = full blur), with the hold-and-step
// state that steadies the focus span over a frame sequence and the doubt ranges folded from the
// frames' reason codes.
//
// Calling order for one frame sequence: an absent previous map and a fresh `Glaetter`; per frame
// `karte_glaetten`, then `fokus_mit_glaetter` (or `hinweis_spanne` on a frame with a focus hint),
// the band by `karten_band`, `luma_fuer_spanne`, and the frame's `grund` appended to a code list;
// at the end `zweifel_verdichten` of the list. `luma_aus_tiefe` does one frame's steps in one call.
//
// Plain functions in single precision, no I/O, no shared state, no failure: the previous map and
// the `Glaetter` belong to the caller, one per sequence, used by one thread at a time. An empty
// mask span stands for "no person mask".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/lesen.hpp"

namespace vesk::blende {

// The band callers use unless told otherwise, and its ceiling while the span comes from persons.
inline constexpr float STANDARD_BAND = 0.18f;
inline constexpr float PERSONEN_BAND = 0.06f;

// Reason codes of a frame.
inline constexpr std::uint8_t GRUND_KEINE_PERSONEN = 0;
inline constexpr std::uint8_t GRUND_GEHALTEN = 1;
inline constexpr std::uint8_t GRUND_SPRUNG = 2;
inline constexpr std::uint8_t KEIN_ZWEIFEL = 255;

// "keine_personen", "gehalten", "sprung"; empty for any other code.
std::string_view grund_text(std::uint8_t grund);

// A depth interval kept sharp: `von` the far end, `bis` the near end.
struct Spanne {
  float von = 0;
  float bis = 0;
};

// The smoothing state of one frame sequence.
struct Glaetter {
  std::optional<Spanne> spanne;          // the span in effect
  std::optional<Spanne> kandidat;        // the target of a pending jump
  std::uint32_t kandidat_bilder = 0;     // frames in a row the candidate persisted
  std::uint32_t unbestaetigt = 0;        // frames since the span was last set or confirmed
};

struct SpannenFund {
  Spanne spanne;
  bool personen = false;  // the span comes from the person pixels of this frame
};

struct FokusSpanne {
  Spanne spanne;
  std::uint8_t grund = KEIN_ZWEIFEL;
  bool aus_personen = false;  // the span stems from persons (found, stepped, held or kept)
  bool personen = false;      // persons were found in this frame
};

struct HinweisSpanne {
  Spanne spanne;
  float tiefe = 0;          // mean depth at the hint point
  bool auf_person = false;  // the hint lies on the person span
};

struct FokusKarte {
  std::vector<std::uint8_t> karte;
  bool personen = false;
  std::uint8_t grund = KEIN_ZWEIFEL;
};

// A doubt range of a focus track: frames `von_bild` … `bis_bild` (inclusive) and the reason text.
struct Zweifel {
  std::uint32_t von_bild = 0;
  std::uint32_t bis_bild = 0;
  std::string grund;
  bool operator==(const Zweifel&) const = default;
};
void to_json(nlohmann::ordered_json& j, const Zweifel& z);

// The quantile of the 1024-bin depth histogram (p = 0.95: near end, 0.03: far end of the scene).
float tiefen_quantil(std::span<const float> tiefe, float p);

// Recedes fade back by halves: a pixel not nearer than in the previous map becomes the mean of
// both. Needs a previous map of the same non-zero size; the previous map becomes a copy of the
// result in every case.
void karte_glaetten(std::vector<float>& tiefe, std::optional<std::vector<float>>& vorige);

// The span of the person cluster nearest to `bezug` (without it: the largest), or the depth-only
// fallback (the 95 % quantile, `personen` false).
SpannenFund fokus_spanne(std::span<const float> tiefe, std::span<const float> maske, std::uint32_t breite,
                         std::optional<Spanne> bezug);

// `fokus_spanne` steadied by the hold-and-step state.
FokusSpanne fokus_mit_glaetter(std::span<const float> tiefe, std::span<const float> maske, std::uint32_t breite,
                               Glaetter& glaetter);

// The span for a user's hint point (x, y as fractions of the frame).
HinweisSpanne hinweis_spanne(std::span<const float> tiefe, std::span<const float> maske, std::uint32_t breite,
                             std::uint32_t hoehe, float x, float y);

// The band for the map: at most 0.06 while the span comes from persons.
float karten_band(bool aus_personen, float band);

// The focus map of a depth map for the span [von, bis] and the band.
std::vector<std::uint8_t> luma_fuer_spanne(std::span<const float> tiefe, std::span<const float> maske, float von,
                                           float bis, float band);

// Smoothing, span, band and map of one frame.
FokusKarte luma_aus_tiefe(std::vector<float>& tiefe, std::optional<std::vector<float>>& vorige,
                          std::span<const float> maske, std::uint32_t breite, Glaetter& glaetter, float band);

// Every maximal run of equal codes other than 255 as one doubt range, in frame order.
std::vector<Zweifel> zweifel_verdichten(std::span<const std::uint8_t> gruende);

}  // namespace vesk::blende

namespace vesk::lesen {

// An object {von_bild, bis_bild, grund} (unknown keys ignored) or a three-element array.
template <>
struct Leser<blende::Zweifel> {
  static blende::Zweifel lesen(const json& j);
};

}  // namespace vesk::lesen
