// The person-mask stages of a clip render (`clip_erzeugen`): for a clip with depth of field, the
// gray mask video (and, once the background plate is built, the plate) per clip or per blurred
// run of a part sequence, plus the doubtful ranges in source seconds.
//
// Hand-over: the render reads `LaufMaske::maske` (a gray FFV1 video at the working size, one mask
// per output frame) through its blur graph. The background plate stage follows the masks inside
// `lauf_sicherstellen`: it reads the frame store `Dateien::roh` (bgr0 FFV1, working size, same
// frames) and the mask video, writes its plate (`LaufMaske::saal`, see saal/rechnen.hpp), and only
// then is the frame store deleted; a failed plate keeps the frame store and fails the stage. A
// mask is reused only together with its plate. When the plate model "lama.mlmodelc" cannot be
// ensured, one "[maske] Saal-Modell nicht ladbar (…)" line is written and no plate follows.
//
// Models (folders in `modelle`, downloaded as "<folder>.zip" when their marker is missing): the
// large network "birefnet.mlmodelc", the small one "birefnet-lite.mlmodelc", and for stage
// "genau" the segmentation runtime "cutie-laufzeit" (marker "cutie_dienst.py"; its archive name
// from VESK_CUTIE_ZIP, default "cutie-laufzeit-linux-x86_64.zip"; PLENVIK_CUTIE_LAUFZEIT names a
// ready folder instead). Async: runs in the render's task; the computation goes to the blocking pool.
#pragma once

#include <filesystem>
#include <memory>

#include "rechengrund/sperre.hpp"
#include "auftrag/stufen.hpp"
#include "lib/app.hpp"
#include "personen/netz.hpp"

namespace vesk::maske {

std::filesystem::path modell_sicherstellen(const App& app);
std::filesystem::path cutie_sicherstellen(const App& app);

using GrossesNetz = rechengrund::Gesperrt<personen::Personen>;

// The large network, opened on the first successful call (later paths are ignored) and shared by
// every mask computation until `netz_freigeben`.
std::shared_ptr<GrossesNetz> netz(const std::filesystem::path& ordner);
// Lets the large network go: it closes (its weights and its runtime's buffers, most of a render's
// memory) when the last computation that holds it ends. Each mask stage calls it when it is done,
// also when it failed, so the encode that follows does not carry it; the next stage opens it anew.
void netz_freigeben();
// Whether the large network is open.
bool netz_offen();

auftrag::MaskeClip clip_sicherstellen(const auftrag::StufenKontext& kontext);
auftrag::MaskenLaeufe laeufe_sicherstellen(const auftrag::StufenKontext& kontext);

}  // namespace vesk::maske
