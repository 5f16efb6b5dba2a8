// What the mask stage uses of the modules below it, under the names it speaks: the render
// vocabulary and the mask files' keys (`auftrag`), the person network (`personen`) and the
// compute plumbing: pipes, stores, locks and model folders (`rechengrund`).
#pragma once

#include "auftrag/maske_schluessel.hpp"
#include "auftrag/maske_stufe.hpp"
#include "auftrag/unsicher.hpp"
#include "personen/netz.hpp"
#include "personen/personen.hpp"
#include "rechengrund/modelldatei.hpp"
#include "rechengrund/modellordner.hpp"
#include "rechengrund/rohr.hpp"
#include "rechengrund/speicher.hpp"
#include "rechengrund/sperre.hpp"

namespace vesk::maske {

using auftrag::ArbeitsMasse;
using auftrag::CUTIE_PARAMETER;
using auftrag::CUTIE_STUETZE_ALLE;
using auftrag::Dateien;
using auftrag::MaskeStufe;
using auftrag::Unsicher;
using auftrag::arbeits_masse;
using auftrag::aufraeumen;
using auftrag::dateien;
using auftrag::raster;
using auftrag::schluessel;
using auftrag::stufe_name;

using personen::CoreMl;
using personen::MASKE_EINGABE;
using personen::MASKE_SEITE;
using personen::Maskierer;
using personen::Personen;
using personen::PersonenSperre;
using personen::auf_bildgroesse;
using personen::bild_maske;
using personen::ebenen_aus;
using personen::netz_oeffnen;
using personen::spur_modell_sicherstellen;
using personen::personen_oeffnen;

using rechengrund::DATENENDE;
using rechengrund::Gesperrt;
using rechengrund::MODELL_MARKE;
using rechengrund::RohrSchreiber;
using rechengrund::FristVerpasst;
using rechengrund::genau_lesen;
using rechengrund::genau_lesen_bis;
using rechengrund::masken_schreiber;
using rechengrund::mindestgroesse;
using rechengrund::mit_endung;
using rechengrund::ordner_sicherstellen;
using rechengrund::roh_leser;
using rechengrund::roh_schreiber;
using rechengrund::sigpipe_aus;
using rechengrund::warten;

}  // namespace vesk::maske
