// Which files belong to a mask and when they are still valid: the working size of a clip's
// masks, the mask cache key (everything that changes the frames: stage and model, source, cut,
// working size, frame rate), the file set named after the key's hash, and the clean-up of a
// clip's stale mask files. All files lie in the clips folder and start with "<mark_id>.maske-":
//
//   <mark>.maske-<h>.mkv            gray FFV1 mask video, one mask per output frame (stays)
//   <mark>.maske-<h>.zweifel.json   doubt ranges of that mask (stays)
//   <mark>.maske-roh-<h>.mkv        bgr0 FFV1 frame store at the working size; stays until the
//                                   background plate has read it, then the job deletes it
//   <mark>.maske-fein-<h>.mkv       fine crop store, only while the masks are computed
//
// h = 16 hex digits of the key's SipHash-1-3. Pure except for `aufraeumen`; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "auftrag/auftrag.hpp"
#include "auftrag/quelle.hpp"
#include "auftrag/maske_stufe.hpp"

namespace vesk::auftrag {

// Working long edge B and the working size W × H (width capped at 1080, even, at least 2).
struct ArbeitsMasse {
  std::uint32_t lang = 1920;
  std::uint32_t breite = 2;
  std::uint32_t hoehe = 2;
};
ArbeitsMasse arbeits_masse(const auftrag::ClipAuftrag& auftrag, const auftrag::QuelleInfo& quelle);

// The source's frame rate, or 30 when it is not above 0.
double raster(const auftrag::QuelleInfo& quelle);

// The two run parameters of the segmentation service (part of the "genau" key).
inline constexpr std::uint32_t CUTIE_PARAMETER = 1080;
inline constexpr std::uint32_t CUTIE_STUETZE_ALLE = 30;

std::string schluessel(const auftrag::ClipAuftrag& auftrag, const auftrag::QuelleInfo& quelle, MaskeStufe stufe);

struct Dateien {
  std::filesystem::path maske;
  std::filesystem::path roh;
  std::filesystem::path fein;
  std::filesystem::path zweifel;
  std::string schluessel;
};
Dateien dateien(const std::filesystem::path& ordner, const std::string& stamm, const std::string& schluessel);

// Deletes every "<stamm>.maske-…", "<stamm>.saal-…" and "<stamm>.kante…" file of the folder whose
// name is not one of the kept files' names. Errors are ignored.
void aufraeumen(const std::filesystem::path& ordner, const std::string& stamm,
                const std::vector<std::filesystem::path>& behalten);

}  // namespace vesk::auftrag
