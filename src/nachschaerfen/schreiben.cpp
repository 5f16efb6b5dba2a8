/*
 * Builds ffmpeg's argument list for one part file: the raw pictures as input 0, the optional sound
 * source as input 1, then filter, colour tags, codecs and target. The order counts, because ffmpeg
 * applies options to the input or output that follows them and `-map` numbers the inputs as they
 * appear.
 */
#include "nachschaerfen/schreiben.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "lib/kindprozess.hpp"
#include "lib/text.hpp"
#include "lib/zahlen.hpp"

namespace vesk::nachschaerfen {

std::vector<std::string> schreib_args(const auftrag::FolgeTeil& teil, const std::string& quelle_pfad, std::uint32_t breite,
                                      std::uint32_t hoehe, const zwischenbilder::Farbe& farbe, bool mit_ton,
                                      const std::string& ziel, double fps) {
  const double rate = fps > 0 ? fps : 30.0;
  const double halb = fps > 0 ? 0.5 / fps : 0.0;
  // Rounded to the four decimals that are printed, and the sound's length is taken from this
  // rounded value: 10 to 12 s at 25 fps gives 9.98 and 2.02 s.
  const double ss = std::round(std::max(teil.von - halb, 0.0) * 10000.0) / 10000.0;
  std::vector<std::string> a{"-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24",
                             "-s", fmt::format("{}x{}", breite, hoehe), "-r", fest(rate, 4), "-i", "-"};
  if (mit_ton) {
    // The source is read as a local file whatever its name looks like.
    a.insert(a.end(), {"-ss", fest(ss, 4), "-t", fest(std::max(teil.bis - ss, 0.0), 4), "-i",
                       kindprozess::datei_adresse(quelle_pfad), "-map", "0:v", "-map", "1:a:0"});
  }
  a.insert(a.end(), {"-vf", fmt::format("scale=out_color_matrix={}:out_range={}:flags=accurate_rnd+full_chroma_int,"
                                        "format=yuv420p",
                                        farbe.matrix, farbe.bereich)});
  for (const auto& [option, wert] : farbe.kennzeichen) a.insert(a.end(), {option, wert});
  a.insert(a.end(), {"-c:v", "ffv1", "-level", "3", "-slices", "4", "-threads", "4"});
  if (mit_ton) a.insert(a.end(), {"-c:a", "pcm_f32le"});
  a.push_back(text::gueltig(ziel));
  return a;
}

}  // namespace vesk::nachschaerfen
