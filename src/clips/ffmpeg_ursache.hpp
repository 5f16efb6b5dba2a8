// Why an ffmpeg run failed, in German, picked from its error output by what the lines mean: the
// last lines of a failed run are mostly its closing report ("Qavg: …", "kb/s: …", "Conversion
// failed!") and notices that harm nothing ("Auto-inserting … bitstream filter"); the cause is the
// first line that names one. Pure; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vesk::clips {

// The cause a full disk gets; the render adds the free space it finds.
inline constexpr std::string_view DATENTRAEGER_VOLL = "Datenträger voll";

// The cause in `fehlerausgabe` (ffmpeg's standard error): a German text for the causes a person can
// act on (full disk, unreadable or vanished input, memory, permission), else the first line that
// reports an error, without ffmpeg's "[name @ 0x…] " prefix; else the last three lines that are more
// than a report; "ohne Fehlermeldung beendet" when there are none.
std::string ffmpeg_ursache(std::string_view fehlerausgabe);

// "von außen beendet (Signal 9, SIGKILL)" for a child ended by `signal`: what it wrote before is no
// cause.
std::string signal_ursache(int signal);

// Bytes in a unit that shows them: "850 MB", "1,4 GB"; `aufrunden` rounds the last digit up (a
// need), else down (free space), so a need never reads as if it fitted.
std::string bytes_text(std::uint64_t bytes, bool aufrunden);

// "Clip schreiben: Datenträger voll — in „<ordner>“ sind noch <frei> frei".
std::string voll_text(const std::filesystem::path& ordner, std::uint64_t frei);

}  // namespace vesk::clips
