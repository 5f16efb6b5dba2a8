// Timeline geometry of a validated render job: its form (range, pieces, part sequence) with the
// clip length, part and crossfade lengths, runs of parts, zoom curves, working and output sizes.
// Pure functions on borrowed data (a `Zeitachse` refers to the job's own lists); any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "auftrag/auftrag.hpp"
#include "auftrag/quelle.hpp"

namespace vesk::auftrag {

struct Bereich {
  double von = 0;
  double bis = 0;
};
struct Stuecke {
  double dauer = 0;
  const std::vector<auftrag::Stueck>* stuecke = nullptr;  // at least two
};
struct Folge {
  double dauer = 0;
  const std::vector<FolgeTeil>* teile = nullptr;  // at least one
};

using Zeitachse = std::variant<Bereich, Stuecke, Folge>;

// A half-open range [von, bis) of part indices.
struct Lauf {
  std::size_t von = 0;
  std::size_t bis = 0;
  bool operator==(const Lauf&) const = default;
};

// Length of part i on the clip's timeline: (bis − von) / tempo.
double teil_laenge(const FolgeTeil& teil);
// Crossfade length into part j (0 for j = 0, a hard cut or an index outside the list).
double blende_laenge(const std::vector<FolgeTeil>& teile, std::size_t j);

Zeitachse plenvik(const ClipAuftrag& auftrag);
// Clip duration D of a timeline form.
double dauer(const Zeitachse& achse);

std::vector<Lauf> laeufe(const std::vector<FolgeTeil>& teile);
std::vector<Lauf> bild_laeufe(const std::vector<FolgeTeil>& teile, const std::optional<BlendeAuftrag>& blende);
// Key points of the given parts on one timeline, or none when no factor exceeds 1.000001 or a part
// has a close-up file.
std::optional<std::vector<ZoomPunkt>> lauf_zoom(const FolgeTeil* erstes, std::size_t anzahl);
std::optional<std::vector<ZoomPunkt>> lauf_zoom(const std::vector<FolgeTeil>& teile);
std::optional<std::vector<ZoomPunkt>> arbeits_zoom(const ClipAuftrag& auftrag);

// Long-edge limit of the working picture in px.
std::uint32_t bildmass(const QuelleInfo& quelle, const std::optional<std::vector<ZoomPunkt>>& zoom);
// (width, height) of the working frames of a zoomed picture: the source fitted into `bildmass`,
// never enlarged, both even. The close-up stage and the reader of its frames both take this size.
std::pair<std::uint32_t, std::uint32_t> arbeits_masse(const QuelleInfo& quelle,
                                                      const std::optional<std::vector<ZoomPunkt>>& zoom);
// (width, height) of the clip in px: the source fitted into 1920, never enlarged, even.
std::pair<std::uint32_t, std::uint32_t> clip_masse(const QuelleInfo& quelle);

}  // namespace vesk::auftrag
