// The close-up copy of a clip's focus track: the frames of every part that has a close-up file are
// replaced by the same crop as its pictures, resampled back to the full plane, so the blur follows
// the enlarged picture; the frames of other parts, and any frames after the parts, are copied
// unchanged. Parts and track frames are paired by each part's own frame count on the track (the
// render's count, possibly 0), not by the position of the track's sections.
//
// Written through "<target>.teil" (the extension "y" becomes "y.teil") and renamed when complete;
// rewritten on every render, never reused. Blocking (the blocking pool); one clip's files only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "auftrag/auftrag.hpp"

namespace vesk::nah {

// The target's path text when a copy was written; none when the job has no depth of field, no part
// sequence or no close-up file. Throws "Spur lesen: …", "Spur schreiben: …", "Spur ablegen: …".
std::optional<std::string> spur_zuschneiden(const auftrag::ClipAuftrag& auftrag, const std::filesystem::path& ziel);

}  // namespace vesk::nah
