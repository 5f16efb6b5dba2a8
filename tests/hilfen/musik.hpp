// A music title for render tests: a stereo tone of 8 s as AAC in M4A (compressed input, as the
// page sends it), made once per build in the fixture folder.
#pragma once

#include <filesystem>

namespace testhilfe {

std::filesystem::path musik_titel();

}  // namespace testhilfe
