/*
 * Builds the ffmpeg command line for a frame read, starts the process and offers the read loop for
 * its pipe. A failed start is turned into the program's own error type.
 */
#include "blende/bilder.hpp"

#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "lib/fehler.hpp"
#include "lib/vorrang.hpp"
#include "lib/zahlen.hpp"
#include "sidecar/sidecar.hpp"

namespace vesk::blende {

std::vector<std::string> bilder_args(const BilderAuftrag& a) {
  std::string filter = fmt::format("scale={}:{}:flags=bilinear", a.breite, a.hoehe);
  // Thinning goes before scaling, so dropped frames are not scaled; start_time=0 pads or trims the
  // stream so its first output frame stands for time 0.
  if (a.fps) filter = fmt::format("fps={}:start_time=0,", *a.fps) + filter;
  std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-nostdin", "-ss", fest(a.start_s, 4)};
  // Placed before -i, the duration limits what is read from the input, just as -ss there seeks in
  // the input.
  if (a.dauer_s) {
    args.push_back("-t");
    args.push_back(fest(*a.dauer_s, 4));
  }
  // A path is always read as a local file, never as another ffmpeg protocol.
  args.insert(args.end(), {"-i", kindprozess::datei_adresse(a.pfad), "-vf", filter});
  if (!a.dauer_s) args.insert(args.end(), {"-frames:v", "1"});
  args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
  return args;
}

kindprozess::Kind bilder_lesen(const BilderAuftrag& auftrag) {
  const auto ffmpeg = sidecar::sidecar_pfad("ffmpeg");
  try {
    return kindprozess::starten(ffmpeg, vorrang::argumente_fuer(ffmpeg, bilder_args(auftrag)));
  } catch (const kindprozess::StartFehler& e) {
    throw Fehler(std::string("ffmpeg starten: ") + e.what());
  }
}

std::size_t voll_lesen(int fd, std::uint8_t* ziel, std::size_t bytes) {
  std::size_t gelesen = 0;
  while (gelesen < bytes) {
    ssize_t n = ::read(fd, ziel + gelesen, bytes - gelesen);
    if (n < 0 && errno == EINTR) continue;
    // End of stream and a real read error both end the loop, so the caller sees only a short
    // count.
    if (n <= 0) break;
    gelesen += static_cast<std::size_t>(n);
  }
  return gelesen;
}

}  // namespace vesk::blende
