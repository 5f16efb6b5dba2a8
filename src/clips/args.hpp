// The ffmpeg argument builder: one render job in, the complete argument list of one ffmpeg run
// out (without the program name): inputs, one -filter_complex graph, maps, codecs, output. A run
// hands the graph to ffmpeg in a file (graphdatei.hpp). Pure (reads nothing from disk); any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "auftrag/auftrag.hpp"
#include "auftrag/quelle.hpp"
#include "auftrag/schluessel.hpp"
#include "auftrag/stueck.hpp"
#include "auftrag/stufen.hpp"
#include "auftrag/unsicher.hpp"
#include "auftrag/zeitachse.hpp"

namespace vesk::clips {

// Output kinds.
struct Clip {};    // MP4, H.264 and (when there is sound) AAC
struct NurTon {};  // MP4 with AAC only
struct Maskenbilder {  // RGB24 frames breite×hoehe on standard output
  std::uint32_t breite = 0;
  std::uint32_t hoehe = 0;
  std::optional<std::uint32_t> kante;
};
struct Nahbilder {  // RGB24 frames of a part sequence on standard output
  std::string farbmatrix;
  std::string farbbereich;
};
using Ausgabeart = std::variant<Clip, NurTon, Maskenbilder, Nahbilder>;

// Encoder names. The hardware encoder needs a VAAPI render node; the builder uploads the final
// picture to it. Every other encoder text selects the software encoder's options.
inline constexpr const char* ENCODER_VAAPI = "h264_vaapi";
inline constexpr const char* ENCODER_SOFTWARE = "libx264";
inline constexpr const char* VAAPI_GERAET = "/dev/dri/renderD128";

// The encoder a clip render tries first on this machine: ENCODER_VAAPI when VAAPI_GERAET exists,
// else ENCODER_SOFTWARE (then there is nothing to fall back from).
std::string erster_encoder();

// The list a render runs (a sequence of several runs goes through rohbild.hpp, with this list as
// its reference): the source is read inside the graph (see args_quellen.hpp).
std::vector<std::string> args_bauen(const auftrag::ClipAuftrag& auftrag, const std::string& ausgabe_pfad,
                                    const std::string& encoder, const auftrag::QuelleInfo& quelle, const Ausgabeart& art);

// The same list one step earlier, with every cut of the source as an `-i` input of its own and
// joint picture and sound joins. No render runs it; comparisons of the two forms do.
std::vector<std::string> args_mit_eingaengen(const auftrag::ClipAuftrag& auftrag, const std::string& ausgabe_pfad,
                                             const std::string& encoder, const auftrag::QuelleInfo& quelle,
                                             const Ausgabeart& art);

// The picture of a part sequence as raw frames (see rohbild.hpp): the frames' pixel format (the
// runs' own, in which the crossfades are blended too) and size.
inline constexpr const char* ROHBILD_FORMAT = "yuv420p";
struct BildRohr {
  std::uint32_t breite = 0;
  std::uint32_t hoehe = 0;
  std::string format = ROHBILD_FORMAT;
};

// The clip's list with the picture of its parts read as raw frames from standard input instead of
// from the source; sound, maps, encoder and output as in `args_bauen`.
std::vector<std::string> args_mit_bildrohr(const auftrag::ClipAuftrag& auftrag, const std::string& ausgabe_pfad,
                                           const std::string& encoder, const auftrag::QuelleInfo& quelle, const BildRohr& rohr);

// One run of parts [von, bis) of a sequence as raw `ROHBILD_FORMAT` frames on standard output,
// each frame once on the frame clock, as the whole graph would hand it to its joins (with depth of
// field: the run's stretch of the focus track, its mask and plate). The crossfades into and out
// of it are no business of its ffmpeg. A stretch of a run cut at its prepared parts gives the
// run's frames of that stretch, as the whole run would (see `Laufstrecke`).
struct Laufbild {
  std::size_t von = 0;
  std::size_t bis = 0;
  // The run [lauf_von, lauf_bis) it is a stretch of; none (lauf_bis 0): the run itself.
  std::size_t lauf_von = 0;
  std::size_t lauf_bis = 0;
};
// With `eigene_leser` each cut of the source has a reader of its own (see `quellen_in_graph`).
std::vector<std::string> laufbild_args(const auftrag::ClipAuftrag& auftrag, const auftrag::QuelleInfo& quelle, const Laufbild& lauf,
                                       bool eigene_leser = false);

}  // namespace vesk::clips
