// Left-overs of renders that died with their program (killed, crashed, power lost), in the clips
// folder: the partial clip "<mark_id>.teil-<16 hex digits>.mp4", the run-by-run hand-over files
// "<mark_id>.teil-….roh", the frame marks "<mark_id>.teil-….marken" of an ffmpeg reading several
// runs, the graph files "<mark_id>.teil-….graph" of the render and its stages,
// and the sound preview's partial file and graph "<mark_id>.ton-<key>.teil-….{mp4,graph}".
// A running render holds a lock on each of these files while it uses them (see TeilDatei), also
// one of another program on the same data folder; only files nobody holds are removed. Finished
// clips, previews and every other name are never touched. Any thread; blocking (lists one folder).
#pragma once

#include <filesystem>
#include <string_view>

namespace vesk::clips {

// True for the names above (a mark id is a UUID: 8-4-4-4-12 hex digits).
bool ist_render_rest(std::string_view name);

// Removes every such regular file of `ordner` (the clips folder) that no running render holds;
// links and folders stay. Returns how many were removed; a folder that cannot be listed removes
// nothing.
int reste_entfernen(const std::filesystem::path& ordner);

}  // namespace vesk::clips
