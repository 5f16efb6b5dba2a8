// The background job that fills a source's track block by block, its control and the hand-over
// between background blocks and range recomputes.
//
// Process-wide state: `LAUF` (the control of the most recently started job; replaced by each start
// that creates a job, never cleared), the compute place (held by a job for its whole run: one
// computing job at a time; a job stopped while it waits for the place gives up at once),
// `ABSTIMMUNG` (no background block starts while a recompute is registered; a recompute waits for
// a running block). A new priority, a stop and a waiting recompute take effect at the next block
// boundary.
//
// Threads: a job runs on a thread of its own, never on the blocking pool, and every wait here is a
// condition variable on the waiting command's or job's own thread.
//
// Seams for tests: the job gets its models and the computation of one block through
// `WerkOeffnen`, and measures blocks with the `Rechenwerk`'s clock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/app.hpp"
#include "spur_quelle/block.hpp"
#include "spur_quelle/steckbrief.hpp"

namespace vesk::spur_quelle {

struct Steuerung {
  std::string media_id;
  std::mutex vorrang_sperre;
  std::optional<std::uint32_t> vorrang;  // block from which the next search starts
  std::atomic<bool> gestoppt{false};
  std::atomic<bool> rechnet{true};

  static std::shared_ptr<Steuerung> neu(std::string media_id, std::uint32_t vorrang);
  // Sets `gestoppt` and wakes the job wherever it waits.
  void stoppen();
  std::optional<std::uint32_t> vorrang_nehmen();
  void vorrang_setzen(std::uint32_t block);
  // Belongs to that source, still running and not told to stop.
  bool laeuft_fuer(const std::string& id) const;

  // The running block and its frames computed so far, for the status between the block's events.
  void im_block_setzen(std::optional<std::uint32_t> block, std::uint32_t bilder);
  void im_block_eintragen(SpurQuelleStand& stand) const;

 private:
  mutable std::mutex im_block_sperre;
  std::optional<std::uint32_t> im_block;
  std::uint32_t im_block_bilder = 0;
};

extern std::mutex LAUF_SPERRE;
// One range recompute or clip-track cut at a time.
extern std::mutex NACHRECHNEN_SPERRE;

// Wakes whoever waits for a track's progress: after each recorded block and at a job's end.
void fortschritt_signalisieren();
// Waits on the calling thread until the next signal, at most `hoechstens`.
void fortschritt_abwarten(std::chrono::milliseconds hoechstens);

// A shared copy of the registered control, or none before the first start.
std::shared_ptr<Steuerung> laufende();
// Whether the registered job computes that source.
bool laeuft_fuer(const std::string& media_id);

struct Abstimmung {
  std::uint32_t wartende = 0;  // registered range recomputes
  bool block_laeuft = false;
};
extern std::mutex ABSTIMMUNG;
extern std::condition_variable ABSTIMMUNG_SIGNAL;
extern Abstimmung ABSTIMMUNG_STAND;

// Held by a background block from before its computation until it is recorded and reported.
class BlockWache {
 public:
  // Waits while recomputes are registered (checking the stop every 200 ms at least); none when the
  // job was told to stop.
  static std::optional<BlockWache> anmelden(const Steuerung& steuerung);
  BlockWache(BlockWache&& andere) noexcept : aktiv_(andere.aktiv_) { andere.aktiv_ = false; }
  BlockWache& operator=(BlockWache&&) = delete;
  ~BlockWache();

 private:
  BlockWache() = default;
  bool aktiv_ = true;
};

// A registered range recompute: counted in `wartende` while it exists; registering waits while a
// background block runs, reporting "wartet auf den laufenden Block" once.
class NachrechnenWache {
 public:
  static NachrechnenWache anmelden(const std::function<void(std::uint32_t, const std::string&)>& melden);
  NachrechnenWache(NachrechnenWache&& andere) noexcept : aktiv_(andere.aktiv_) { andere.aktiv_ = false; }
  NachrechnenWache& operator=(NachrechnenWache&&) = delete;
  ~NachrechnenWache();

