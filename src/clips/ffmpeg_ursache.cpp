/*
 * Picks one readable cause out of an ffmpeg error text and words the related messages about
 * signals, sizes and a full disk. `ffmpeg_ursache` first searches the whole text for the known
 * messages of a table; failing that, it splits the text into lines, strips their origin prefix,
 * drops report lines and takes the first line that sounds like an error. The last lines that
 * remain are the fallback. The functions share no state beyond constant tables, so they can be
 * called in any order.
 */
#include "clips/ffmpeg_ursache.hpp"

#include <signal.h>
#include <string.h>

#include <array>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "lib/text.hpp"

namespace vesk::clips {

namespace {

struct Bedeutung {
  std::string_view zeichen;  // what ffmpeg (or the system) writes
  std::string_view ursache;  // what it means for the person
};

// In order of precedence: a full disk explains the broken reads and writes that follow it.
constexpr std::array<Bedeutung, 11> BEDEUTUNGEN{{
    {"No space left on device", DATENTRAEGER_VOLL},
    {"Disk quota exceeded", DATENTRAEGER_VOLL},
    {"Cannot allocate memory", "zu wenig Arbeitsspeicher"},
    {"Failed to avformat_open_input", "eine Eingabedatei lässt sich nicht öffnen (gelöscht oder verschoben?)"},
    {"No such file or directory", "eine Eingabedatei lässt sich nicht öffnen (gelöscht oder verschoben?)"},
    {"Permission denied", "keine Berechtigung für eine Datei"},
    {"partial file", "die Quelle ist unvollständig (die Datei bricht ab)"},
    {"Invalid data found when processing input", "die Quelle enthält Daten, die sich nicht lesen lassen"},
    {"Error splitting the input into NAL units", "die Quelle enthält Daten, die sich nicht lesen lassen"},
    {"error while decoding", "die Quelle enthält Daten, die sich nicht lesen lassen"},
    {"moov atom not found", "die Quelle ist unvollständig (ihr Inhaltsverzeichnis fehlt)"},
}};

// Lines that belong to the run's report or are harmless notices, never a cause.
bool nur_bericht(std::string_view zeile) {
  for (std::string_view teil : {"Auto-inserting", "Qavg:", "kb/s:", "frames left in the queue", "Conversion failed!",
                                "Last message repeated", "Exiting normally", "frame=", "size=", "video:", "audio:"}) {
    if (zeile.find(teil) != std::string_view::npos) return true;
  }
  return false;
}

// The fragments leave out first letters so that one entry matches both spellings: "rror" finds
// "Error" and "error" without changing the case of the line.
bool meldet_fehler(std::string_view zeile) {
  for (std::string_view teil : {"rror", "ailed", "nvalid", "annot", "ould not", "not found", "nable to", "No such"}) {
    if (zeile.find(teil) != std::string_view::npos) return true;
  }
  return false;
}

// "[libx264 @ 0x55d0c8] kb/s:…" → "kb/s:…"
std::string ohne_herkunft(std::string_view zeile) {
  // The bracket counts as an origin only with " @ " inside it, so other bracketed text stays part
  // of the message. One prefix is removed, not a chain of them.
  if (!zeile.empty() && zeile.front() == '[') {
    const auto zu = zeile.find("] ");
    if (zu != std::string_view::npos && zeile.substr(0, zu).find(" @ ") != std::string_view::npos) zeile.remove_prefix(zu + 2);
  }
  return text::trimmen(zeile);
}

std::string komma(double wert, int stellen) {
  std::string t = fmt::format("{:.{}f}", wert, stellen);
  for (auto& c : t)
    if (c == '.') c = ',';
  return t;
}

}  // namespace

std::string ffmpeg_ursache(std::string_view fehlerausgabe) {
  const std::string text = text::gueltig(fehlerausgabe);
  // Table order decides here, not the order of the lines: a full disk wins even when "Invalid data
  // found" was written earlier.
  for (const auto& b : BEDEUTUNGEN) {
    if (text.find(b.zeichen) != std::string::npos) return std::string(b.ursache);
  }
  std::vector<std::string> zeilen;
  std::size_t anfang = 0;
  while (anfang < text.size()) {
    // A carriage return ends a line too, because ffmpeg rewrites its status line with it. The
    // empty piece inside "\r\n" is dropped below.
    auto ende = text.find_first_of("\r\n", anfang);
    if (ende == std::string::npos) ende = text.size();
    const std::string zeile = ohne_herkunft(std::string_view(text).substr(anfang, ende - anfang));
    anfang = ende + 1;
    if (!zeile.empty() && !nur_bericht(zeile)) zeilen.push_back(zeile);
  }
  for (const auto& z : zeilen) {
    if (meldet_fehler(z)) return z;
  }
  if (zeilen.empty()) return "ohne Fehlermeldung beendet";
  std::string letzte;
  // Five remaining lines start at index 2, so the last three are joined with "; "; with three or
  // fewer the start is 0.
  for (std::size_t i = zeilen.size() > 3 ? zeilen.size() - 3 : 0; i < zeilen.size(); ++i)
    letzte += (letzte.empty() ? "" : "; ") + zeilen[i];
  return letzte;
}

std::string signal_ursache(int signal) {
  // glibc returns null for a number without a name; the text then holds the number alone.
  const char* name = ::sigabbrev_np(signal);
  return fmt::format("von außen beendet (Signal {}{})", signal, name ? fmt::format(", SIG{}", name) : std::string());
}

std::string bytes_text(std::uint64_t bytes, bool aufrunden) {
  // The 1e-9 absorbs floating-point noise at whole values. 1,410,000,000 bytes give 14.1 tenths of
  // a GB: "1,5 GB" rounded up, "1,4 GB" rounded down.
  const auto runden = [&](double x) { return aufrunden ? std::ceil(x - 1e-9) : std::floor(x + 1e-9); };
  const double b = static_cast<double>(bytes);
  if (b < 1e9) return fmt::format("{} MB", static_cast<std::uint64_t>(runden(b / 1e6)));
  return komma(runden(b / 1e8) / 10, 1) + " GB";
}

std::string voll_text(const std::filesystem::path& ordner, std::uint64_t frei) {
  return "Clip schreiben: " + std::string(DATENTRAEGER_VOLL) + " — in „" + text::pfad_text(ordner) + "“ sind noch " +
         bytes_text(frei, false) + " frei";
}

}  // namespace vesk::clips
