// How the render graph is fed. ffmpeg opens every `-i` input at the start and decodes all streams
// of an input together; when the graph takes the sound of a cut ahead of its picture (the loudness
// pass looks 3 s ahead, a join must finish a part's picture before the next part's sound), the
// decoded pictures of every later part wait in the graph's queues, and memory grows with the
// number and length of the parts. So the source cuts are read inside the graph instead: each use
// of a cut gets its own picture or sound source, which opens the source file, seeks to the cut
// and decodes only while the graph asks it for frames, and joins of picture and sound run as two
// separate joins. A finished reader keeps its decoder until the graph ends, though; so the
// stretches that the graph reads one after another (parts and pieces) go through lists instead:
// two readers per kind take turns, each opening the source anew at its next stretch with the
// decoder it has, and the memory no longer grows with the number of parts.
//
// Pure text work; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "auftrag/quelle.hpp"

namespace vesk::clips {

// Frames the two pictures of a crossfade are lengthened by (never shown: the outgoing one's beyond
// the fade, the incoming one's beyond the clip's end or its own next fade).
inline constexpr int UEBERBLENDUNG_NACHLAUF = 5;

// The argument list with its source cuts ("-ss … [-t …] -i <quelle_pfad>") moved into the graph:
// the cut inputs leave the list, the remaining inputs are renumbered, and every joint picture and
// sound join ("concat=…:v=1:a=1") becomes a picture join and a sound join. With `eigene_leser`
// every use gets a reader of its own, never a list (for graphs whose readers are shared later).
std::vector<std::string> quellen_in_graph(std::vector<std::string> args, const std::string& quelle_pfad,
                                          const auftrag::QuelleInfo& quelle, bool eigene_leser = false);

// A text as one option value inside a filter graph: escaped for the option parser and again for
// the graph parser, so that no character of it (quotes, ':', ',', ';', brackets, backslashes,
// white space) can end the value or start another filter.
std::string graph_wert(std::string_view text);

// Picture and sound joins of one "concat=n=N:v=1:a=1" chain as two chains; other chains unchanged.
std::string verbund_trennen(const std::string& kette);

}  // namespace vesk::clips
