// Whether the packaged ffmpeg offers the "rubberband" time-stretch filter. Asked once per process
// (the answer is a property of the executable); later calls read the stored answer. Any thread;
// the probe itself runs on the blocking pool.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vesk::sidecar {

struct TaktVerfahren {
  bool rubberband = false;
};

void to_json(nlohmann::ordered_json& j, const TaktVerfahren& v);

// True when a line of ffmpeg's "-filters" listing names "rubberband" in its second column.
bool rubberband_in_filterliste(std::string_view liste);

// A slot that is filled by the first probe that completes and never changes afterwards.
struct VerfahrenSpeicher {
  std::mutex sperre;
  std::optional<TaktVerfahren> wert;
};

// The probe with its process-wide slot and the packaged ffmpeg. Throws `Fehler`.
TaktVerfahren takt_verfahren();
// The same against any slot and program lookup (the lookup only runs when the slot is empty).
TaktVerfahren takt_verfahren_mit(VerfahrenSpeicher& speicher,
                                 const std::function<std::filesystem::path()>& programm);

}  // namespace vesk::sidecar
