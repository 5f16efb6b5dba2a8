// The depth-of-field chain: blurs a picture by its focus track in linear light on a reduced
// working size, keeps persons sharp when a person mask is given and blurs a background plate
// instead of the picture when one is given. Labels are given without brackets. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "auftrag/auftrag.hpp"
#include "clips/zoom_kette.hpp"

namespace vesk::clips {

// With `strecke` the picture is that stretch of a run whose whole track `spur_label` carries: the
// track is smoothed over the run's frames beside the stretch and then cut to it.
std::string blende_kette_von(double quelle_fps, const auftrag::BlendeAuftrag& blende, std::uint32_t arbeitsmass,
                             std::uint32_t arbeitsbreite, const std::string& spur_label,
                             const std::optional<std::string>& masken_label,
                             const std::optional<std::string>& saal_label, const std::string& ein_label,
                             const std::string& aus_label, const std::optional<BildStrecke>& strecke = std::nullopt);

}  // namespace vesk::clips
