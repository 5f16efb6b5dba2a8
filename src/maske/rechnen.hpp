// The masks of one clip or one run of a part sequence, on the mask job's worker thread:
//
// 1. decode the frames once at the working size into the frame store and find the people in
//    each with the small person network;
// 2. plan a crop that follows them and, when the source has the resolution, finer crops from a
//    second decode into a fine crop store: `genau` builds it before its two passes and reads it
//    back; `schnell` writes it beside the network, which takes the same crops straight from that
//    decode;
// 3. compute one mask per frame on the crops: `schnell` with the large network on every frame;
//    `genau` with the segmentation service in a forward and a backward pass, supported every 30
//    frames by the large network, merged byte-wise with max.
// Then the doubt file and the mask video under their final names (see schluessel.hpp for the
// files). The large network is locked by the caller for the whole computation; the small one is
// locked here during step 1 only. Reading, storing and the networks' steps overlap on helper
// threads that end before each phase does; every step keeps the frames' order, so the results
// are those of one frame after the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "personen/personen.hpp"
#include "auftrag/auftrag.hpp"
#include "auftrag/quelle.hpp"
#include "maske/cutie.hpp"
#include "personen/netz.hpp"
#include "auftrag/maske_schluessel.hpp"
#include "auftrag/maske_stufe.hpp"

namespace vesk::maske {

// (fraction of the computation 0…1, text) of a progress report.
using Fortschritt = std::function<void(double, const std::string&)>;

struct Statistik {
  std::size_t bilder = 0;
  std::size_t stuetzen_ausgelassen = 0;
  std::size_t unsichere_bereiche = 0;
};

Statistik rechnen(const auftrag::ClipAuftrag& auftrag, const auftrag::QuelleInfo& quelle, auftrag::MaskeStufe stufe,
                  personen::Personen& gross, personen::PersonenSperre& klein, CutieDienst* dienst, const auftrag::Dateien& dateien,
                  const Fortschritt& fortschritt);

// Support mask from network values: 255 where v ≥ 0.5, or where the previous mask is person
// (≥ 128) and v ≥ 0.2. `verloren`: share of the previous person pixels with v < 0.2.
struct Stuetze {
  std::vector<std::uint8_t> maske;
  double verloren = 0;
};
Stuetze stuetze_mit_hysterese(std::span<const float> werte, std::optional<std::span<const std::uint8_t>> vorher);

// Network value → byte: trunc(v × 255 + 0.5) clamped to 0…255; NaN gives 0.
std::uint8_t als_byte(float wert);

// ", noch etwa 40 s" style rest for a report at fraction x after t seconds (without the comma).
std::string rest_text(double x, double sekunden);

// Whether frame i of a pass of m frames gets a support: every 30th, backwards also the last.
bool stuetze_bei(std::size_t i, std::size_t m, bool rueckwaerts);
// Frames that get a support in a pass of m frames, in the order they are visited.
std::vector<std::size_t> stuetzen_vorwaerts(std::size_t m);
std::vector<std::size_t> stuetzen_rueckwaerts(std::size_t m);
// Frames whose doubt flag a dropped support at frame i sets (first, last inclusive).
std::pair<std::size_t, std::size_t> ausgelassen_vorwaerts(std::size_t i, std::size_t m);
std::pair<std::size_t, std::size_t> ausgelassen_rueckwaerts(std::size_t i);

// The doubt test of one pass: a border touch of a cropped mask, or a coverage jump of more than a
// quarter against the pass's previous frame.
class Zweifler {
 public:
  explicit Zweifler(bool ganz) : ganz_(ganz) {}
  bool pruefen(std::span<const std::uint8_t> maske, std::size_t breite, std::size_t hoehe);

 private:
  bool ganz_;
  std::optional<double> vorher_;
};

}  // namespace vesk::maske
