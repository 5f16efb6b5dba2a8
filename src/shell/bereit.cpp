/*
 * Measures how long this process has been running and words the result for the start-up messages.
 * The parsing takes the stat line, clock and tick rate as arguments, so it can be tried with fixed
 * values; sekunden_seit_prozessstart supplies the live ones. An unknown time travels as nullopt up
 * to the text.
 */
#include "shell/bereit.hpp"

#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vesk::shell {

std::optional<double> sekunden_seit_start(std::string_view stat_zeile, double boot_sekunden, long ticks_pro_sekunde) {
  // The command name in parentheses may itself hold spaces and parentheses: the fields start
  // after the last ")". The start time is field 22; after the name come fields 3, 4, ….
  const auto zu = stat_zeile.rfind(')');
  if (zu == std::string_view::npos || ticks_pro_sekunde <= 0) return std::nullopt;
  std::istringstream felder{std::string(stat_zeile.substr(zu + 1))};
  std::string feld;
  // The first field after the name is number 3, so twenty reads leave field 22 in feld.
  for (int nummer = 3; nummer <= 22; ++nummer) {
    if (!(felder >> feld)) return std::nullopt;
  }
  char* ende = nullptr;
  const unsigned long long ticks = std::strtoull(feld.c_str(), &ende, 10);
  if (ende == feld.c_str() || *ende != '\0') return std::nullopt;
  // With 12345 ticks at 100 per second and 130.0 s since boot, the process is 6.55 s old.
  const double seit = boot_sekunden - double(ticks) / double(ticks_pro_sekunde);
  if (!std::isfinite(seit) || seit < 0) return std::nullopt;
  return seit;
}

std::optional<double> sekunden_seit_prozessstart() {
  std::ifstream ein("/proc/self/stat");
  std::string zeile;
  if (!std::getline(ein, zeile)) return std::nullopt;
  timespec jetzt{};
  // CLOCK_BOOTTIME counts suspended time too, as the kernel's start time does; CLOCK_MONOTONIC
  // would give too small an age after a suspend.
  if (clock_gettime(CLOCK_BOOTTIME, &jetzt) != 0) return std::nullopt;
  return sekunden_seit_start(zeile, double(jetzt.tv_sec) + double(jetzt.tv_nsec) * 1e-9, sysconf(_SC_CLK_TCK));
}

std::string bereit_text(std::optional<double> sekunden) {
  if (!sekunden) return "bereit (Fußzeile mit Version)";
  return "bereit nach " + std::to_string(std::lround(*sekunden * 1000)) + " ms (Fußzeile mit Version)";
}

void startschritt(std::string_view schritt) {
  // Read once, at the first call; setting the variable later has no effect.
  static const bool an = std::getenv("VESK_STARTZEITEN") != nullptr;
  if (!an) return;
  const auto sekunden = sekunden_seit_prozessstart();
  std::fprintf(stderr, "[start] %.*s nach %ld ms\n", int(schritt.size()), schritt.data(),
               sekunden ? std::lround(*sekunden * 1000) : -1L);
}

}  // namespace vesk::shell
