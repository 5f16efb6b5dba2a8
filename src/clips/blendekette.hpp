// The depth-of-field chain: blurs a picture by its focus track in linear light on a reduced
// working size, keeps persons sharp when a person mask is given and blurs a background plate
// instead of the picture when one is given. Labels are given without brackets. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "auftrag/auftrag.hpp"

namespace vesk::clips {

std::string blende_kette_von(double quelle_fps, const auftrag::BlendeAuftrag& blende, std::uint32_t arbeitsmass,
                             std::uint32_t arbeitsbreite, const std::string& spur_label,
                             const std::optional<std::string>& masken_label,
                             const std::optional<std::string>& saal_label, const std::string& ein_label,
                             const std::string& aus_label);

}  // namespace vesk::clips
