// The framing job: one block through the person network, the job over the blocks of a request,
// and the command.
#include <chrono>

#include <fmt/format.h>

#include "blende/bildstrom.hpp"
#include "blende/modelldateien.hpp"
#include "lib/kindprozess.hpp"
#include "lib/fehler.hpp"
#include "lib/laufzeit.hpp"
#include "lib/protokoll.hpp"
#include "quellen/ablage.hpp"
#include "rahmen/rahmen.hpp"
#include "spur_quelle/dauer.hpp"

namespace vesk::rahmen {

namespace fs = std::filesystem;

namespace {

// Runs the frame loop with the network held. A failed frame read or a clean failure of the
// network leaves the network usable; only an unexpected failure in a run poisons it.
void masken_rechnen(blende::PersonenSperre& personen, blende::Bildstrom& strom, std::vector<std::uint8_t>& bild,
                    std::uint32_t w, std::uint32_t h, std::uint32_t breite, std::uint32_t hoehe, std::uint32_t n,
                    std::vector<std::optional<Kasten>>& kaesten, const BildMeldung& melden) {
  const auto netz = blende::mit_vorrang(personen);
  while (kaesten.size() < n) {
    // The stream may end before n frames; the short list is how the caller learns of it.
    if (!strom.naechstes(bild)) break;
    const auto maske = netz.rechnen(
        [&](maske::Personen& p) { return blende::personen_maske(p, bild, w, h, breite, hoehe); });
    kaesten.push_back(rahmen_aus_maske(maske, w, h));
    // Reports once per FPS frames, which is one second of source, and not at all without a
    // callback.
    if (kaesten.size() % FPS == 0 && melden) melden(static_cast<std::uint32_t>(kaesten.size()), n);
  }
}

}  // namespace

std::vector<std::optional<Kasten>> block_rechnen(const std::string& quelle_pfad, std::uint32_t breite,
                                                 std::uint32_t hoehe, std::uint32_t bilder, std::uint32_t block,
                                                 blende::PersonenSperre& personen, const BildMeldung& melden) {
  const auto [w, h] = blende::modell_masse(breite, hoehe);
  const std::uint64_t erstes = std::uint64_t(block) * BLOCK_BILDER;
  if (erstes >= bilder) return {};
  // The last block holds only the remaining frames, so n can be below BLOCK_BILDER.
  const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(bilder - erstes, BLOCK_BILDER));
  // Block 3 starts at 30.0 s. The ten seconds here and BLOCK_BILDER frames at FPS must describe
  // the same span; changing one alone would shift the boxes against their frames.
  blende::Bildstrom strom({quelle_pfad, 10.0 * block, 10.0, w, h, FPS});
  std::vector<std::uint8_t> bild(std::size_t(w) * h * 3);
  std::vector<std::optional<Kasten>> kaesten;
  kaesten.reserve(n);
  masken_rechnen(personen, strom, bild, w, h, breite, hoehe, n, kaesten, melden);
  // With all n frames read, the exit code no longer matters. A stream that ended early is accepted
  // only with code 0, and block_eintragen then stores the missing frames as having no box; any
  // other code throws with the process's text.
  const bool alle = kaesten.size() == n;
  const auto code = strom.beenden(alle);
  if (alle || code == 0) return kaesten;
  throw Fehler(fmt::format("ffmpeg (Rahmen, Block {}): {}", block, strom.fehler_text()));
}

RahmenDatei job(const App& app, const std::string& media_id, const std::string& quelle_pfad, const fs::path& ordner,
                const fs::path& modell, std::uint32_t breite, std::uint32_t hoehe,
                const std::vector<spur_quelle::Stueck>& bereiche) {
  // Taken before the state is read, so a job that waited here sees the blocks its predecessor
  // stored and does not compute them again.
  std::lock_guard<std::mutex> rechnen(RECHNEN);
  const std::uint32_t bilder = bilder_fuer(spur_quelle::quelle_dauer(quelle_pfad));
  RahmenDatei stand;
  {
    // Released right after the read: computing takes long, and other writers must be able to store
    // blocks meanwhile.
    std::lock_guard<std::mutex> sperre(SPERRE);
    stand = aktuell(ordner, media_id, quelle_pfad, bilder);
  }
  std::vector<std::uint32_t> offen;
  for (auto b : bloecke_fuer(bereiche, bilder))
    if (!stand.bloecke_fertig[b]) offen.push_back(b);
  // Returning here means a fully stored request neither opens the network nor sends an event.
  if (offen.empty()) return stand;
  auto& personen = blende::personen_oeffnen(modell);
  const auto k = static_cast<std::uint32_t>(offen.size());
  app.senden("rahmen-fortschritt", Fortschritt{media_id, 0, k, 0, 0});
  for (std::uint32_t j = 0; j < k; ++j) {
    const std::uint32_t b = offen[j];
    // The depth track may have entered this block meanwhile.
    const auto jetzt = lesen(datei_pfad(ordner, media_id));
    // gilt_fuer has to be tested before the index, as it guarantees the list is long enough. A
    // skipped block sends no event of its own, so the finished count jumps: with the second of
    // three blocks skipped, it goes from 1 to 2 when the third reports.
    if (jetzt && gilt_fuer(*jetzt, quelle_pfad, bilder) && jetzt->bloecke_fertig[b]) continue;
    const auto beginn = std::chrono::steady_clock::now();
    const auto kaesten = block_rechnen(quelle_pfad, breite, hoehe, bilder, b, personen,
                                       [&](std::uint32_t bild, std::uint32_t von) {
                                         // Within a block the finished count stays at j while the
                                         // frame numbers advance; it moves to j + 1 only once the
                                         // block is stored.
                                         app.senden("rahmen-fortschritt", Fortschritt{media_id, j, k, bild, von});
                                       });
    const std::chrono::duration<double> dauer = std::chrono::steady_clock::now() - beginn;
    melden("[rahmen]", fmt::format("Block {}: {} Bilder in {:.1f} s", b, kaesten.size(), dauer.count()));
    // Storing after each block keeps finished work when a later block throws, and the next job
    // then leaves those blocks out.
    block_eintragen(ordner, media_id, quelle_pfad, bilder, b, kaesten);
    app.senden("rahmen-fortschritt", Fortschritt{media_id, j + 1, k, 0, 0});
  }
  std::lock_guard<std::mutex> sperre(SPERRE);
  // Read from the file again because `stand` dates from before the loop and lacks the new blocks,
  // including those others have stored.
  return aktuell(ordner, media_id, quelle_pfad, bilder);
}

RahmenDatei rahmen_bereitstellen(const App& app, const std::string& media_id, const std::string& quelle_pfad,
                                 std::uint32_t breite, std::uint32_t hoehe,
                                 const std::vector<spur_quelle::Stueck>& bereiche) {
  // The id is checked before it becomes part of a file name. The checks and the model lookup come
  // before the job, so a failure there happens without RECHNEN being held.
  quellen::nur_uuid(media_id);
  kindprozess::nur_regulaere_datei(quelle_pfad, "Quelle lesen");
  const fs::path ordner = quellen::ablage_ordner(app, "quellen");
  const fs::path modell = blende::personen_sicherstellen(app);
  return laufzeit::blockierend(
      [&] { return job(app, media_id, quelle_pfad, ordner, modell, breite, hoehe, bereiche); });
}

}  // namespace vesk::rahmen
