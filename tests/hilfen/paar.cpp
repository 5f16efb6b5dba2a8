/*
 * Renders the pair video once into the fixture cache and computes where its two shapes are at a
 * given time. The position functions repeat the numbers of the filter expressions, so both sides
 * must change together.
 */
#include "hilfen/paar.hpp"

#include <unistd.h>

#include <stdexcept>
#include <string>

#include "hilfen/fixturen.hpp"
#include "hilfen/prozess.hpp"

namespace testhilfe {

namespace fs = std::filesystem;

fs::path paar_video(double sekunden) {
  const std::string d = std::to_string(sekunden);
  const fs::path ziel = fixturen_ordner() / ("paar-" + d + ".mp4");
  if (fs::exists(ziel)) return ziel;
  fs::path teil = ziel;
  teil += ".tmp" + std::to_string(getpid()) + ".mp4";
  const auto lauf = starten({bin("ffmpeg"), "-hide_banner", "-v", "error", "-y",
                             "-f", "lavfi", "-i", "color=c=0x607080:s=640x360:r=30:d=" + d,
                             "-f", "lavfi", "-i",
                             "color=c=red:s=120x220:r=30:d=" + d + ",drawbox=x=30:y=20:w=60:h=60:color=yellow:t=fill",
                             "-filter_complex", "[0:v][1:v]overlay=x='40+30*t':y=70:shortest=1[v]", "-map", "[v]",
                             "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "30",
                             "-t", d, teil.string()});
  if (lauf.status != 0) throw std::runtime_error("Fixture " + ziel.string() + ": " + lauf.err);
  fixtur_ablegen(teil, ziel);
  return ziel;
}

std::array<double, 4> paar_kasten(double t) {
  // Nothing is clamped: the right edge reaches 640 at t = 16 and its fraction exceeds 1
  // afterwards. At t = 2, x is 100 and the left fraction 0.15625.
  const double x = 40 + 30 * t;
  return {x / 640, 70.0 / 360, (x + 120) / 640, 290.0 / 360};
}

std::array<double, 4> paar_gesicht(double t) {
  // The second 30 is the square's inset in the box; likewise its top is 70 + 20 = 90.
  const double x = 40 + 30 * t + 30;
  return {x / 640, 90.0 / 360, (x + 60) / 640, 150.0 / 360};
}

}  // namespace testhilfe
