// Filter-graph pieces of the pieces form and the part-sequence form: cutting and slowing parts,
// joining them by concat into runs, per-run picture work (size, depth of field, camera) and the
// joins of runs by cuts or crossfades. Pure text builders; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auftrag/auftrag.hpp"
#include "auftrag/quelle.hpp"
#include "auftrag/zeitachse.hpp"
#include "clips/zoom_kette.hpp"

namespace vesk::clips {

// Seek of part i's source input: round(max(von − h, 0)·10⁴)/10⁴.
double teil_seek(const auftrag::FolgeTeil& teil, double quelle_fps);

// Parts cut from their inputs and joined per run ("[lauf{k}v]", joined sound "[asrc]").
std::string folge_kette(const std::vector<auftrag::FolgeTeil>& teile, bool mit_bild, bool mit_ton,
                        const std::vector<auftrag::Lauf>& bild_laeufe, const std::vector<std::optional<std::string>>& vorketten,
                        double quelle_fps);
// Picture only (the frame kinds).
std::string folge_bildkette(const std::vector<auftrag::FolgeTeil>& teile, const std::vector<auftrag::Lauf>& bild_laeufe,
                            const std::vector<std::optional<std::string>>& vorketten, double quelle_fps);

// Frames of the clip's focus track that belong to each part (possibly 0): the frames the track
// sections give up to and including the part, less those before it.
std::vector<std::uint64_t> spur_bilder_je_teil(const std::vector<auftrag::FolgeTeil>& teile);

// Frames of the focus track the picture chains cut up to the end of the last blurred run, and
// the first part of a blurred run that reaches beyond a track of `spur_bilder` frames (numbered
// from 1; nothing when the track holds every frame). A cut beyond the track's end would leave the
// run's blur without its track, and the graph waits for good.
struct SpurBedarf {
  std::uint64_t bilder = 0;
  std::optional<std::size_t> erstes_fehlendes;
};
SpurBedarf spur_bedarf(const auftrag::ClipAuftrag& auftrag, std::uint64_t spur_bilder);

// One optional size pre-chain per part, for runs that mix source cuts and prepared files.
std::vector<std::optional<std::string>> vorkette_je_teil(const std::vector<auftrag::FolgeTeil>& teile,
                                                         const std::vector<auftrag::Lauf>& bild_laeufe,
                                                         std::uint32_t breite, std::uint32_t hoehe);

// What one run of a sequence reads of the focus track when it is rendered alone: from the run's
// first frame on, its frames per part of the run.
struct SpurAusschnitt {
  std::uint64_t ab = 0;
  std::vector<std::uint64_t> bilder;
};
SpurAusschnitt spur_ausschnitt(const std::vector<auftrag::FolgeTeil>& teile, const auftrag::Lauf& lauf);

// A stretch of one run rendered alone (a run cut at its prepared parts): what it takes from the
// run as a whole, so that each of its frames is the run's frame — the run's working size and
// camera, the run's whole stretch of the focus track (smoothed across the stretch's ends), and its
// mask and plate from the stretch's first frame on.
struct Laufstrecke {
  std::uint64_t spur_bilder = 0;  // the run's frames of the focus track, read from `SpurAusschnitt::ab` on
  BildStrecke bilder;             // the stretch's frames on the run's frame clock
  std::uint32_t mass = 0;         // the run's long-edge limit
  std::optional<std::vector<auftrag::ZoomPunkt>> zoom;  // the run's key points (`auftrag::lauf_zoom`)
  std::vector<auftrag::ZoomPunkt> kamera;               // and on its frame clock (`lauf_kamera`)
};
Laufstrecke laufstrecke(const std::vector<auftrag::FolgeTeil>& teile, const auftrag::Lauf& lauf, const auftrag::Lauf& strecke,
                        const auftrag::QuelleInfo& quelle);

// Whether the run is blurred: depth of field with a strength above 0.
bool lauf_verwischt(const std::vector<auftrag::FolgeTeil>& teile, const auftrag::Lauf& lauf,
                    const std::optional<auftrag::BlendeAuftrag>& blende);

// Blurred runs (strength above 0) before run `k`: the index of run k's person mask and plate.
std::size_t verwischte_vor(const std::vector<auftrag::FolgeTeil>& teile, const auftrag::BlendeAuftrag& blende,
                           std::size_t k);

// Appends the focus-track, mask and plate inputs to `args` and the run picture chains, ending in
// "[vout]", to `graph`. With `ausschnitt`, `teile` are one run of a longer sequence and read the
// track there; with `strecke` too, they are that stretch of one run.
void folge_bild_teile(const auftrag::ClipAuftrag& auftrag, const std::vector<auftrag::FolgeTeil>& teile, const auftrag::QuelleInfo& quelle,
                      std::size_t teil_eingaenge, bool ohne_kamera, std::vector<std::string>& args,
                      std::vector<std::string>& graph, const SpurAusschnitt* ausschnitt = nullptr,
                      const Laufstrecke* strecke = nullptr);

// Pieces form: all pieces read input 0 opened at `seek`; ends in "[vsrc]" and/or "[asrc]".
std::string plenvikfolge_kette(const std::vector<auftrag::Stueck>& stuecke, bool mit_bild, bool mit_ton,
                               double quelle_fps, double seek);

}  // namespace vesk::clips
