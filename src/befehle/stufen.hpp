// The effect stages this build carries, one operation each from the stage's own module. The render
// (`clips::clip_erzeugen`) is handed this table by the command that starts it; tests hand it
// stand-ins instead.
#pragma once

#include "auftrag/stufen.hpp"

namespace vesk::befehle {

const auftrag::Stufen& eingebaute_stufen();

}  // namespace vesk::befehle
