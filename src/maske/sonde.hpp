// The person-model probe ("vesk --probe-personen"): loads the small and the large person network
// under the three compute-unit settings and times three masks of a fixed test frame each, writing
// a report to standard output. Runs on the main thread before (instead of) the application: no
// GTK, no display. Nothing stops it: missing models, load and mask errors are reported.
#pragma once


#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vesk::maske {

void sonde_personen();

// The pieces of the report's first line (empty when the file cannot be read).
std::string prozessor_name(const std::filesystem::path& cpuinfo = "/proc/cpuinfo");
std::string speicher_bytes(const std::filesystem::path& meminfo = "/proc/meminfo");
std::string system_name(const std::filesystem::path& os_release = "/etc/os-release");

// The test frame: 294 × 518 RGB24, a horizontal red ramp, a vertical green ramp, blue 128.
std::vector<std::uint8_t> sonden_bild();

}  // namespace vesk::maske
