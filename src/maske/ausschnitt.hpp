// Crops that follow the dancers: the person box of a frame, one crop size per part with one
// smoothed origin per frame (`ausschnitt_planen`), the finer decode size for sources with more
// resolution than the working size (`fein_masse`, `fein_ausschnitt`), cutting a crop out of a
// frame, reading frames or crops from a store in chunks (`Ausschnittleser`), and putting a crop
// mask back into a full working-size mask (`einsetzen`).
// Boxes are [x0, y0, x1, y1] as fractions of the frame (x1, y1 exclusive). Frames are rgb24,
// masks one byte per pixel, row-major. Pure except for the reader; the mask job's worker thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "personen/netz.hpp"

namespace vesk::maske {

using Kasten = std::array<float, 4>;

// The box of the people in an RGB24 frame, from the network's 1024 × 1024 mask (so independent
// of the frame's size); none when nobody is found. "Bildpuffer" and network errors pass through.
std::optional<Kasten> personen_kasten(personen::Personen& netz, std::span<const std::uint8_t> rgb, std::uint32_t breite,
                                      std::uint32_t hoehe);
// The same from a frame already turned into the network's input (`personen::ebenen_aus`).
std::optional<Kasten> kasten_aus_eingabe(personen::Maskierer& netz, std::span<const float> eingabe);

struct Lage {
  std::size_t x = 0;
  std::size_t y = 0;
  bool operator==(const Lage&) const = default;
};

struct Ausschnittplan {
  std::vector<Lage> lagen;     // crop origin per frame
  std::size_t breite = 0;      // crop size (the frame size when `ganz`)
  std::size_t hoehe = 0;
  std::size_t angeschnitten = 0;  // frames whose own box sticks out of their crop by more than 2 px
  bool ganz = false;
};

Ausschnittplan ausschnitt_planen(const std::vector<std::optional<Kasten>>& kaesten, std::size_t breite,
                                 std::size_t hoehe);
// Gaussian weighted mean over ±radius frames, renormalised at the ends of the part.
std::vector<std::pair<double, double>> glaetten_mitten(const std::vector<std::pair<double, double>>& mitten,
                                                       std::size_t radius = 30, double sigma = 10);

struct FeinMasse {
  std::uint32_t breite = 0;
  std::uint32_t hoehe = 0;
  std::uint32_t lang = 0;
  double faktor_x = 1;
  double faktor_y = 1;
};
// The fine decode size, when it is at least 1.25 times the working size in both directions.
std::optional<FeinMasse> fein_masse(std::uint32_t quelle_breite, std::uint32_t quelle_hoehe, std::uint32_t lang,
                                    std::uint32_t breite, std::uint32_t hoehe);

// The plan's crops in the fine frames: one size, one origin per frame.
struct FeinAusschnitt {
  std::size_t breite = 0;
  std::size_t hoehe = 0;
  std::vector<Lage> lagen;
};
FeinAusschnitt fein_ausschnitt(const Ausschnittplan& plan, const FeinMasse& fein);

// The crop (x, y, w, h) of a frame `bild_breite` pixels wide with `kanaele` bytes per pixel; the
// crop must lie inside the frame.
std::vector<std::uint8_t> ausschneiden(std::span<const std::uint8_t> bild, std::size_t bild_breite,
                                       std::size_t kanaele, std::size_t x, std::size_t y, std::size_t w,
                                       std::size_t h);

// The crop mask (mw × mh), area-averaged to the plan's crop size when it differs, pasted at the
// frame's origin into a zero mask of breite × hoehe.
std::vector<std::uint8_t> einsetzen(std::span<const std::uint8_t> maske, std::size_t mw, std::size_t mh,
                                    const Ausschnittplan& plan, std::size_t bild, std::size_t breite,
                                    std::size_t hoehe);

// Frames (no plan) or the plan's crops from one store, read in chunks.
struct Ausschnittleser {
  std::filesystem::path ffmpeg;
  std::filesystem::path pfad;
  double fps = 30;
  std::size_t breite = 0;  // frames in the store
  std::size_t hoehe = 0;
  std::size_t aus_breite = 0;  // crop size
  std::size_t aus_hoehe = 0;
  const Ausschnittplan* plan = nullptr;

  // Frames a … a + c − 1 in order. "Bilderspeicher lesen (Bild a…a+c): <cause>" when the store
  // ends early or cannot be read.
  std::vector<std::vector<std::uint8_t>> stueck(std::uint64_t erstes, std::uint64_t anzahl) const;
};

}  // namespace vesk::maske
