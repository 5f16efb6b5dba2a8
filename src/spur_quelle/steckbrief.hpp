// A source's focus track on disk: the profile `<id>.spur.json` (`QuellSteckbrief`), the full plane
// `<id>.spur.y` and the quarter plane `<id>.spur-klein.y` in the data folder's `quellen`. Planes are
// headerless 8-bit focus maps, frame after frame at 15 frames per second, created sparse at their
// full length; only frames of blocks marked done in the profile are meaningful, readers take the
// others as 255 (in focus).
//
// Every read-modify-write of a profile runs under `STECKBRIEF_SPERRE` (`steckbrief_aktuell`,
// `steckbrief_aendern`); a profile is replaced by renaming a complete file over it, so plain
// readers (`steckbrief_lesen`) see either the old or the new one. Errors are thrown as `Fehler`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "blende/karte.hpp"

namespace vesk::spur_quelle {

inline constexpr std::uint32_t FPS = 15;
inline constexpr std::uint32_t BLOCK_BILDER = 150;
inline constexpr std::string_view ABLEITUNG = "tiefe+personen@birefnet-lite-1024+glatt+objektiv+abstand";

struct Pfade {
  std::filesystem::path steckbrief;  // "<id>.spur.json"
  std::filesystem::path spur;        // "<id>.spur.y"
  std::filesystem::path klein;       // "<id>.spur-klein.y"
};
Pfade pfade(const std::filesystem::path& ordner, const std::string& media_id);

// A user's focus point (x, y as fractions of the frame) on frame `bild`, governing frames
// `von_bild` … `bis_bild` (inclusive).
struct SpurHinweis {
  std::uint32_t von_bild = 0;
  std::uint32_t bis_bild = 0;
  std::uint32_t bild = 0;
  float x = 0;
  float y = 0;
};

// The track's status as the page sees it (answer of start and status, "spur-quelle-fortschritt").
struct SpurQuelleStand {
  std::string media_id;
  std::string quelle_pfad;
  std::uint32_t breite = 0;
  std::uint32_t hoehe = 0;
  std::uint32_t klein_breite = 0;
  std::uint32_t klein_hoehe = 0;
  std::uint32_t fps = FPS;
  std::uint32_t bilder = 0;
  std::uint32_t block_bilder = BLOCK_BILDER;
  std::vector<bool> bloecke_fertig;
  bool laeuft = false;
  std::vector<blende::Zweifel> zweifel;
  std::string beschleuniger;
  double sekunden_je_block = 0;
  std::optional<std::string> fehler;
  std::vector<SpurHinweis> hinweise;
  // The block the job computes now and its frames computed so far (none between blocks).
  std::optional<std::uint32_t> laufender_block;
  std::uint32_t laufender_block_bilder = 0;
};

struct QuellSteckbrief {
  std::string media_id;
  std::string quelle_pfad;
  std::uint32_t quelle_breite = 0;  // the source's frame size as the start was given it
  std::uint32_t quelle_hoehe = 0;
  std::uint32_t breite = 0;  // full-plane frame size (the depth model's input size)
  std::uint32_t hoehe = 0;
  std::uint32_t klein_breite = 0;  // ceil(breite / 4)
  std::uint32_t klein_hoehe = 0;   // ceil(hoehe / 4)
  std::uint32_t fps = FPS;
  std::uint32_t bilder = 0;
  std::uint32_t block_bilder = BLOCK_BILDER;
  std::vector<bool> bloecke_fertig;
  std::vector<blende::Zweifel> zweifel;  // track frames, sorted and merged
  std::string beschleuniger;
  double sekunden_je_block = 0;
  std::string ableitung{ABLEITUNG};
  std::optional<std::string> fehler;
  std::vector<SpurHinweis> hinweise;

