// Runs the part ffmpegs of a `RohPlan` one after another and feeds their frames to the encoder's
// standard input (see rohbild.hpp), moving them inside the kernel (splice) through pipes of 1 MiB.
// Blocking; call it on a thread of its own beside the encoder's event loop.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "clips/rohbild.hpp"
#include "lib/fehler.hpp"

namespace vesk::clips {

// Thrown when the encoder no longer takes frames (it ended or was ended): its own outcome tells
// what happened.
struct AbnehmerWeg : Fehler {
  using Fehler::Fehler;
};

// Throws "Teile zusammenfügen: {nötig} nötig, aber nur {frei} frei" (in MB below a GB, else in tenths
// of a GB; the need rounded up, the space down) when the hand-over files (`RohPlan::zwischen_bytes`) do not fit into
// the free bytes of their folder. Checked before the first run starts.
void platz_pruefen(std::uint64_t noetig, std::uint64_t frei);
// The bytes an unprivileged writer may still put into `ordner`; throws "Teile zusammenfügen: …"
// with the system's text.
std::uint64_t frei_in(const std::filesystem::path& ordner);

// A part ffmpeg that gives no frame for this long is ended.
inline constexpr std::chrono::seconds ROHBILD_FRIST{120};

// Writes the frames of every run to `kodierer` (a pipe into the encoder), the frames of the next
// fade's outgoing picture to `zwischen`. Each run's graph goes to ffmpeg in a file beside `clip`
// (see graphdatei.hpp), removed when the run ends. Throws "Teile zusammenfügen: …" naming the
// run, or `AbnehmerWeg`; a part ffmpeg is ended and reaped before this returns, also on error.
void rohbild_zufuehren(const RohPlan& plan, const std::array<std::string, 2>& zwischen, int kodierer,
                       const std::filesystem::path& ffmpeg, const std::filesystem::path& clip,
                       std::chrono::milliseconds frist = ROHBILD_FRIST);

}  // namespace vesk::clips
