// The render vocabulary (module `auftrag`) under the names the clips module speaks: every function
// and record of this module takes and gives these types.
#pragma once

#include "auftrag/auftrag.hpp"
#include "auftrag/quelle.hpp"
#include "auftrag/schluessel.hpp"
#include "auftrag/stueck.hpp"
#include "auftrag/stufen.hpp"
#include "auftrag/unsicher.hpp"
#include "auftrag/zeitachse.hpp"

namespace vesk::clips {

using auftrag::BlendeAuftrag;
using auftrag::ClipAuftrag;
using auftrag::FolgeTeil;
using auftrag::MaskeStufe;
using auftrag::MusikLage;
using auftrag::OtonTeil;
using auftrag::QuelleInfo;
using auftrag::TaktAuftrag;
using auftrag::Uebergang;
using auftrag::ZoomPunkt;
using auftrag::ersatz_datei;

using auftrag::Lauf;
using auftrag::Zeitachse;
using auftrag::arbeits_masse;
using auftrag::arbeits_zoom;
using auftrag::bild_laeufe;
using auftrag::bildmass;
using auftrag::blende_laenge;
using auftrag::clip_masse;
using auftrag::laeufe;
using auftrag::lauf_zoom;
using auftrag::plenvik;
using auftrag::teil_laenge;

using auftrag::plenvik_schluessel;
using auftrag::siphash13;
using auftrag::text_hash;
using auftrag::ton_schluessel;
using auftrag::ton_schluessel_bytes;

using auftrag::MaskeClip;
using auftrag::MaskenLaeufe;
using auftrag::StufenErgebnis;
using auftrag::StufenKontext;
using auftrag::Stufen;
using auftrag::TeilDateien;
using auftrag::stufen_laufen;
using auftrag::stufen_plan;
using auftrag::stufen_wunsch;
using auftrag::StufenPlan;
using auftrag::StufenWunsch;

}  // namespace vesk::clips
