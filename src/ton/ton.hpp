// Sound files for the page's preview player: a source's sound as ton/<mediaId>.wav and music
// titles pulled to another tempo as musik/<stem>.gezogen-<speed>-<method>.wav (48 kHz stereo
// s16 WAV). Results newer than their input are reused; new files are written under a unique
// temporary name and renamed into place. Async commands; ffmpeg runs on the blocking pool.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "lib/app.hpp"

namespace vesk::ton {

std::string quelle_ton(const App& app, const std::string& media_id, const std::string& quelle_pfad);
std::string musik_ziehen(const App& app, const std::string& titel_pfad, double speed, const std::string& method);

bool frisch(const std::filesystem::path& ziel, const std::filesystem::path& eingabe);
std::filesystem::path teil_pfad(const std::filesystem::path& ziel);
std::string gezogen_name(const std::filesystem::path& titel, double speed, const std::string& method);
std::vector<std::string> quelle_ton_args(const std::string& quelle, const std::filesystem::path& ausgabe);
// Throws the speed and method errors.
std::vector<std::string> musik_ziehen_args(const std::string& titel, const std::string& method, double speed,
                                           const std::filesystem::path& ausgabe);
// Runs the packaged ffmpeg; throws "ffmpeg starten: …" or "ffmpeg: <last 3,000 bytes of its errors>".
void ffmpeg(const std::vector<std::string>& argumente);

}  // namespace vesk::ton
