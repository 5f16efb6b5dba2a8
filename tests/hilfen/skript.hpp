// Stand-in programs for tests: a /bin/sh script written into a temporary folder and made
// executable, so a test can drive code that takes a program path (the ffmpeg runner, the tempo
// probe) with exactly the output it needs.
#pragma once

#include <filesystem>
#include <string>

namespace testhilfe {

// Writes "#!/bin/sh\n" + `koerper` to `ordner`/`name` with mode 0755 and returns the path.
std::filesystem::path skript(const std::filesystem::path& ordner, const std::string& name, const std::string& koerper);

}  // namespace testhilfe
