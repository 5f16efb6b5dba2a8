// Person boxes of a source: one box per frame of a 15 fps grid that encloses the people in the
// picture, computed lazily in blocks of 150 frames (10 s of source) and kept in the source's
// framing file `quellen/<media_id>.rahmen.json`.
//
// What other modules use:
// - `rahmen_bereitstellen` (command of the same name; also awaited by the face search and the
//   sharpening stages): computes the unfinished blocks that the ranges touch and returns the whole
//   file. Blocking (runs the job on the blocking pool); call it from an async task.
// - `block_eintragen`: stores one finished block of boxes (index i = frame 150·block + i), rounded
//   to 4 decimals; takes `SPERRE` itself (the caller must not hold it) and starts a fresh file when
//   the stored one belongs to another path or frame count. The per-source depth track enters its
//   blocks this way.
// - `rahmen_aus_maske`: the box of the people in one person mask (values ≥ 0.5 count; not rounded).
// - `bloecke_fuer`: the blocks that time ranges touch.
// - `lesen` / `aktuell`: the stored file as it is, or the valid file for a request (else fresh).
//
// Boxes are [x0, y0, x1, y1] as fractions of the frame (x1, y1 exclusive), 32-bit floats.
// Locks: `RECHNEN` is held for a whole framing job (one at a time per process), `SPERRE` around
// every read-modify-write of any framing file; per block the person network is taken with
// priority (personen::mit_vorrang). Order: RECHNEN → SPERRE (short) / person network.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "personen/personen.hpp"
#include "lib/app.hpp"
#include "auftrag/stueck.hpp"

namespace vesk::rahmen {

inline constexpr std::uint32_t FPS = 15;
inline constexpr std::uint32_t BLOCK_BILDER = 150;
inline constexpr std::uint32_t VERSION = 2;

using Kasten = std::array<float, 4>;  // x0, y0, x1, y1 (fractions of the frame)

struct RahmenDatei {
  std::uint32_t version = VERSION;
  std::string media_id;
  std::string quelle_pfad;
  std::uint32_t fps = FPS;
  std::uint32_t bilder = 0;
  std::uint32_t block_bilder = BLOCK_BILDER;
  std::vector<bool> bloecke_fertig;
  std::vector<std::optional<Kasten>> rahmen;
};
// Compact form with the keys in file order; box values as the shortest text of their float.
void to_json(nlohmann::ordered_json& j, const RahmenDatei& d);

// Payload of "rahmen-fortschritt"; block-level events carry bild = bilder = 0.
struct Fortschritt {
  std::string media_id;
  std::uint32_t fertig = 0;
  std::uint32_t gesamt = 0;
  std::uint32_t bild = 0;
  std::uint32_t bilder = 0;
};
void to_json(nlohmann::ordered_json& j, const Fortschritt& f);

extern std::mutex RECHNEN;
extern std::mutex SPERRE;

// ceil(dauer_s × 15), saturating at the largest u32 (0 for a non-positive or NaN duration).
std::uint32_t bilder_fuer(double dauer_s);
// ceil(bilder / 150).
std::uint32_t block_zahl(std::uint32_t bilder);

// Ascending, distinct blocks touched by the ranges; ranges with a non-finite end or bis ≤ von are
// skipped, a negative von counts as 0, ranges past the end are clamped to the last block.
std::vector<std::uint32_t> bloecke_fuer(const std::vector<auftrag::Stueck>& bereiche, std::uint32_t bilder);

// (first, last) index of the occupied part of a column or row profile; none when it is empty.
std::optional<std::pair<std::size_t, std::size_t>> profil_grenzen(std::span<const std::uint32_t> profil);

// Box of the pixels ≥ 0.5 of a breite × hoehe mask (row-major); none for an empty mask, a zero
// size or a mask shorter than breite × hoehe.
std::optional<Kasten> rahmen_aus_maske(std::span<const float> maske, std::uint32_t breite, std::uint32_t hoehe);

// Each value × 10000 rounded half away from zero, ÷ 10000 (32-bit floats).
Kasten runden(const Kasten& k);

// The file at `pfad` parsed (no validation against a request); none on any failure.
std::optional<RahmenDatei> lesen(const std::filesystem::path& pfad);
// Whether a read file belongs to the request (version, path byte for byte, grid, lengths).
bool gilt_fuer(const RahmenDatei& d, const std::string& quelle_pfad, std::uint32_t bilder);
// `quellen/<media_id>.rahmen.json` in `ordner`.
std::filesystem::path datei_pfad(const std::filesystem::path& ordner, const std::string& media_id);
// The stored file when it is valid for the request, else a fresh value (nothing is written).
RahmenDatei aktuell(const std::filesystem::path& ordner, const std::string& media_id, const std::string& quelle_pfad,
                    std::uint32_t bilder);
// Stores one finished block (see above). Throws "Block {} liegt hinter dem Ende der Quelle",
// "Rahmen schreiben: …", "Rahmen ablegen: …".
RahmenDatei block_eintragen(const std::filesystem::path& ordner, const std::string& media_id,
                            const std::string& quelle_pfad, std::uint32_t bilder, std::uint32_t block,
                            const std::vector<std::optional<Kasten>>& kaesten);

// Called every 15 frames with (frames done, frames of the block).
using BildMeldung = std::function<void(std::uint32_t, std::uint32_t)>;

// The boxes of one block, computed at the depth model's working size of the source with the
// person network taken with priority for the whole block. Fewer boxes than the block's frames
// when the stream ended early and ffmpeg exited cleanly. Blocking.
std::vector<std::optional<Kasten>> block_rechnen(const std::string& quelle_pfad, std::uint32_t breite,
                                                 std::uint32_t hoehe, std::uint32_t bilder, std::uint32_t block,
                                                 personen::PersonenSperre& personen, const BildMeldung& melden);

// The framing job on the calling thread (the model folder already ensured): computes the missing
// blocks of the ranges and returns the file as it then stands.
RahmenDatei job(const App& app, const std::string& media_id, const std::string& quelle_pfad,
                const std::filesystem::path& ordner, const std::filesystem::path& modell, std::uint32_t breite,
                std::uint32_t hoehe, const std::vector<auftrag::Stueck>& bereiche);

// The command: checks the id, ensures the folder and the small person model, runs the job on the
// blocking pool. Throws the German texts of its steps.
RahmenDatei rahmen_bereitstellen(const App& app, const std::string& media_id, const std::string& quelle_pfad,
                                 std::uint32_t breite, std::uint32_t hoehe,
                                 const std::vector<auftrag::Stueck>& bereiche);

}  // namespace vesk::rahmen
