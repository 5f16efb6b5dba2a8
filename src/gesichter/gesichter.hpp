// Faces of a source: per frame of the 15 fps grid of the person boxes, at most four faces
// [x0, y0, x1, y1, score] (fractions of the frame, tallest first), searched only inside the
// frame's person box with the face detector `yunet-2023mar.onnx`. Computed lazily in blocks of
// 150 frames for the blocks that the requested ranges touch, each finished block stored at once in
// `quellen/<media_id>.gesichter.json`. The command brings the person boxes of the same ranges up to
// date first (rahmen::rahmen_bereitstellen).
//
// Threads: the command is an async task; the face job runs on the blocking pool. The detector is
// one ONNX Runtime session for the process (`netz`), held for a whole block; `SPERRE` guards every
// read-modify-write of a face file and is never held while computing. No job-wide lock.
//
// The pure steps (decode, overlap suppression, crop geometry, mapping back, final choice) are
// exposed for tests.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "rechengrund/sperre.hpp"
#include "lib/app.hpp"
#include "rahmen/rahmen.hpp"
#include "auftrag/stueck.hpp"

namespace Ort {
struct Session;
}

namespace vesk::gesichter {

inline constexpr std::uint32_t VERSION = 1;
inline constexpr std::uint32_t EINGABE_SEITE = 640;  // detector input, pixels
inline constexpr float SCHWELLE = 0.6f;              // score threshold
inline constexpr float UEBERLAPPUNG = 0.3f;          // IoU above which a candidate is dropped
inline constexpr std::size_t HOECHSTENS = 4;         // faces per frame
inline constexpr double LESE_KANTE = 1920;           // longest side frames are read at
inline constexpr const char* MODELL_DATEI = "yunet-2023mar.onnx";
inline constexpr std::uint64_t MODELL_MINDESTENS = 200'000;

using Gesicht = std::array<float, 5>;  // x0, y0, x1, y1, score

struct GesichterDatei {
  std::uint32_t version = VERSION;
  std::string media_id;
  std::string quelle_pfad;
  std::uint32_t fps = rahmen::FPS;
  std::uint32_t bilder = 0;
  std::uint32_t block_bilder = rahmen::BLOCK_BILDER;
  std::vector<bool> bloecke_fertig;
  std::vector<std::vector<Gesicht>> gesichter;
  std::uint32_t quelle_breite = 0;  // 0: no size stored
  std::uint32_t quelle_hoehe = 0;
};
void to_json(nlohmann::ordered_json& j, const GesichterDatei& d);

struct Fortschritt {
  std::string media_id;
  std::uint32_t fertig = 0;
  std::uint32_t gesamt = 0;
};
void to_json(nlohmann::ordered_json& j, const Fortschritt& f);

extern std::mutex SPERRE;

// The detector's raw answer for one stride: c·c class values, c·c objectness values, 4·c·c box values.
struct StufenAusgabe {
  std::uint32_t schritt = 8;
  std::vector<float> cls, obj, bbox;
};

// Candidates [x0, y0, x1, y1, score] in detector-input pixels, strides in the given order.
std::vector<Gesicht> dekodieren(std::span<const StufenAusgabe> stufen);
// Highest score first (stable); drops a candidate overlapping an accepted one by IoU > 0.3.
std::vector<Gesicht> nms(std::vector<Gesicht> kandidaten);

// Where the detector input comes from: the crop (cx, cy, cw, ch) of a W × H read, scale f and
// the resized size rw × rh placed at the input's top-left corner.
struct Ausschnitt {
  std::uint32_t W = 0, H = 0;
  std::uint32_t cx = 0, cy = 0, cw = 1, ch = 1;
  float f = 1;
  std::uint32_t rw = 1, rh = 1;
};
// The person box widened by 10 % on each side, clamped to the frame, enlarged at most twice.
Ausschnitt ausschnitt(const rahmen::Kasten& kasten, std::uint32_t W, std::uint32_t H);
// Maps a candidate back to fractions of the frame (clamped to 0..1).
Gesicht im_bild(const Gesicht& kandidat, const Ausschnitt& a);
// Drops collapsed boxes, orders by height (tallest first), keeps those at least a third as tall
// as the tallest, at most four.
std::vector<Gesicht> sichten(std::vector<Gesicht> gesichter);
// Box values to 4 decimals, score to 2 (halves away from zero).
Gesicht runden(const Gesicht& g);
// Read size: at most 1920 on the longer side, both sides rounded down to even.
std::pair<std::uint32_t, std::uint32_t> lese_masse(std::uint32_t breite, std::uint32_t hoehe);
// Writes the crop of an RGB24 W × H frame, resized (triangle filter), into a zeroed
// [1, 3, 640, 640] tensor as blue, green, red planes of raw byte values.
void eingabe_fuellen(std::span<const std::uint8_t> rgb, const Ausschnitt& a, std::vector<float>& eingabe);

// The detector session.
class YuNet {
 public:
  // "Gesichter-Modell öffnen: …" (also for a model without the float input "input" of rank 4 or
  // without the float outputs cls_, obj_ and bbox_ of each stride), the environment's or the
  // session options' error text.
  static YuNet oeffnen(const std::filesystem::path& pfad);
  YuNet(YuNet&&) noexcept;
  ~YuNet();
  // Runs and decodes (640 × 640 × 3 input values). "Gesichter-Modell rechnen: …".
  std::vector<Gesicht> finden(std::vector<float>& eingabe);

 private:
  YuNet();
  std::unique_ptr<Ort::Session> sitzung_;
};
using NetzSperre = rechengrund::Gesperrt<YuNet>;

// The model file in `modelle`, fetched on first use (model host, then the public model zoo).
std::filesystem::path modell_sicherstellen(const App& app);
// The process's detector, opened on the first call.
NetzSperre& netz(const std::filesystem::path& pfad);

std::optional<GesichterDatei> lesen(const std::filesystem::path& pfad);
bool gilt_fuer(const GesichterDatei& d, const std::string& quelle_pfad, std::uint32_t bilder);
std::filesystem::path datei_pfad(const std::filesystem::path& ordner, const std::string& media_id);
GesichterDatei aktuell(const std::filesystem::path& ordner, const std::string& media_id,
                       const std::string& quelle_pfad, std::uint32_t bilder);
GesichterDatei block_eintragen(const std::filesystem::path& ordner, const std::string& media_id,
                               const std::string& quelle_pfad, std::uint32_t bilder, std::uint32_t block,
                               const std::vector<std::vector<Gesicht>>& listen);

// One face list per frame read of the block (frames without a person box: empty, no network run).
std::vector<std::vector<Gesicht>> block_rechnen(const std::string& quelle_pfad, std::uint32_t breite,
                                                std::uint32_t hoehe, std::uint32_t bilder, std::uint32_t block,
                                                const std::vector<std::optional<rahmen::Kasten>>& rahmen,
                                                YuNet& netz);

GesichterDatei job(const App& app, const std::string& media_id, const std::string& quelle_pfad,
                   const std::filesystem::path& ordner, const std::filesystem::path& modell, std::uint32_t breite,
                   std::uint32_t hoehe, const std::vector<auftrag::Stueck>& bereiche,
                   const std::vector<std::optional<rahmen::Kasten>>& rahmen);

GesichterDatei gesichter_bereitstellen(const App& app, const std::string& media_id, const std::string& quelle_pfad,
                                       std::uint32_t breite, std::uint32_t hoehe,
                                       const std::vector<auftrag::Stueck>& bereiche);

}  // namespace vesk::gesichter
