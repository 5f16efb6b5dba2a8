/*
 * Encodes a sine tone with ffmpeg once, caches it in the fixture folder and copies it into a data
 * folder on request.
 */
#include "hilfen/musik.hpp"

#include <unistd.h>

#include <stdexcept>

#include "hilfen/fixturen.hpp"
#include "hilfen/prozess.hpp"

namespace testhilfe {

std::filesystem::path musik_titel() {
  const auto ziel = fixturen_ordner() / "musik-330hz-8s.m4a";
  if (std::filesystem::exists(ziel)) return ziel;
  auto teil = ziel;
  teil += ".teil" + std::to_string(::getpid()) + ".m4a";
  // The sine source is mono; -ac 2 makes the stereo track.
  auto lauf = starten({bin("ffmpeg"), "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=330:duration=8",
                       "-ac", "2", "-c:a", "aac", teil.string()});
  if (lauf.status != 0) throw std::runtime_error(lauf.err);
  fixtur_ablegen(teil, ziel);
  return ziel;
}

std::filesystem::path musik_im_datenordner(const std::filesystem::path& daten_ordner) {
  const auto ordner = daten_ordner / "musik";
  std::filesystem::create_directories(ordner);
  const auto ziel = ordner / musik_titel().filename();
  // `copy_file` fails on an existing target, so a repeated call for the same folder must skip it.
  if (!std::filesystem::exists(ziel)) std::filesystem::copy_file(musik_titel(), ziel);
  return ziel;
}

}  // namespace testhilfe
