// A music title for render tests: a stereo tone of 8 s as AAC in M4A (compressed input, as the
// page sends it), made once per build in the fixture folder.
#pragma once

#include <filesystem>

namespace testhilfe {

std::filesystem::path musik_titel();

// The same title copied into the data folder's "musik" (where a render accepts music from).
std::filesystem::path musik_im_datenordner(const std::filesystem::path& daten_ordner);

}  // namespace testhilfe