 private:
  NachrechnenWache() = default;
  bool aktiv_ = true;
};

// floor(max(t, 0) / 10), NaN as 0, saturating at the largest u32.
std::uint32_t vorrang_block(double ab_sekunde);
// The first open block from min(ab, n − 1) to the end, then from 0; none when all are done.
std::optional<std::uint32_t> naechster_block(const std::vector<bool>& bloecke_fertig, std::uint32_t ab);

// The computation of one block into the two open planes (file descriptors), telling of each
// computed frame.
using BlockRechnen = std::function<BlockErgebnis(const QuellSteckbrief& profil, std::uint32_t block, int spur,
                                                 int klein, const BildGemeldet& gerechnet)>;

// What a job computes with: the planes' frame size the models give, one block's computation and
// the clock that times it (seconds).
struct Rechenwerk {
  std::uint32_t breite = 0;
  std::uint32_t hoehe = 0;
  BlockRechnen block;
  std::function<double()> uhr;
};
// Opens the models on the job's thread (after it holds RECHEN_SPERRE); throws their errors.
using WerkOeffnen = std::function<Rechenwerk()>;

// The block loop: blocks in the order of `naechster_block` from the priority, each recorded in the
// profile (flag, doubts, accelerator, mean seconds), its boxes entered in the framing file, and
// reported. While a block computes, its frames computed so far are reported at most once per
// `BILD_MELDUNG_SEKUNDEN` of the work's clock. Returns the profile as it then stands. "Spur öffnen: …", "Kleine Spur öffnen: …", the
// block's and the profile's errors.
inline constexpr double BILD_MELDUNG_SEKUNDEN = 1.0;
QuellSteckbrief rechnung_laufen(const std::filesystem::path& ordner, QuellSteckbrief profil, const Rechenwerk& werk,
                                Steuerung& steuerung, const App& app);

// The profile's status with the current `laeuft`; "Schärfe-Spur der Quelle ist noch nicht angelegt".
SpurQuelleStand stand_lesen(const std::filesystem::path& ordner, const std::string& media_id);

// What a start knows of the source.
struct StartAuftrag {
  std::filesystem::path ordner;
  std::string media_id;
  std::string quelle_pfad;
  std::uint32_t quelle_breite = 0;
  std::uint32_t quelle_hoehe = 0;
  std::uint32_t breite = 0;  // plane size expected from the depth model file
  std::uint32_t hoehe = 0;
  std::uint32_t bilder = 0;
};

// The preparation and the job after the models are ensured: re-uses or creates the track (not
// while a job of this source may still write its last block; the job checks again under its
// lock), clears a stored error, registers a new control (stopping the previous one) and starts the
// job on the blocking pool without waiting. Answers the status with `laeuft` true.
SpurQuelleStand job_starten(const App& app, const StartAuftrag& auftrag, std::uint32_t vorrang, WerkOeffnen werk);

// A source path the job may read: a regular file (links followed); "Quelle liegt nicht lokal".
void quelle_lokal_pruefen(const std::string& quelle_pfad);

// The whole start (commands `spur_quelle_starten` and the clip track): a running job of the source
// only gets the priority; otherwise ensures the models, counts the frames and starts a job.
SpurQuelleStand starten_intern(const App& app, const std::string& media_id, const std::string& quelle_pfad,
                               std::uint32_t breite, std::uint32_t hoehe, double ab_sekunde);

// Commands.
SpurQuelleStand spur_quelle_starten(const App& app, const std::string& media_id, const std::string& quelle_pfad,
                                    std::uint32_t breite, std::uint32_t hoehe, double ab_sekunde);
SpurQuelleStand spur_quelle_stand(const App& app, const std::string& media_id);
void spur_quelle_stoppen(const std::string& media_id);
void spur_quelle_vorrang(const std::string& media_id, double ab_sekunde);

// ceil(dauer × 15), saturating; "Quelle hat keine Dauer" for 0.
std::uint32_t spur_bilder(double dauer_s);

}  // namespace vesk::spur_quelle
