// Test videos and sounds made with ffmpeg's lavfi sources when a test first asks for them, cached
// for the build in <build>/fixturen (written under a temporary name and renamed, so parallel test
// processes never see half a file). No binary fixture lives in the repository.
//
// The figure video: a grey, noisy background; a red figure 30×60 px (scaled with the frame from a
// 320×180 design) whose left edge runs x = 20 + 40·t, top y = 70, with a yellow 12×12 "face" at
// its top centre; a 440 Hz tone when `ton` is set.
#pragma once

#include <filesystem>
#include <string>

namespace testhilfe {

struct FigurenVideo {
  int breite = 320;
  int hoehe = 180;
  std::string fps = "25";  // also "30000/1001", "24000/1001"
  double sekunden = 3.0;
  bool ton = true;
  bool bild = true;   // false: a sound-only file (.m4a)
  int drehung = 0;    // display-matrix rotation in degrees (0, 90, 180, 270)
};

std::filesystem::path figuren_video(const FigurenVideo& art = {});

// Left edge of the figure at time t, in pixels of a frame `breite` wide.
double figur_links(double t, int breite = 320);

struct KlickTon {
  double bpm = 120.0;
  double sekunden = 10.0;
  double versatz = 0.013;    // first beat, off the 20 ms grid
  int taktlaenge = 4;        // every n-th beat has a low kick (downbeat)
  int abtastrate = 44100;
};

// A mono PCM WAV: 3 kHz clicks on every beat, a 60 Hz kick added on every downbeat.
std::filesystem::path klick_ton(const KlickTon& art = {});

// The first half of a video's bytes: a file that ffprobe and ffmpeg reject.
std::filesystem::path abgeschnittenes_video();

// The cache folder itself.
// Puts a finished fixture `teil` in place as `ziel` unless another test process was first; an
// existing fixture is never replaced (a test may be reading it, and renders notice a replaced source).
void fixtur_ablegen(const std::filesystem::path& teil, const std::filesystem::path& ziel);
std::filesystem::path fixturen_ordner();

}  // namespace testhilfe
