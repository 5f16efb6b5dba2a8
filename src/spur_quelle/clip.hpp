// A clip's focus track cut out of its source's track: one full-size focus map per clip frame at
// 15 fps in `clips/<markId>.spur.y`, slowed pieces blended between neighbouring source frames,
// frames of blocks not computed as 255. The command waits for the source blocks the clip needs,
// starting the background job or steering its priority.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "blende/karte.hpp"
#include "lib/app.hpp"
#include "lib/lesen.hpp"
#include "spur_quelle/steckbrief.hpp"
#include "spur_quelle/stueck.hpp"

namespace vesk::spur_quelle {

// One piece of the clip as the page sends it: source seconds and tempo (1 when left out).
struct SpurStueck {
  double von = 0;
  double bis = 0;
  double tempo = 1.0;
};

struct ClipSpur {
  std::string spur_pfad;
  std::uint32_t breite = 0;
  std::uint32_t hoehe = 0;
  std::uint32_t fps = FPS;
  std::uint32_t bilder = 0;
  std::vector<blende::Zweifel> zweifel;  // clip frames
};
void to_json(nlohmann::ordered_json& j, const ClipSpur& c);

std::vector<SpurAbschnitt> abschnitte_fuer(const std::vector<SpurStueck>& stuecke, std::uint32_t bilder);

// The source doubts mapped onto clip frames: clip frame k of a section lies in a doubt when its
// source position s + d·k lies in [von_bild, bis_bild + 1).
std::vector<blende::Zweifel> zweifel_fuer_abschnitte(const std::vector<blende::Zweifel>& zweifel,
                                                     const std::vector<SpurAbschnitt>& abschnitte);

// The source blocks the sections read (a blended position also needs the following frame),
// ascending and distinct.
std::vector<std::uint32_t> noetige_bloecke(const std::vector<SpurAbschnitt>& abschnitte, std::uint32_t bilder,
                                           std::uint32_t block_bilder);

// The render's limit on a clip: 24 hours, here in clip frames of the track.
inline constexpr std::uint64_t CLIP_BILDER_MAX = 24ull * 3600 * 15;

// Refuses a clip track longer than CLIP_BILDER_MAX frames or larger than the free space beside
// `ziel`: "Clip-Spur anlegen: …".
void platz_pruefen(const std::filesystem::path& ziel, const std::vector<SpurAbschnitt>& abschnitte,
                   std::uint64_t bild_bytes);
// Removes what a killed earlier cut left beside `ziel`: "<stem>.teil-<16 hex digits><ending>".
void teilreste_entfernen(const std::filesystem::path& ziel);

// Writes the clip track to `ziel` from the source track in `ordner` (blocking). The track goes
// through a temporary sibling renamed into place, so a failed cut leaves no partial track; the
// stale profile of a single-clip focus track beside it ("<stem>.json") is removed.
ClipSpur clip_spur_aus_quelle(const std::filesystem::path& ordner, const std::string& media_id,
                              const std::vector<SpurStueck>& stuecke, const std::filesystem::path& ziel);

// How the waiting loop starts the background job and sleeps between looks (replaceable in tests).
struct ClipWarten {
  std::function<void(const QuellSteckbrief& profil, std::uint32_t block)> starten;
  std::function<void()> schlafen;
};

// Waits until every block in `bloecke` is done in the profile at `pfad`: steers a running job of
// the source to the first missing block, or starts one once; fails when the job it started has
// stopped before. Returns the last profile read.
QuellSteckbrief bloecke_abwarten(const std::string& media_id, const std::filesystem::path& pfad,
                                 QuellSteckbrief profil, const std::vector<std::uint32_t>& bloecke,
                                 const ClipWarten& warten);

// The command.
ClipSpur spur_clip_bereitstellen(const App& app, const std::string& media_id, const std::string& mark_id,
                                 const std::vector<SpurStueck>& stuecke);

}  // namespace vesk::spur_quelle

namespace vesk::lesen {

template <>
struct Leser<spur_quelle::SpurStueck> {
  static spur_quelle::SpurStueck lesen(const json& j);
};

}  // namespace vesk::lesen
