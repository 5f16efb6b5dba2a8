// The plan of the slow-motion stage: which parts of a clip are slowed, the working size and file
// of each, and the frame plan that says which output frame is a source frame and which one lies
// between two. Pure; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "auftrag/auftrag.hpp"
#include "auftrag/quelle.hpp"
#include "zwischenbilder/farbe.hpp"

namespace vesk::zwischenbilder {

inline constexpr const char* MODELL_DATEI = "rife-4.26.onnx";

// The source rate the stages work with: `fps` when above 0, else 30.
double arbeits_rate(double fps);

// Output frames of a part played at `tempo` from a source of `fps` frames per second (0 or less:
// 30): max(round(rate·(bis − von)/tempo), 1), halves away from zero. The one count of a slowed
// part's frames for every stage that writes or reads one (slow motion and close-ups alike).
std::uint32_t teil_bilder(double von, double bis, double tempo, double fps);
std::uint32_t teil_bilder(const auftrag::FolgeTeil& teil, double fps);

// One output frame: source frame k (from the part's first), alone when tau is 0, else the frame
// at fraction tau between k and k+1.
struct Eintrag {
  std::uint32_t k = 0;
  float tau = 0;
  bool operator==(const Eintrag&) const = default;
};
Eintrag eintrag(double tempo, std::uint32_t i);
std::vector<Eintrag> bildplan(const auftrag::FolgeTeil& teil, double fps);

// A side rounded up to the next multiple of 128 (the network's tensor size).
std::uint32_t auf_128(std::uint32_t seite);

// One file still to compute.
struct ZeitlupenJob {
  auftrag::FolgeTeil teil;
  std::uint32_t kante = 0;  // long-edge limit L
  std::uint32_t breite = 0;
  std::uint32_t hoehe = 0;
  std::filesystem::path ziel;
};

struct Plan {
  std::vector<std::optional<std::string>> pfade;  // per part of `folge`: its slow-motion file
  std::vector<ZeitlupenJob> jobs;                 // files missing on disk, no target twice
};

// The cache key text of a slowed part (exposed for tests) and the plan. Throws "Teil ohne Lauf".
std::string schluessel(const auftrag::ClipAuftrag& auftrag, const auftrag::FolgeTeil& teil, std::uint32_t kante,
                       std::uint32_t breite, std::uint32_t hoehe, double fps, const Farbe& farbe);
Plan planen(const auftrag::ClipAuftrag& auftrag, const auftrag::QuelleInfo& quelle, const std::filesystem::path& ordner,
            const Farbe& farbe);

// The temporary name a part's file is written under: "….mkv" → "….teil.mkv".
std::filesystem::path teil_name(const std::filesystem::path& ziel);

}  // namespace vesk::zwischenbilder
