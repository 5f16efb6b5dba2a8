// The checks a render and an audio preview run before any work: the mark id, the cut, the
// camera points (render only), the music position, the tempo request (consulting the tempo-method
// probe for "rubberband"), and that every path of the job names an existing regular file. Throws
// `Fehler` with the first fault's German text. Blocking (the tempo probe may run ffmpeg).
#pragma once

#include "auftrag/auftrag.hpp"
#include "lib/app.hpp"

namespace vesk::clips {

// `mit_zoom`: also check the job's own `zoom` list against the factor 3.
void auftrag_pruefen(const auftrag::ClipAuftrag& auftrag, bool mit_zoom);

// `quelle_pfad`, `musik_pfad` and the focus track's `spur_pfad` must be existing regular files;
// the music a title of the data folder's "musik" or a file the user opened (registered locally);
// the track long enough for the blurred runs of a part sequence.
void dateien_pruefen(const App& app, const auftrag::ClipAuftrag& auftrag);

// The job with its page paths as `file:` addresses, as ffmpeg must read them.
auftrag::ClipAuftrag fuer_ffmpeg(auftrag::ClipAuftrag auftrag);

}  // namespace vesk::clips
