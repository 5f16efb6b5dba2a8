/*
 * Builds the ffmpeg argument lists for the intermediate files and starts the child processes from
 * them. The two writers share one input half, raw frames on standard input encoded as FFV1, and
 * append their own output options and the target path. The reader goes the other way and turns a
 * frame range into a seek time and a frame count. Argument order carries meaning throughout,
 * because ffmpeg applies options to the next file named after them.
 */
#include "maske/speicher.hpp"

#include <fmt/format.h>

#include "lib/kindlauf.hpp"
#include "lib/zahlen.hpp"

namespace vesk::maske {

namespace fs = std::filesystem;

namespace {

std::string mass(std::uint32_t breite, std::uint32_t hoehe) { return fmt::format("{}x{}", breite, hoehe); }

std::vector<std::string> eingang(const char* pix_fmt, std::uint32_t breite, std::uint32_t hoehe, double fps) {
  // Raw video has no header, so size and pixel format here must match the bytes the caller writes.
  // Everything after "-i -" is an output option; callers append further output options and put the
  // path last.
  return {"-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", pix_fmt, "-s", mass(breite, hoehe),
          "-r", fest(fps, 4), "-i", "-", "-c:v", "ffv1", "-level", "3"};
}

kindprozess::Lauf schreiber(const fs::path& ffmpeg, const std::vector<std::string>& args, const char* zweck) {
  return kindprozess::Lauf(ffmpeg, args, kindprozess::Richtung::schreiben, zweck);
}

}  // namespace

std::vector<std::string> roh_schreiber_args(std::uint32_t breite, std::uint32_t hoehe, const fs::path& pfad,
                                            double fps) {
  auto a = eingang("rgb24", breite, hoehe, fps);
  a.insert(a.end(), {"-slices", "4", "-threads", "4", "-pix_fmt", "bgr0", pfad.string()});
  return a;
}

std::vector<std::string> masken_schreiber_args(std::uint32_t breite, std::uint32_t hoehe, const fs::path& pfad,
                                               double fps) {
  auto a = eingang("gray", breite, hoehe, fps);
  a.push_back(pfad.string());
  return a;
}

std::vector<std::string> roh_leser_args(const fs::path& pfad, std::uint64_t erstes, std::uint64_t anzahl,
                                        std::optional<Groesse> groesse, double fps) {
  std::vector<std::string> a{"-loglevel", "error", "-nostdin"};
  // Placed before "-i", so ffmpeg seeks in the input instead of decoding and dropping frames.
  // Frame 45 at 30 fps gives 45 / 30 = 1.5 seconds; `fps` must not be 0.
  if (erstes > 0) a.insert(a.end(), {"-ss", fest(double(erstes) / fps, 4)});
  a.insert(a.end(), {"-i", pfad.string()});
  // Without `groesse` the frames come out at their stored size, which the caller must then know to
  // split the byte stream.
  if (groesse) a.insert(a.end(), {"-vf", fmt::format("scale={}:{}:flags=area", groesse->first, groesse->second)});
  a.insert(a.end(), {"-frames:v", std::to_string(anzahl), "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
  return a;
}

kindprozess::Lauf roh_schreiber(const fs::path& ffmpeg, std::uint32_t breite, std::uint32_t hoehe, const fs::path& pfad,
                                double fps) {
  return schreiber(ffmpeg, roh_schreiber_args(breite, hoehe, pfad, fps), "Bilderspeicher");
}

kindprozess::Lauf masken_schreiber(const fs::path& ffmpeg, std::uint32_t breite, std::uint32_t hoehe,
                                   const fs::path& pfad, double fps) {
  return schreiber(ffmpeg, masken_schreiber_args(breite, hoehe, pfad, fps), "Masken schreiben");
}

kindprozess::Lauf roh_leser(const fs::path& ffmpeg, const fs::path& pfad, std::uint64_t erstes, std::uint64_t anzahl,
                            std::optional<Groesse> groesse, double fps) {
  return kindprozess::Lauf(ffmpeg, roh_leser_args(pfad, erstes, anzahl, groesse, fps), kindprozess::Richtung::lesen,
                           "Bilderspeicher lesen");
}

fs::path mit_endung(const fs::path& pfad, const std::string& endung) {
  fs::path p = pfad;
  // Replaces from the last dot of the file name on, and adds the dot itself when `endung` has
  // none.
  p.replace_extension(endung);
  return p;
}

}  // namespace vesk::maske
