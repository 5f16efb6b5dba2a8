// A running ffmpeg of an enhancement stage: a reader (raw frames on standard output) or a writer
// (raw frames on standard input), its standard error drained while it runs (see lib/kindlauf.hpp).
#pragma once

#include "lib/kindlauf.hpp"

namespace vesk::zwischenbilder {

using Werkzeug = kindprozess::Lauf;

}  // namespace vesk::zwischenbilder
