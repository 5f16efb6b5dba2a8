// Left-overs of renders that died with their program (killed, crashed, power lost): the partial
// clip "<mark_id>.teil-<16 hex digits>.mp4", the run-by-run hand-over files "….teil-….roh" and the
// graph files "….teil-….graph" of the render and of the sound preview
// ("<mark_id>.ton-<key>.teil-….graph"). A running render holds a lock on each of its files (see
// TeilDatei), also one of another program run on the same data folder; only files nobody holds are
// removed. Any thread; blocking (lists one folder).
#pragma once

#include <filesystem>
#include <string_view>

namespace vesk::clips {

// True for the names above (a mark id is 36 characters of hex digits and dashes).
bool ist_render_rest(std::string_view name);

// Removes every such file of `ordner` (the clips folder) that no running render holds; returns how
// many. Errors (a folder that cannot be listed) remove nothing.
int reste_entfernen(const std::filesystem::path& ordner);

}  // namespace vesk::clips
