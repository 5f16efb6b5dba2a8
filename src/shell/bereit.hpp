// The line the shell writes once the page shows its footer with the version: the moment a user
// can work, and the figure the start-up benchmark reads ("[seite] bereit nach 734 ms …"). The
// time counts from the kernel's start time of this process, so loading the libraries before
// main() is part of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk::shell {

// Seconds between a process's start and `boot_sekunden` (seconds since boot), from its
// /proc/<pid>/stat line and the clock ticks per second; nullopt for a line it cannot read.
std::optional<double> sekunden_seit_start(std::string_view stat_zeile, double boot_sekunden, long ticks_pro_sekunde);

// The same for this process, now.
std::optional<double> sekunden_seit_prozessstart();

// "bereit nach 734 ms (Fußzeile mit Version)", or without the time when it is unknown.
std::string bereit_text(std::optional<double> sekunden);

// With VESK_STARTZEITEN set, one line per start-up step on standard error
// ("[start] ansicht nach 412 ms"), to see where the time before the ready line goes.
void startschritt(std::string_view schritt);

}  // namespace vesk::shell
