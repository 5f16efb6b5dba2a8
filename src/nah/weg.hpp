// The crop path of a close-up: which view of the working frame an output frame shows (`blick`,
// `ausschnitt`), which enlargement route it takes (`wege_der_bilder`: directly, through the ×4
// network at half size, or at quarter size, with hysteresis and 8-frame crossfades), the Keys
// cubic resampling of the crop (`gewichte`, `ausschnitt_holen`, `grau_ausschnitt`) and the tiled
// ×4 enlargement of one frame along one way (`auf_dem_weg`).
//
// Rounding is half away from zero throughout. RGB24 frames are interleaved, row-major, no
// padding; planar float images are three planes R, G, B of width×height floats (0…1).
// Everything runs on the calling thread (the network's own threads aside): the part's ffmpeg
// reader and writer work beside it, and a frame split over worker threads of its own would only
// wait for them on a busy machine. Pure functions, any thread; a `Werkstatt` has one owner.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "auftrag/auftrag.hpp"
#include "nah/netz.hpp"

namespace vesk::nah {

using auftrag::ZoomPunkt;

// The view of one frame: zoom (1 = whole frame) and centre as fractions of the frame.
struct Blick {
  double faktor = 1;
  double x = 0.5;
  double y = 0.5;
};

// Crop rectangle in pixels of the working frame (fractional values allowed).
struct Rechteck {
  double x0 = 0;
  double y0 = 0;
  double breite = 0;
  double hoehe = 0;
};

// Enlargement routes: 1 directly to W×H, 2 at (W/2)×(H/2) through the network and reduced 2×2,
// 4 at (W/4)×(H/4) through the network.
struct WegAnteil {
  int weg = 1;
  float gewicht = 1;
  bool operator==(const WegAnteil&) const = default;
};
using Wege = std::vector<WegAnteil>;  // in the order 1, 2, 4; weights sum to 1

// Resampling weights of one output index: `gewichte[t]` belongs to source index `erster + t`.
struct Abgriff {
  std::uint32_t erster = 0;
  std::vector<float> gewichte;
};
using Achse = std::vector<Abgriff>;

// View of output frame `i` at `rate` frames per second.
Blick blick(const std::vector<ZoomPunkt>& punkte, std::size_t i, double rate);

// The crop of a `breite`×`hoehe` frame that a view shows.
Rechteck ausschnitt(const Blick& blick, double breite, double hoehe);

// One ways list per output frame.
std::vector<Wege> wege_der_bilder(const std::vector<ZoomPunkt>& punkte, std::size_t n, std::uint32_t arbeits_breite,
                                  std::uint32_t W, std::uint32_t H, double rate);

// Keys cubic (a = −0.5) weights of one axis: crop start `versatz`, `massstab` source pixels per
// output pixel, `laenge` source pixels (≥ 1), `anzahl` output pixels. Edge pixels repeat.
Achse gewichte(double versatz, double massstab, std::uint32_t laenge, std::uint32_t anzahl);

// The colour crop resampled to tx.size() × ty.size(): interleaved floats on the 0…255 scale.
std::vector<float> ausschnitt_holen(std::span<const std::uint8_t> bild, std::uint32_t breite, std::uint32_t hoehe,
                                    const Achse& tx, const Achse& ty);

// A single 8-bit plane's crop resampled to tx.size() × ty.size(), rounded and clamped to 0…255.
std::vector<std::uint8_t> grau_ausschnitt(std::span<const std::uint8_t> ebene, std::uint32_t breite,
                                          std::uint32_t hoehe, const Achse& tx, const Achse& ty);

// Starts of the 256-pixel network tiles along an axis of `s` pixels (at least 48 px overlap).
std::vector<std::uint32_t> kachel_anfaenge(std::uint32_t s);

// One frame along one way: a planar image of W×H (of (W/k)×(H/k) when there is no network and
// k > 1). Network values are not clamped here. Throws the network's `Fehler`.
std::vector<float> auf_dem_weg(Hochzieher* netz, std::span<const std::uint8_t> bild, std::uint32_t breite,
                               std::uint32_t hoehe, const Rechteck& ausschnitt, int weg, std::uint32_t W,
                               std::uint32_t H);

// `bytes` of memory for `GrossSeiten`, freed with std::free. Throws std::bad_alloc.
void* gross_holen(std::size_t bytes);

// Memory for the crop path's large planes (up to 100 MB a plane at 3840×2160): 2 MiB aligned and
// marked for huge pages where the system offers them on request, so a part's first frame does not
// fault in its planes 4 KiB by 4 KiB.
template <class T>
struct GrossSeiten {
  using value_type = T;
  GrossSeiten() = default;
  template <class U>
  GrossSeiten(const GrossSeiten<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(gross_holen(n * sizeof(T))); }
  void deallocate(T* p, std::size_t) { std::free(p); }
  template <class U>
  bool operator==(const GrossSeiten<U>&) const {
    return true;
  }
};
using Flaeche = std::vector<float, GrossSeiten<float>>;

// `auf_dem_weg` frame after frame with the buffers kept: the resampling weights are computed again
// only when the crop or the size changes, the blend weights of the network's tiles once per size,
// and no frame allocates. A kept workshop gives what a fresh one gives, to the bit.
class Werkstatt {
 public:
  // The image stays valid until the next call.
  std::span<const float> auf_dem_weg(Hochzieher* netz, std::span<const std::uint8_t> bild, std::uint32_t breite,
                                     std::uint32_t hoehe, const Rechteck& ausschnitt, int weg, std::uint32_t W,
                                     std::uint32_t H);

  // One axis's weights laid out flat, with the arguments they were computed for.
  struct Tabelle {
    double versatz = 0;
    double massstab = 0;
    std::uint32_t laenge = 0;
    std::uint32_t anzahl = 0;
    bool gueltig = false;
    std::vector<std::uint32_t> erster;  // first source index of each output index
    std::vector<std::uint32_t> beginn;  // its weights are g[beginn[a] … beginn[a + 1])
    std::vector<float> g;
  };

 private:
  std::span<const float> planar(std::span<const std::uint8_t> bild, std::uint32_t breite, std::uint32_t hoehe,
                                const Rechteck& r, std::uint32_t tw, std::uint32_t th);
  std::span<const float> gekachelt(Hochzieher& netz, std::uint32_t tw, std::uint32_t th);

  Tabelle tx_, ty_;
  std::vector<float> zeile_, reihe_;
  Flaeche zwischen_, planar_;
  // ×4 blend: sums, the weight plane of the size `gewicht_masse_`, the network's tile in and out
  Flaeche summe_, gewicht_, halb_;
  std::vector<float> ein_, aus_;
  std::uint64_t gewicht_masse_ = 0;
};

// A planar W×H image into an RGB24 frame (values clamped to 0…1).
void nach_rgb(std::span<const float> planar, std::uint32_t W, std::uint32_t H, std::span<std::uint8_t> ziel);

}  // namespace vesk::nah
