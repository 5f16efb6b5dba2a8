// The render job `ClipAuftrag` that the page sends to `clip_erzeugen` and `ton_probe_erzeugen`,
// its nested records, and their JSON readers. A record is read from an object or from an array of
// its values in field order; a value that does not fit fails with a mismatch text of lib/lesen.hpp
// ("missing field `start`", "invalid type: string \"x\", expected f64", "invalid length 2, expected
// struct ClipAuftrag with 15 elements", "unknown variant `x`, expected `hart` or `weich`").
// Plain values that own all their texts and lists; copying copies the run-time fields too.
// Times are seconds (64-bit floats) unless a name says otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/lesen.hpp"
#include "auftrag/maske_stufe.hpp"
#include "auftrag/stueck.hpp"

namespace vesk::auftrag {


enum class Uebergang { hart = 0, weich = 1 };

// A camera key point: `t` seconds, `faktor` 1 = whole picture, centre `x`, `y` as fractions 0…1.
struct ZoomPunkt {
  double t = 0;
  double faktor = 1;
  double x = 0.5;
  double y = 0.5;
};

// A segment of the source's own sound placed in the clip.
struct OtonTeil {
  double von = 0;    // range in the source
  double bis = 0;
  double ab = 0;     // start in the clip
  double pegel = 1;  // volume factor
  double ein = 0;    // fade-in length
  double aus = 0;    // fade-out length
};

// Where the music sounds in the clip (`ab`…`bis`) and where in the title it starts (`lied_ab`).
struct MusikLage {
  double ab = 0;
  double bis = 0;
  double lied_ab = 0;
};

// Tempo fitting of the music title: entered at `start_sec`, played `speed` times as fast.
struct TaktAuftrag {
  double start_sec = 0;
  double speed = 1;
  std::string method;  // "rubberband", "asetrate" or "none"
};

// Depth-of-field request. The last four fields are run-time fields of one render (never read).
struct BlendeAuftrag {
  std::string spur_pfad;     // raw 8-bit planes, one per frame
  std::uint32_t breite = 0;  // track plane size in pixels
  std::uint32_t hoehe = 0;
  std::uint32_t fps = 0;     // track frame rate
  double staerke_px = 0;     // blur strength for a 1080 px wide picture
  MaskeStufe maske = MaskeStufe::genau;
  // Run-time (mask stage):
  std::optional<std::string> maske_pfad;  // clip without part sequence
  std::vector<std::string> masken;        // per blurred run, in run order
  std::optional<std::string> saal_pfad;   // clip without part sequence
  std::vector<std::string> saele;         // per blurred run, or empty
};

// One part of a part sequence. The last three fields are run-time fields of one render.
struct FolgeTeil {
  double von = 0;
  double bis = 0;
  double tempo = 1.0;                    // clip length is (bis − von) / tempo
  Uebergang uebergang = Uebergang::hart; // transition into this part
  std::vector<ZoomPunkt> zoom;           // t from the part's start
  std::optional<double> blende;          // crossfade length (not depth of field)
  std::optional<double> hintergrund;     // background blur strength in px
  bool stumm = false;
  std::optional<double> schaerfe;
  bool nah = false;
  std::optional<MaskeStufe> maske;
  // Run-time (enhancement stages):
  std::optional<std::string> zeitlupe_pfad;
  std::optional<std::string> geschaerft_pfad;
  std::optional<std::string> nah_pfad;
};

struct ClipAuftrag {
  std::string mark_id;
  std::optional<std::string> media_id;
  std::string quelle_pfad;
  double start = 0;
  double end = 0;
  bool original_ton = false;
  std::optional<std::string> musik_pfad;
  double musik_lautstaerke = 1;
  std::optional<BlendeAuftrag> blende;
  std::optional<TaktAuftrag> takt;
  std::optional<std::vector<auftrag::Stueck>> stuecke;
  std::optional<std::vector<ZoomPunkt>> zoom;  // t from the clip's start
  std::optional<std::vector<FolgeTeil>> folge;
  std::optional<MusikLage> musik_lage;
  std::vector<OtonTeil> o_ton;
};

// The prepared picture file of a part: `nah_pfad`, else `zeitlupe_pfad`, else `geschaerft_pfad`.
const std::optional<std::string>& ersatz_datei(const FolgeTeil& teil);

}  // namespace vesk::auftrag

namespace vesk::lesen {

template <>
struct Leser<auftrag::Uebergang> {
  static auftrag::Uebergang lesen(const json& j);
};
template <>
struct Leser<auftrag::ZoomPunkt> {
  static auftrag::ZoomPunkt lesen(const json& j);
};
template <>
struct Leser<auftrag::OtonTeil> {
  static auftrag::OtonTeil lesen(const json& j);
};
template <>
struct Leser<auftrag::MusikLage> {
  static auftrag::MusikLage lesen(const json& j);
};
template <>
struct Leser<auftrag::TaktAuftrag> {
  static auftrag::TaktAuftrag lesen(const json& j);
};
template <>
struct Leser<auftrag::BlendeAuftrag> {
  static auftrag::BlendeAuftrag lesen(const json& j);
};
template <>
struct Leser<auftrag::FolgeTeil> {
  static auftrag::FolgeTeil lesen(const json& j);
};
template <>
struct Leser<auftrag::ClipAuftrag> {
  static auftrag::ClipAuftrag lesen(const json& j);
};

}  // namespace vesk::lesen
