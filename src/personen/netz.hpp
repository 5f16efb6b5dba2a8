// The person-segmentation network as the mask code sees it: the one-operation interface
// `Maskierer`, its runner-backed implementation `CoreMl`, the network with its reusable input
// buffer (`Personen`), frame preparation and one mask per frame. The model folder
// "birefnet-lite.mlmodelc" in `modelle` is complete when it holds "model.onnx".
// Called on blocking-pool threads under the person model's lock (see blende/personen.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "coreml/netz.hpp"
#include "lib/app.hpp"

namespace vesk::personen {

inline constexpr std::size_t MASKE_SEITE = 1024;
inline constexpr std::size_t MASKE_FLAECHE = MASKE_SEITE * MASKE_SEITE;  // 1,048,576
inline constexpr std::size_t MASKE_EINGABE = 3 * MASKE_FLAECHE;          // 3,145,728

// The mask network: 3,145,728 planar R, G, B values in, 1,048,576 mask values (1024 × 1024,
// row-major) out.
struct Maskierer {
  virtual ~Maskierer() = default;
  virtual std::vector<float> rechnen(std::span<const float> eingabe) = 0;
};

// Over a runner with input "bild" [1, 3, 1024, 1024] and output "maske" [1, 1, 1024, 1024].
class CoreMl : public Maskierer {
 public:
  explicit CoreMl(coreml::Netz netz) : netz_(std::move(netz)) {}
  std::vector<float> rechnen(std::span<const float> eingabe) override;
  const coreml::Netz& netz() const { return netz_; }

 private:
  coreml::Netz netz_;
};

// The network and its input buffer (3,145,728 floats, zero when made, rewritten for every frame).
struct Personen {
  explicit Personen(std::unique_ptr<Maskierer> netz) : netz(std::move(netz)), eingabe(MASKE_EINGABE, 0.0f) {}
  std::unique_ptr<Maskierer> netz;
  std::vector<float> eingabe;
};

// The contract above as the runner checks it when a person model is opened.
rechengrund::ModellErwartung masken_erwartung();

// `coreml::Netz::oeffnen` on the folder with the display name "Masken-Modell"; a model without the
// contract fails there ("Masken-Modell öffnen: Ausgabe „maske“ erwartet, …").
std::unique_ptr<Maskierer> netz_oeffnen(const std::filesystem::path& ordner);

// Fills `puffer` from an RGB24 frame resized to 1024 × 1024 (triangle filter), normalised per
// channel; "Bildpuffer" (puffer unchanged) when the frame is shorter than breite × hoehe × 3.
void ebenen_aus(std::span<const std::uint8_t> rgb, std::uint32_t breite, std::uint32_t hoehe,
                std::vector<float>& puffer);

// The frame's mask at breite × hoehe, values clamped to [0, 1] (NaN stays NaN).
std::vector<float> bild_maske(Maskierer& netz, std::vector<float>& puffer, std::span<const std::uint8_t> rgb,
                              std::uint32_t breite, std::uint32_t hoehe);

// The second half of `bild_maske`: the network's 1024 × 1024 values resampled (bilinear) to
// breite × hoehe and clamped to [0, 1]; "Maske: {} Werte statt 1048576" when there are fewer.
std::vector<float> auf_bildgroesse(std::vector<float> werte, std::uint32_t breite, std::uint32_t hoehe);

// The triangle-filter resize of an RGB24 frame (lib/dreieck.hpp; also used for the working size).
std::vector<std::uint8_t> rgb_skalieren(std::span<const std::uint8_t> rgb, std::uint32_t breite,
                                        std::uint32_t hoehe, std::uint32_t ziel_breite, std::uint32_t ziel_hoehe);

// The small person model's folder: "birefnet-lite.mlmodelc" from "birefnet-lite.mlmodelc.zip"
// (at least 60,000,000 bytes unless the size setting says otherwise). Blocking.
std::filesystem::path spur_modell_sicherstellen(const App& app);
// Whether "birefnet-lite.mlmodelc/model.onnx" exists in `modelle`.
bool spur_modell_vorhanden(const std::filesystem::path& modelle);

}  // namespace vesk::personen
