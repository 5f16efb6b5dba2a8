/*
 * Makes test media with ffmpeg on first request and answers later requests from a cache folder. A
 * generator builds the file name from its parameters, returns at once if that file exists, and
 * otherwise writes a temporary sibling carrying the process id. A hard link then gives the
 * finished file its final name, so parallel test processes share one copy without a lock. The
 * truncated video is cut from the default figure video and so triggers its creation.
 */
#include "hilfen/fixturen.hpp"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hilfen/prozess.hpp"

namespace testhilfe {

namespace fs = std::filesystem;

namespace {

// Plain decimal text for file names and filter expressions, up to ten significant digits without
// trailing zeros: 3.0 gives "3", 0.013 gives "0.013".
std::string zahl(double x) {
  std::ostringstream s;
  s.precision(10);
  s << x;
  return s.str();
}

// Runs ffmpeg into a temporary sibling of `ziel` and renames it into place.
void erzeugen(const fs::path& ziel, std::vector<std::string> argumente) {
  fs::path teil = ziel;
  // The extension is repeated at the end because ffmpeg picks the container from it: a.mp4 becomes
  // a.mp4.tmp123.mp4 for process 123.
  teil += ".tmp" + std::to_string(getpid()) + ziel.extension().string();
  std::vector<std::string> befehl{bin("ffmpeg"), "-hide_banner", "-v", "error", "-y"};
  befehl.insert(befehl.end(), argumente.begin(), argumente.end());
  befehl.push_back(teil.string());
  auto lauf = starten(befehl);
  // Throwing before the link keeps a failed run out of the cache; `ziel` then does not exist and
  // the next call tries again.
  if (lauf.status != 0) throw std::runtime_error("Fixture " + ziel.string() + ": " + lauf.err);
  fixtur_ablegen(teil, ziel);
}

}  // namespace

void fixtur_ablegen(const fs::path& teil, const fs::path& ziel) {
  // A hard link fails when the name exists: the first process's file stays, later ones drop theirs.
  if (::link(teil.c_str(), ziel.c_str()) != 0 && errno != EEXIST)
    throw std::runtime_error("Fixture " + ziel.string() + " ablegen: " + std::strerror(errno));
  // Removes only the temporary name: after a successful link the data lives on under `ziel`.
  fs::remove(teil);
}

fs::path fixturen_ordner() {
  fs::path ordner = fs::path(VESK_BIN).parent_path() / "fixturen";
  fs::create_directories(ordner);
  return ordner;
}

// Must follow the same formula as the overlay in `figuren_video`. At t = 2 in a frame 640 wide:
// (20 + 80) * 640 / 320 = 200.
double figur_links(double t, int breite) { return (20.0 + 40.0 * t) * breite / 320.0; }

fs::path figuren_video(const FigurenVideo& a) {
  // Every field goes into the name, so different settings never share a file; the defaults give
  // figuren-320x180-25-3-ton-d0.
  std::string name = "figuren-" + std::to_string(a.breite) + "x" + std::to_string(a.hoehe) + "-" + a.fps + "-" +
                     zahl(a.sekunden) + (a.ton ? "-ton" : "") + (a.bild ? "" : "-nurton") + "-d" +
                     std::to_string(a.drehung);
  // A rate such as 30000/1001 would otherwise be read as a directory and a file.
  for (auto& c : name)
    if (c == '/') c = '_';
  fs::path ziel = fixturen_ordner() / (name + (a.bild ? ".mp4" : ".m4a"));
  if (fs::exists(ziel)) return ziel;
  const double s = a.breite / 320.0;
  const std::string d = zahl(a.sekunden);
  std::vector<std::string> args;
  if (a.bild) {
    args = {"-f", "lavfi", "-i",
            "color=c=0x607080:s=" + std::to_string(a.breite) + "x" + std::to_string(a.hoehe) + ":r=" + a.fps +
                ":d=" + d + ",noise=alls=12:allf=t",
            "-f", "lavfi", "-i",
            "color=c=red:s=" + std::to_string(int(30 * s)) + "x" + std::to_string(int(60 * s)) + ":r=" + a.fps +
                ":d=" + d + ",drawbox=x=" + std::to_string(int(9 * s)) + ":y=0:w=" + std::to_string(int(12 * s)) +
                ":h=" + std::to_string(int(12 * s)) + ":color=yellow:t=fill"};
  }
  // The tone is input 2 after the two picture inputs, but input 0 in a sound-only file.
  if (a.ton) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=f=440:sample_rate=48000:d=" + d});
  if (a.bild) {
    args.insert(args.end(), {"-filter_complex",
                             "[0:v][1:v]overlay=x='(20+40*t)*" + zahl(s) + "':y=" + zahl(70 * s) + ":shortest=1[v]",
                             "-map", "[v]"});
    // An explicit -map turns off ffmpeg's automatic stream choice, so the tone would be missing
    // without this one.
    if (a.ton) args.insert(args.end(), {"-map", "2:a"});
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "25"});
  }
  if (a.ton) args.insert(args.end(), {"-c:a", "aac", "-b:a", "96k"});
  args.insert(args.end(), {"-t", d});
  if (a.drehung != 0) {
    // Write a plain file first, then copy it with the rotation tag (the muxer turns it into the
    // display matrix).
    fs::path roh = ziel;
    roh += ".roh.mp4";
    if (!fs::exists(roh)) erzeugen(roh, args);
    // Stream copy leaves the encoded frames untouched; only the tag differs from the plain file.
    erzeugen(ziel, {"-i", roh.string(), "-c", "copy", "-metadata:s:v:0", "rotate=" + std::to_string(a.drehung)});
    return ziel;
  }
  erzeugen(ziel, args);
  return ziel;
}

