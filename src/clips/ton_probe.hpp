// `ton_probe_erzeugen`: renders only the sound of a render job into "clips/<mark_id>.ton-<key>.mp4"
// (key: the sound key of the job), answering at once from that file when it exists. Requests for
// one file wait for each other; outdated previews of the mark are deleted. Progress goes out as
// "ton-probe-fortschritt"; a silent ffmpeg is killed after 20 s.
//
// Runs in the command's task; the ffmpeg run goes to the blocking pool.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "auftrag/auftrag.hpp"
#include "lib/app.hpp"

namespace vesk::clips {

struct TonProbe {
  std::string pfad;
  std::string schluessel;
  double dauer = 0;  // seconds of the clip's timeline
};
void to_json(nlohmann::ordered_json& j, const TonProbe& p);

TonProbe ton_probe_erzeugen(const App& app, auftrag::ClipAuftrag auftrag);

// Deletes "<mark_id>.ton-…" previews (.mp4, .m4a, .m4a.teil) other than `behalten`; partial
// previews of running renders ("….teil-….mp4") stay.
void alte_proben_aufraeumen(const std::filesystem::path& ordner, const std::string& mark_id, const std::string& behalten);
// Deletes files of older preview kinds (".vorschau-….mp4", ".ton-….m4a", the fixed partial name
// ".ton-….mp4.teil"), once per process.
void ueberholtes_einmal_loeschen(const std::filesystem::path& ordner);

}  // namespace vesk::clips
