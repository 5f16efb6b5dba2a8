/*
 * Fills the render job's records from the page's JSON and picks the prepared picture file of a
 * part. Each reader lists its fields once, and that list serves both JSON forms: names for an
 * object, positions for an array. Reordering a list therefore changes the meaning of array input.
 * Nested records are read through their own `Leser`. Run-time fields are left out of the lists, so
 * they keep their defaults until a render stage sets them.
 */
#include "auftrag/auftrag.hpp"

namespace vesk::auftrag {

// The result refers into `teil`, so it must not outlive it. With no prepared file it is the empty
// `geschaerft_pfad`, and the caller has to test it before use. A part with both `zeitlupe_pfad`
// and `geschaerft_pfad` set yields the first.
const std::optional<std::string>& ersatz_datei(const FolgeTeil& teil) {
  if (teil.nah_pfad) return teil.nah_pfad;
  if (teil.zeitlupe_pfad) return teil.zeitlupe_pfad;
  return teil.geschaerft_pfad;
}

}  // namespace vesk::auftrag

namespace vesk::lesen {

using namespace vesk::auftrag;

// The result is the position in the list, so "hart" must stay first. A third name would be read as
// `weich` until this mapping is extended.
Uebergang Leser<Uebergang>::lesen(const json& j) {
  return variante_lesen(j, {"hart", "weich"}) == 0 ? Uebergang::hart : Uebergang::weich;
}

ZoomPunkt Leser<ZoomPunkt>::lesen(const json& j) {
  return satz_lesen<ZoomPunkt>(j, "ZoomPunkt",
                               {feld("t", &ZoomPunkt::t), feld("faktor", &ZoomPunkt::faktor),
                                feld("x", &ZoomPunkt::x), feld("y", &ZoomPunkt::y)});
}

OtonTeil Leser<OtonTeil>::lesen(const json& j) {
  return satz_lesen<OtonTeil>(j, "OtonTeil",
                              {feld("von", &OtonTeil::von), feld("bis", &OtonTeil::bis), feld("ab", &OtonTeil::ab),
                               feld("pegel", &OtonTeil::pegel), feld("ein", &OtonTeil::ein),
                               feld("aus", &OtonTeil::aus)});
}

// Without `lied_ab` the title starts at its beginning, the field's default of 0.
MusikLage Leser<MusikLage>::lesen(const json& j) {
  return satz_lesen<MusikLage>(j, "MusikLage",
                               {feld("ab", &MusikLage::ab), feld("bis", &MusikLage::bis),
                                feld("lied_ab", &MusikLage::lied_ab, Art::Frei)});
}

TaktAuftrag Leser<TaktAuftrag>::lesen(const json& j) {
  return satz_lesen<TaktAuftrag>(j, "TaktAuftrag",
                                 {feld("start_sec", &TaktAuftrag::start_sec), feld("speed", &TaktAuftrag::speed),
                                  feld("method", &TaktAuftrag::method)});
}

// `maske` is the only optional value and defaults to `genau`. The mask and plate paths are not
// listed, so input cannot set them.
BlendeAuftrag Leser<BlendeAuftrag>::lesen(const json& j) {
  return satz_lesen<BlendeAuftrag>(
      j, "BlendeAuftrag",
      {feld("spur_pfad", &BlendeAuftrag::spur_pfad), feld("breite", &BlendeAuftrag::breite),
       feld("hoehe", &BlendeAuftrag::hoehe), feld("fps", &BlendeAuftrag::fps),
       feld("staerke_px", &BlendeAuftrag::staerke_px), feld("maske", &BlendeAuftrag::maske, Art::Frei)});
}

// Only the range is required: {"von": 2, "bis": 5} is a part at tempo 1 with a hard transition, no
// zoom and its sound on.
FolgeTeil Leser<FolgeTeil>::lesen(const json& j) {
  return satz_lesen<FolgeTeil>(
      j, "FolgeTeil",
      {feld("von", &FolgeTeil::von), feld("bis", &FolgeTeil::bis), feld("tempo", &FolgeTeil::tempo, Art::Frei),
       feld("uebergang", &FolgeTeil::uebergang, Art::Frei), feld("zoom", &FolgeTeil::zoom, Art::Frei),
       feld("blende", &FolgeTeil::blende, Art::Frei), feld("hintergrund", &FolgeTeil::hintergrund, Art::Frei),
       feld("stumm", &FolgeTeil::stumm, Art::Frei), feld("schaerfe", &FolgeTeil::schaerfe, Art::Frei),
       feld("nah", &FolgeTeil::nah, Art::Frei), feld("maske", &FolgeTeil::maske, Art::Frei)});
}

ClipAuftrag Leser<ClipAuftrag>::lesen(const json& j) {
  // In the array form the first nine values must be there, except `media_id`.
  return satz_lesen<ClipAuftrag>(
      j, "ClipAuftrag",
      {feld("mark_id", &ClipAuftrag::mark_id), feld("media_id", &ClipAuftrag::media_id, Art::Frei),
       feld("quelle_pfad", &ClipAuftrag::quelle_pfad), feld("start", &ClipAuftrag::start),
       feld("end", &ClipAuftrag::end), feld("original_ton", &ClipAuftrag::original_ton),
       feld("musik_pfad", &ClipAuftrag::musik_pfad, Art::FreiAberInReihe),
       feld("musik_lautstaerke", &ClipAuftrag::musik_lautstaerke),
       feld("blende", &ClipAuftrag::blende, Art::FreiAberInReihe), feld("takt", &ClipAuftrag::takt, Art::Frei),
       feld("stuecke", &ClipAuftrag::stuecke, Art::Frei), feld("zoom", &ClipAuftrag::zoom, Art::Frei),
       feld("folge", &ClipAuftrag::folge, Art::Frei), feld("musik_lage", &ClipAuftrag::musik_lage, Art::Frei),
       feld("o_ton", &ClipAuftrag::o_ton, Art::Frei)});
}

}  // namespace vesk::lesen