fs::path klick_ton(const KlickTon& a) {
  fs::path ziel = fixturen_ordner() / ("klick-" + zahl(a.bpm) + "-" + zahl(a.sekunden) + "-" + zahl(a.versatz) +
                                       "-" + std::to_string(a.taktlaenge) + "-" + std::to_string(a.abtastrate) +
                                       ".wav");
  if (fs::exists(ziel)) return ziel;
  // Seconds per beat; 120 bpm gives 0.5, and with four beats `bar` becomes 2.
  const std::string p = zahl(60.0 / a.bpm);
  const std::string o = zahl(a.versatz);
  const std::string bar = zahl(60.0 / a.bpm * a.taktlaenge);
  // Phase within the beat (u) and within the bar (w); both zero before the first beat.
  const std::string u = "mod(t-" + o + "," + p + ")";
  const std::string w = "mod(t-" + o + "," + bar + ")";
  // The gate on the offset keeps the start silent. With the defaults clicks fall at 0.013, 0.513,
  // 1.013 and so on, kicks at 0.013, 2.013 and so on; each decays and is cut after 30 ms or 150
  // ms.
  const std::string ausdruck = "gte(t," + o + ")*(0.6*sin(2*PI*3000*t)*exp(-300*" + u + ")*lt(" + u +
                               ",0.03)+0.8*sin(2*PI*60*t)*exp(-30*" + w + ")*lt(" + w + ",0.15))";
  erzeugen(ziel, {"-f", "lavfi", "-i",
                  "aevalsrc='" + ausdruck + "':s=" + std::to_string(a.abtastrate) + ":d=" + zahl(a.sekunden),
                  "-c:a", "pcm_s16le", "-ac", "1"});
  return ziel;
}

fs::path abgeschnittenes_video() {
  fs::path ziel = fixturen_ordner() / "abgeschnitten.mp4";
  if (fs::exists(ziel)) return ziel;
  fs::path quelle = figuren_video();
  std::ifstream ein(quelle, std::ios::binary);
  std::string daten((std::istreambuf_iterator<char>(ein)), {});
  // Keep the start of the file without its index: the moov atom is written at the end.
  fs::path teil = ziel;
  teil += ".tmp" + std::to_string(getpid());
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is linked.
  std::ofstream(teil, std::ios::binary).write(daten.data(), static_cast<std::streamsize>(daten.size() / 2));
  fixtur_ablegen(teil, ziel);
  return ziel;
}

}  // namespace testhilfe
