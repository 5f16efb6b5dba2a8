// The close-up stage of a clip render ("Ultranah"): every part marked as a close-up whose camera
// zooms in (a key point above 1.000001) is rendered whole, at the clip's output size, into
// "<mark_id>.nah-<hash>.mkv" in the clips folder, frame by frame along the crop path (weg.hpp);
// the render then takes that file as the part's picture and applies no zoom of its own.
//
// Files are cached by a key over everything that changes their content (source, range, tempo,
// zoom path, slowed and sharpened inputs, clip size, frame rate, colours); a present file is
// reused without reading anything, and the stage ends by deleting the clip's close-up files of
// other keys. A file is written as "….teil.mkv" and renamed when the writer has finished.
//
// The part's frames come from the render's own argument builder (a one-part job of the clip in
// its close-up frames mode) at the working size `auftrag::arbeits_masse`; a first frame of another
// byte count stops the part instead of misreading every frame. The ×4 network
// "realesr-general-x4v3-256.onnx" is fetched and opened only when some frame needs it, and held
// under its lock for the whole of one part. Runs in the render's task; the work goes to the
// blocking pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "clips/args.hpp"
#include "auftrag/stufen.hpp"
#include "lib/app.hpp"
#include "nah/weg.hpp"
#include "zwischenbilder/farbe.hpp"

namespace vesk::nah {

inline constexpr const char* MODELL_DATEI = "realesr-general-x4v3-256.onnx";

// A part that the stage renders: `nah` set and some key point's factor above 1.000001.
bool ist_nahteil(const auftrag::FolgeTeil& teil);

// The part as its file sees it: crossfade, hard/soft edge, muting and the close-up flags cleared.
auftrag::FolgeTeil teil_kopie(const auftrag::FolgeTeil& teil);

// SipHash-1-3 of the zoom path (16 hex digits).
std::string zoom_hash(const std::vector<ZoomPunkt>& punkte);

// The cache key text and the file it names.
std::string schluessel(const std::string& quelle_pfad, const auftrag::FolgeTeil& kopie, std::uint32_t W,
                       std::uint32_t H, const zwischenbilder::Farbe& farbe, double fps);
std::filesystem::path datei(const std::filesystem::path& ordner, const std::string& mark_id, const std::string& schluessel);

// The job of one part alone, read by the render in its close-up frames mode.
auftrag::ClipAuftrag teil_auftrag(const auftrag::ClipAuftrag& auftrag, std::size_t index, const auftrag::FolgeTeil& kopie);

// Deletes "<praefix>….mkv" files of the folder that are not in `behalten` (file names).
void aufraeumen(const std::filesystem::path& ordner, const std::string& praefix,
                const std::vector<std::string>& behalten);

// Where one part reports its progress.
struct Fortschritt {
  const App* app = nullptr;
  std::string mark_id;
  std::size_t vorher = 0;  // frames of earlier parts of the stage
  std::size_t gesamt = 0;  // frames of the whole stage
  std::chrono::steady_clock::time_point start;
  double von = 0;
  double bis = 0;
};

// "noch etwa 90 s", "noch etwa 2 min".
std::string restzeit_text(double sekunden);

// What one part is rendered from and into.
struct NahJob {
  std::vector<std::string> leser;      // ffmpeg arguments: RGB24 frames of arbeit_breite×arbeit_hoehe
  std::vector<std::string> schreiber;  // ffmpeg arguments: RGB24 frames of W×H in, the part file out
  std::uint32_t arbeit_breite = 0;
  std::uint32_t arbeit_hoehe = 0;
  std::vector<ZoomPunkt> zoom;
  double fps = 30;
  std::size_t bilder = 1;
  std::uint32_t W = 0;
  std::uint32_t H = 0;
  std::filesystem::path teil;  // the writer's output (the last writer argument)
  std::filesystem::path ziel;
  std::filesystem::path clip;  // the clip the part is for: the reader's graph file goes beside it
};

// Renders one part (the network may be null: every frame then goes the direct way). Throws
// `Fehler`.
void rechnen(Hochzieher* netz, const NahJob& job, const Fortschritt& fortschritt);

// The stage: one optional close-up file per part of `folge`. Throws `Fehler`.
auftrag::TeilDateien sicherstellen(const auftrag::StufenKontext& kontext);

}  // namespace vesk::nah