  SpurQuelleStand stand(bool laeuft) const;
  // Whether block b exists and is done.
  bool fertig(std::uint64_t block) const { return block < bloecke_fertig.size() && bloecke_fertig[block]; }
};

void to_json(nlohmann::ordered_json& j, const SpurHinweis& h);
void to_json(nlohmann::ordered_json& j, const SpurQuelleStand& s);
void to_json(nlohmann::ordered_json& j, const QuellSteckbrief& p);
nlohmann::ordered_json zweifel_json(const std::vector<blende::Zweifel>& zweifel);

// ceil(bilder / 150).
std::uint32_t block_zahl(std::uint32_t bilder);

// Largest plane side a profile may declare (the depth models take a few hundred pixels a side).
inline constexpr std::uint32_t EBENE_MAX = 2048;

// The profile in a text (object with the keys by name, or an array of the 18 values in order);
// none when anything required is missing or of the wrong type, when `block_bilder` is 0, or when
// its sizes do not hold together: plane sides 1 … EBENE_MAX, quarter sides ceil(side / 4), one
// done flag per block. (The plane files' lengths are checked where they are read.)
std::optional<QuellSteckbrief> steckbrief_aus_text(std::string_view text);
// The profile file; none when it is missing, unreadable or does not parse. Reports nothing.
std::optional<QuellSteckbrief> steckbrief_lesen(const std::filesystem::path& pfad);
// Through "<name>.json.teil" and a rename. "Steckbrief schreiben: …", "Steckbrief ablegen: …".
void steckbrief_schreiben(const std::filesystem::path& pfad, const QuellSteckbrief& profil);

// Same track: equal media id, source path, plane size, frame count, block size and derivation.
bool gleiche_spur(const QuellSteckbrief& a, const QuellSteckbrief& b);

extern std::mutex STECKBRIEF_SPERRE;

// Under the lock: the stored profile when it is the same track as `bisher`, else a copy of it.
QuellSteckbrief steckbrief_aktuell(const std::filesystem::path& pfad, const QuellSteckbrief& bisher);
// Under the lock: the current profile (as above), changed by `aenderung`, written and returned.
// A stored profile of another track is left alone (the change is only returned).
QuellSteckbrief steckbrief_aendern(const std::filesystem::path& pfad, const QuellSteckbrief& bisher,
                                   const std::function<void(QuellSteckbrief&)>& aenderung);

// That the plane file at `pfad` (links followed) is a regular file of `bild_bytes` × `bilder`
// bytes, as its profile declares; "Schärfe-Spur passt nicht zu ihren Dateien — bitte neu rechnen"
// otherwise. Readers check the plane they read before they allocate or read by the profile.
void ebene_pruefen(const std::filesystem::path& pfad, std::uint64_t bild_bytes, std::uint32_t bilder);

// Whether the open file `fd` is still the file at `pfad` (a re-created track has new planes).
bool gleiche_datei(const std::filesystem::path& pfad, int fd);

// What a writer of a track generation that has been replaced meanwhile is told.
inline constexpr std::string_view SPUR_ERNEUERT =
    "Die Schärfe-Spur wurde inzwischen neu angelegt — das Ergebnis gehört zur alten Spur";

// Under the lock: the stored profile changed by `aenderung`, written and returned, but only while
// it is still the generation the writer computed for: the same track as `bisher` and `spur` (the
// writer's open full plane) still the plane at its path. Otherwise nothing is written: SPUR_ERNEUERT.
QuellSteckbrief steckbrief_fortschreiben(const Pfade& pf, const QuellSteckbrief& bisher, int spur,
                                         const std::function<void(QuellSteckbrief&)>& aenderung);

// Re-uses a stored track that still fits (path, derivation, grid, frame count, plane size, flag
// list and both plane lengths), else starts it over: deletes the three files and creates sparse
// planes and a fresh profile. Holds STECKBRIEF_SPERRE throughout. "Spur-Datei anlegen: …", "Spur-Datei dünn anlegen: …" and the
// profile's write errors.
QuellSteckbrief spur_anlegen(const std::filesystem::path& ordner, const std::string& media_id,
                             const std::string& quelle_pfad, std::uint32_t quelle_breite,
                             std::uint32_t quelle_hoehe, std::uint32_t breite, std::uint32_t hoehe,
                             std::uint32_t bilder);

// The doubts of frames von_bild … bis_bild in `alt` replaced by `neu`, normalised.
std::vector<blende::Zweifel> zweifel_ersetzen(const std::vector<blende::Zweifel>& alt, std::uint32_t von_bild,
                                              std::uint32_t bis_bild, const std::vector<blende::Zweifel>& neu);
// Sorted by (von_bild, bis_bild), stable; overlapping or touching ranges of one reason joined.
std::vector<blende::Zweifel> zweifel_zusammenziehen(std::vector<blende::Zweifel> liste);

}  // namespace vesk::spur_quelle
