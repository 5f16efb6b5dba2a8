// The sharpening stage of a clip render: for every part of the part sequence that asks for it
// (`schaerfe` positive and finite; strength clamped to 1…2) a sharpened copy of the part's source
// range, `<clips>/<mark_id>.ns-<hash>.mkv` (FFV1, the working size of the part's run, the source's
// rate and colour tags, its sound as 32-bit float PCM), whose persons' crop windows went through
// the sharpening network. Files whose key matches are reused; a part without persons stays as it is.
//
// `sicherstellen` runs inside the render's task (the framing, colour probe and computation go to
// the blocking pool); the computation holds the lock of `NETZ` for all parts of the clip.
// Errors are `Fehler` with the cause's text; the hand-over puts "Nachschärfen: " before it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "auftrag/stufen.hpp"
#include "nachschaerfen/kaesten.hpp"
#include "nachschaerfen/netz.hpp"
#include "zwischenbilder/farbe.hpp"

namespace vesk::nachschaerfen {

inline constexpr const char* MODELL_ORDNER = "restormer-defocus.mlmodelc";
inline constexpr std::uint64_t MODELL_ZIP_GROESSE = 40'000'000;

// The strength of a part, or none when it is not to be sharpened.
std::optional<double> staerke(const auftrag::FolgeTeil& teil);

// Frames of a part file: round(fps × (bis − von)) (half away from zero), at least 1; a slowed part
// 3 more. `fps` is the rate already defaulted (30 for an unknown rate).
std::uint32_t bilder_der_datei(const auftrag::FolgeTeil& teil, double fps);

// The working size of a source under a long-edge bound: scaled down (never up) to fit, each side
// rounded down to an even number.
std::pair<std::uint32_t, std::uint32_t> arbeitsmass(const auftrag::QuelleInfo& quelle, std::uint32_t grenze);

// The cache key text of a part file; `fps` is the source's rate as probed (0: unknown).
std::string schluessel(const std::string& quelle_pfad, const auftrag::FolgeTeil& teil, std::uint32_t breite,
                       std::uint32_t hoehe, std::uint32_t grenze, const zwischenbilder::Farbe& farbe,
                       const std::vector<Kasten>& kaesten, double staerke, double fps);

// "<ordner>/<stem>.ns-<16 hex digits>.mkv".
std::filesystem::path datei(const std::filesystem::path& ordner, const std::string& stamm, const std::string& schluessel);

// The model folder in `modelle`, downloaded as "restormer-defocus.mlmodelc.zip" and unpacked on
// first use. Throws the download's texts or "Nachschärfen-Modell auspacken: …" (a missing
// network, an unsafe entry or a link out of the folder).
std::filesystem::path modell_sicherstellen(const App& app);

// What one part file needs besides the network.
struct Teilauftrag {
  auftrag::FolgeTeil teil;
  std::uint32_t grenze = 0;  // long-edge bound L of the part's run
  std::uint32_t breite = 0;
  std::uint32_t hoehe = 0;
  std::vector<Kasten> kaesten;  // one per frame of the file
  double staerke = 1;
  std::filesystem::path ziel;
};

// The progress of one computation over several parts.
struct Fortschritt {
  const App* app = nullptr;
  std::string mark_id;
  std::uint64_t fertig = 0;  // frames finished by earlier parts
  std::uint64_t gesamt = 0;  // frames of the whole computation
  std::chrono::steady_clock::time_point start;
  double von = 0;
  double bis = 1;
};

// Computes one part file (reader → windows through the network → writer → rename). The caller
// holds the network's lock. Blocking.
void rechnen(const NetzSperre::Halter& netz, const Teilauftrag& auftrag, const std::string& quelle_pfad,
             double quelle_fps, const zwischenbilder::Farbe& farbe, bool mit_ton, const Fortschritt& fortschritt);

// "noch etwa 40 s" / "noch etwa 3 min" for the seconds still to go.
std::string rest_text(double sekunden);

// The stage (see above): one optional path per part of `folge`.
auftrag::TeilDateien sicherstellen(const auftrag::StufenKontext& kontext);

}  // namespace vesk::nachschaerfen
