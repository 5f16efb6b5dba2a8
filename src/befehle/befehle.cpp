/*
 * Takes a named command with its payload, finds its row in a fixed table, runs the row's handler
 * and hands the outcome to a callback. ausfuehren() is the entry: it looks up the name, checks the
 * JSON limits and then runs the row on the spot or as a task, depending on its mode. The rows read
 * their arguments from the shared `Aufruf`, whose failures are thrown and turned into answers by
 * antwort_von(). A command is therefore added by adding a row, without touching the dispatch.
 */
#include "befehle/befehle.hpp"

#include <algorithm>

#include "blende/modell.hpp"
#include "blende/spur.hpp"
#include "blende/vorschau.hpp"
#include "clips/erzeugen.hpp"
#include "clips/quelle_info.hpp"
#include "clips/ton_probe.hpp"
#include "clips/zeigen.hpp"
#include "gesichter/gesichter.hpp"
#include "hochladen/hochladen.hpp"
#include "lib/info.hpp"
#include "lib/json_grenzen.hpp"
#include "lib/laufzeit.hpp"
#include "lokal/lokal.hpp"
#include "lokal/marks.hpp"
#include "lokal/oeffnen.hpp"
#include "nachschaerfen/standbild.hpp"
#include "projekt/projekt.hpp"
#include "quellen/holen.hpp"
#include "rahmen/rahmen.hpp"
#include "spur_quelle/bereich.hpp"
#include "spur_quelle/clip.hpp"
#include "spur_quelle/fenster.hpp"
#include "spur_quelle/job.hpp"
#include "takt/dienst.hpp"
#include "takt/verfahren.hpp"
#include "ton/ton.hpp"

namespace vesk {

// Finds one argument in the payload. A missing key throws when the argument is required and gives
// null when it is optional. The returned pointer refers into `nutzlast` and must not be used after
// this `Aufruf` is gone.
const json* Aufruf::roh(std::string_view schluessel, bool optional) const {
  const std::string key(schluessel);
  // Raw bytes have no keys, so even an optional argument fails here instead of counting as absent.
  if (std::holds_alternative<Bytes>(nutzlast)) {
    throw Fehler("Argumente lesen: invalid args `" + key + "` for command `" + befehl + "`: command " + befehl +
                 " expected a value for key " + key + " but the IPC call used a bytes payload");
  }
  const json& objekt = std::get<json>(nutzlast);
  const json* wert = nullptr;
  // A JSON payload that is no object, such as an array, falls through with `wert` still null and
  // is handled like a missing key.
  if (objekt.is_object()) {
    auto it = objekt.find(key);
    if (it != objekt.end()) wert = &*it;
  }
  // An explicit null equals absence for optional arguments alone. For a required one the null is
  // returned as the value, and the caller has to deal with it.
  if (wert == nullptr || (optional && wert->is_null())) {
    if (optional) return nullptr;
    throw Fehler("Argumente lesen: invalid args `" + key + "` for command `" + befehl + "`: command " + befehl +
                 " missing required key " + key);
  }
  return wert;
}

// Builds the message for a value that is present but does not fit, with the same opening as the
// errors of roh(), so that both kinds read alike.
std::string Aufruf::ungueltig(std::string_view schluessel, const std::string& beschreibung) const {
  return "Argumente lesen: invalid args `" + std::string(schluessel) + "` for command `" + befehl + "`: " + beschreibung;
}

// Builds the text alone. ausfuehren() does not send it for an unknown name but reports false,
// which leaves the answer to its caller.
std::string unbekannter_befehl(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

namespace {

// Turns every outcome into an `Antwort`, including argument errors, since the handler reads its
// arguments inside this try. Without it an exception would leave the callback without an answer
// and, for an async row, escape from the task.
Antwort antwort_von(const Aufruf& aufruf, Wert (*handler)(const Aufruf&)) {
  try {
    return {true, handler(aufruf), {}};
  } catch (const std::exception& e) {
    return {false, ojson(nullptr), e.what()};
  } catch (...) {
    // Catches thrown values that are no std::exception and so carry no text to pass on.
    return {false, ojson(nullptr), "Unbekannter Fehler"};
  }
}

}  // namespace

// Returns true when the name is known; the answer then comes through `antworten`, possibly after
// the return. With false the callback has not been called, and the caller must reply itself.
bool ausfuehren(const App& app, std::string_view name, Nutzlast nutzlast,
                std::function<void(Antwort)> antworten) {
  const auto& tabelle = befehls_tabelle();
  // Names are compared exactly, and the first matching row wins, so a second row with the same
  // name would never run.
  auto zeile = std::find_if(tabelle.begin(), tabelle.end(), [&](const Befehl& b) { return b.name == name; });
  if (zeile == tabelle.end()) return false;
  // Deeper values would overflow the stack of the handlers' copies and dumps.
  if (const json* objekt = std::get_if<json>(&nutzlast)) {
    if (auto grund = json_grenzen::wert_pruefen(*objekt)) {
      // A refused payload is still an answered command, hence the true below. The handler does not
      // run.
      antworten({false, ojson(nullptr), "Argumente lesen: " + *grund});
      return true;
    }
  }
  // Shared ownership keeps the call alive for a task that outlasts this function. The name is
  // copied because the view may refer to text the caller soon releases, and the payload is moved
  // only after the check above has read it.
  auto aufruf = std::make_shared<Aufruf>(app, std::string(name), std::move(nutzlast));
  // A sync row runs on the caller's thread and has answered before this function returns. A
  // handler that takes long belongs in an async row, or it holds up the caller.
  if (zeile->modus == Modus::Sync) {
    antworten(antwort_von(*aufruf, zeile->ausfuehren));
    return true;
  }
  // The closure owns all it needs: the shared call, the handler's function pointer and the moved
  // callback. From here on `antworten` is empty in this function and must not be called.
  laufzeit::aufgabe([aufruf, handler = zeile->ausfuehren, antworten = std::move(antworten)] {
    antworten(antwort_von(*aufruf, handler));
  });
  return true;
}

// ---------------------------------------------------------------------------------------------
// The command table. Each row reads its arguments one statement at a time, in the order of its
// argument list, then calls the module's handler. Rows stand in registration order.
// ---------------------------------------------------------------------------------------------

const std::vector<Befehl>& befehls_tabelle() {
  // Built on the first call and kept until the program ends; C++ makes this initialisation
  // thread-safe. The lambdas capture nothing, which lets them convert to the plain function
  // pointer a row stores.
  static const std::vector<Befehl> tabelle = {
      {"app_info", Modus::Sync, [](const Aufruf&) -> Wert { return ojson(app_info()); }},
      {"im_browser_oeffnen", Modus::Sync,
       [](const Aufruf& a) -> Wert {
         auto url = a.arg<std::string>("url");
         im_browser_oeffnen(a.app, url);
         // Handlers without a result answer with JSON null, so success still carries a value.
         return ojson(nullptr);
       }},
      {"musik_ziehen", Modus::Async,
       [](const Aufruf& a) -> Wert {
         // Separate statements matter because C++ does not fix the order in which function
         // arguments are evaluated. When several are missing, this order decides which one the
         // error names: here `titelPfad` before `speed`.
         auto titel_pfad = a.arg<std::string>("titelPfad");
         auto speed = a.arg<double>("speed");
         auto method = a.arg<std::string>("method");
         return ojson(ton::musik_ziehen(a.app, titel_pfad, speed, method));
       }},
      {"quelle_ton", Modus::Async,
       [](const Aufruf& a) -> Wert {
         // The quoted keys are the contract with the caller and appear in error texts. Renaming
         // the local variable is harmless, while changing the key makes existing calls fail as
         // missing.
         auto media_id = a.arg<std::string>("mediaId");
         auto quelle_pfad = a.arg<std::string>("quellePfad");
         return ojson(ton::quelle_ton(a.app, media_id, quelle_pfad));
       }},
      {"quelle_effekte_speichern", Modus::Sync,
       [](const Aufruf& a) -> Wert {
         auto media_id = a.arg<std::string>("mediaId");
         // Taken as plain JSON, so this row does not check the shape of the effects.
         auto effekte = a.arg<json>("effekte");
         projekt::quelle_effekte_speichern(a.app, media_id, effekte);
         return ojson(nullptr);
       }},
      {"quelle_effekte_laden", Modus::Sync,
       [](const Aufruf& a) -> Wert {
         auto media_id = a.arg<std::string>("mediaId");
         return ojson(projekt::quelle_effekte_laden(a.app, media_id));
       }},
      {"projekt_speichern", Modus::Sync,
       [](const Aufruf& a) -> Wert {
         auto mark_id = a.arg<std::string>("markId");
         auto projekt = a.arg<json>("projekt");
         auto beiseite = a.arg<std::optional<bool>>("beiseite");
         // Leaving out `beiseite` means false, so callers need to send it only to turn it on.
         projekt::projekt_speichern(a.app, mark_id, projekt, beiseite.value_or(false));
         return ojson(nullptr);
       }},
      {"projekt_laden", Modus::Sync,
       [](const Aufruf& a) -> Wert {
         auto mark_id = a.arg<std::string>("markId");
         return ojson(projekt::projekt_laden(a.app, mark_id));
       }},
      {"gesichter_bereitstellen", Modus::Async,
       [](const Aufruf& a) -> Wert {
         auto media_id = a.arg<std::string>("mediaId");
         auto quelle_pfad = a.arg<std::string>("quellePfad");
         auto breite = a.arg<std::uint32_t>("breite");
         auto hoehe = a.arg<std::uint32_t>("hoehe");
         // The whole list is converted before the handler starts; an entry that cannot be read
         // fails the command before any work is done.
         auto bereiche = a.arg<std::vector<spur_quelle::Stueck>>("bereiche");
         return ojson(gesichter::gesichter_bereitstellen(a.app, media_id, quelle_pfad, breite, hoehe, bereiche));
       }},
      {"rahmen_bereitstellen", Modus::Async,
       [](const Aufruf& a) -> Wert {
         auto media_id = a.arg<std::string>("mediaId");
         auto quelle_pfad = a.arg<std::string>("quellePfad");
         auto breite = a.arg<std::uint32_t>("breite");
         auto hoehe = a.arg<std::uint32_t>("hoehe");
         auto bereiche = a.arg<std::vector<spur_quelle::Stueck>>("bereiche");
         return ojson(rahmen::rahmen_bereitstellen(a.app, media_id, quelle_pfad, breite, hoehe, bereiche));
       }},
      {"schaerfen_standbild", Modus::Async,
       [](const Aufruf& a) -> Wert {
         auto media_id = a.arg<std::string>("mediaId");
         auto quelle_pfad = a.arg<std::string>("quellePfad");
         // Time and strength are both doubles, so the compiler would not notice if they were
         // swapped. Their order must follow the handler's parameters.
         auto zeit = a.arg<double>("zeit");
         auto staerke = a.arg<double>("staerke");
         return ojson(nachschaerfen::schaerfen_standbild(a.app, media_id, quelle_pfad, zeit, staerke));
       }},
      {"spur_bereich_nachrechnen", Modus::Async,
       [](const Aufruf& a) -> Wert {
         auto media_id = a.arg<std::string>("mediaId");
         auto von_bild = a.arg<std::uint32_t>("vonBild");
         auto bis_bild = a.arg<std::uint32_t>("bisBild");
         // Stays an optional on its way into the handler, which can thus tell "no hint" from a
         // hint with default values.
         auto hinweis = a.arg<std::optional<spur_quelle::Hinweis>>("hinweis");
         return ojson(spur_quelle::spur_bereich_nachrechnen(a.app, media_id, von_bild, bis_bild, hinweis));
       }},
      {"spur_clip_bereitstellen", Modus::Async,
       [](const Aufruf& a) -> Wert {
         auto media_id = a.arg<std::string>("mediaId");
         auto mark_id = a.arg<std::string>("markId");
         auto stuecke = a.arg<std::vector<spur_quelle::SpurStueck>>("stuecke");
         return ojson(spur_quelle::spur_clip_bereitstellen(a.app, media_id, mark_id, stuecke));
       }},
      {"spur_fenster", Modus::Async,
       [](const Aufruf& a) -> Wert {
         auto media_id = a.arg<std::string>("mediaId");
         auto von_bild = a.arg<std::uint32_t>("vonBild");
         auto anzahl = a.arg<std::uint32_t>("anzahl");
         // Returned without the `ojson(...)` wrapper used by the other rows with a result, so the
         // handler's own return type must convert to `Wert`.
         return spur_quelle::spur_fenster(a.app, media_id, von_bild, anzahl);
       }},
      {"spur_quelle_stoppen", Modus::Sync,
       [](const Aufruf& a) -> Wert {
         auto media_id = a.arg<std::string>("mediaId");
         // Takes no `app`; the media id alone selects what to stop. As a sync row it has passed
         // the request on before ausfuehren() returns.
         spur_quelle::spur_quelle_stoppen(media_id);
         return ojson(nullptr);
       }},
      {"spur_quelle_vorrang", Modus::Sync,
       [](const Aufruf& a) -> Wert {
         auto media_id = a.arg<std::string>("mediaId");
         auto ab_sekunde = a.arg<double>("abSekunde");
         // Like the stop above, this runs at once on the caller's thread, so the handler should
         // merely record the wish and not compute anything itself.
         spur_quelle::spur_quelle_vorrang(media_id, ab_sekunde);
         return ojson(nullptr);
       }},
      {"spur_quelle_stand", Modus::Async,
       [](const Aufruf& a) -> Wert {
         auto media_id = a.arg<std::string>("mediaId");
         return ojson(spur_quelle::spur_quelle_stand(a.app, media_id));
       }},
      {"spur_quelle_starten", Modus::Async,
       [](const Aufruf& a) -> Wert {
         auto media_id = a.arg<std::string>("mediaId");
         auto quelle_pfad = a.arg<std::string>("quellePfad");
         auto breite = a.arg<std::uint32_t>("breite");
         auto hoehe = a.arg<std::uint32_t>("hoehe");
         auto ab_sekunde = a.arg<double>("abSekunde");
         // Runs as a task, so the caller may send further commands before this answer arrives.
         return ojson(spur_quelle::spur_quelle_starten(a.app, media_id, quelle_pfad, breite, hoehe, ab_sekunde));
       }},
      {"takt_quelle", Modus::Async,
       [](const Aufruf& a) -> Wert {
         auto media_id = a.arg<std::string>("mediaId");
         auto quelle_pfad = a.arg<std::string>("quellePfad");
         return ojson(takt::takt_quelle(a.app, media_id, quelle_pfad));
       }},
      {"takt_modell_vorhanden", Modus::Sync,
       [](const Aufruf& a) -> Wert { return ojson(takt::takt_modell_vorhanden(a.app)); }},
      {"takt_verfahren", Modus::Async, [](const Aufruf&) -> Wert { return ojson(takt::takt_verfahren()); }},
      {"takt_messen", Modus::Async,
       [](const Aufruf& a) -> Wert {
         auto quelle_pfad = a.arg<std::string>("quellePfad");
         auto start = a.arg<double>("start");
         auto end = a.arg<double>("end");
         return ojson(takt::takt_messen(a.app, quelle_pfad, start, end));
       }},
      {"datei_groesse", Modus::Async,
       [](const Aufruf& a) -> Wert {
         auto pfad = a.arg<std::string>("pfad");
         return ojson(hochladen::datei_groesse(a.app, pfad));
       }},
      {"datei_hochladen", Modus::Async,
       [](const Aufruf& a) -> Wert {
         auto pfad = a.arg<std::string>("pfad");
         auto url = a.arg<std::string>("url");
         auto content_type = a.arg<std::string>("contentType");
         auto schluessel = a.arg<std::string>("schluessel");
         // Four neighbouring strings go in here, and a mix-up would still compile. Keep them in
         // the order of the handler's parameters.
         return ojson(hochladen::datei_hochladen(a.app, pfad, url, content_type, schluessel));
       }},
      {"poster_erzeugen", Modus::Async,
       [](const Aufruf& a) -> Wert {
         auto clip_pfad = a.arg<std::string>("clipPfad");
         auto dauer = a.arg<double>("dauer");
         return ojson(hochladen::poster_erzeugen(a.app, clip_pfad, dauer));
       }},
      {"modell_vorhanden", Modus::Sync, [](const Aufruf& a) -> Wert { return ojson(blende::modell_vorhanden(a.app)); }},
      {"blende_spur", Modus::Async,
       [](const Aufruf& a) -> Wert {
         // All settings travel in one object under the key `auftrag`, so a new setting extends
         // that type and leaves this row as it is.
         auto auftrag = a.arg<blende::SpurAuftrag>("auftrag");
         return ojson(blende::blende_spur(a.app, auftrag));
       }},
      {"blende_vorschau", Modus::Async,
       [](const Aufruf& a) -> Wert {
         auto pfad = a.arg<std::string>("pfad");
         auto zeit = a.arg<double>("zeit");
         auto breite = a.arg<std::uint32_t>("breite");
         auto hoehe = a.arg<std::uint32_t>("hoehe");
         auto band = a.arg<std::optional<float>>("band");
         // A missing `band` is handed on as an empty optional; this row sets no default of its
         // own.
         return ojson(blende::blende_vorschau(a.app, pfad, zeit, breite, hoehe, band));
       }},
      {"im_finder_zeigen", Modus::Sync,
       [](const Aufruf& a) -> Wert {
         auto pfad = a.arg<std::string>("pfad");
         clips::im_finder_zeigen(a.app, pfad);
         return ojson(nullptr);
       }},
      {"ton_probe_erzeugen", Modus::Async,
       [](const Aufruf& a) -> Wert {
         auto auftrag = a.arg<clips::ClipAuftrag>("auftrag");
         // The job is local to this call and not read again, so it is moved to spare a copy of its
         // lists and texts. The handler can then change it freely as its own working copy.
         return ojson(clips::ton_probe_erzeugen(a.app, std::move(auftrag)));
       }},
      {"clip_erzeugen", Modus::Async,
       [](const Aufruf& a) -> Wert {
         auto auftrag = a.arg<clips::ClipAuftrag>("auftrag");
         // Takes the same job type as the sound preview above, so a field added to it reaches both
         // commands.
         return ojson(clips::clip_erzeugen(a.app, std::move(auftrag)));
       }},
      {"quelle_info", Modus::Async,
       [](const Aufruf& a) -> Wert {
         auto pfad = a.arg<std::string>("pfad");
         return ojson(clips::quelle_info(a.app, pfad));
       }},
      {"datei_sichern", Modus::Async,
       [](const Aufruf& a) -> Wert {
         auto pfad = a.arg<std::string>("pfad");
         auto vorschlag = a.arg<std::string>("vorschlag");
         auto gesichert = lokal::datei_sichern(a.app, pfad, vorschlag);
         // An empty result becomes JSON null inside a successful answer. The caller must test for
         // null, because no error is reported for it.
         return gesichert ? ojson(*gesichert) : ojson(nullptr);
       }},
      {"lokal_vergessen", Modus::Sync,
       [](const Aufruf& a) -> Wert {
         auto media_id = a.arg<std::string>("mediaId");
         lokal::vergessen(a.app, media_id);
         return ojson(nullptr);
       }},
      {"lokal_marks_laden", Modus::Sync,
       [](const Aufruf& a) -> Wert {
         auto media_id = a.arg<std::string>("mediaId");
         return ojson(lokal::marks_laden(a.app, media_id));
       }},
      {"lokal_marks_speichern", Modus::Sync,
       [](const Aufruf& a) -> Wert {
         auto media_id = a.arg<std::string>("mediaId");
         // The marks pass through as plain JSON; the media id is read first, so a call lacking
         // both is told about the id.
         auto marks = a.arg<json>("marks");
         lokal::marks_speichern(a.app, media_id, marks);
         return ojson(nullptr);
       }},
      {"lokal_wieder", Modus::Sync,
       [](const Aufruf& a) -> Wert {
         auto media_id = a.arg<std::string>("mediaId");
         return ojson(lokal::wieder(a.app, media_id));
       }},
      {"lokal_liste", Modus::Sync,
       [](const Aufruf& a) -> Wert {
         auto art = a.arg<std::string>("art");
         return ojson(lokal::liste(a.app, art));
       }},
      {"lokal_oeffnen", Modus::Async,
       [](const Aufruf& a) -> Wert {
         auto art = a.arg<std::string>("art");
         auto eintrag = lokal::oeffnen(a.app, art);
         // As with `datei_sichern`, having no entry to return is a successful null and not an
         // error.
         return eintrag ? ojson(*eintrag) : ojson(nullptr);
       }},
      {"musik_laden", Modus::Async,
       [](const Aufruf& a) -> Wert {
         auto media_id = a.arg<std::string>("mediaId");
         auto url = a.arg<std::string>("url");
         return ojson(quellen::musik_laden(a.app, media_id, url));
       }},
      {"quelle_laden", Modus::Async,
       [](const Aufruf& a) -> Wert {
         auto media_id = a.arg<std::string>("mediaId");
         auto url = a.arg<std::string>("url");
         return ojson(quellen::quelle_laden(a.app, media_id, url));
       }},
      {"quelle_vorhanden", Modus::Async,
       [](const Aufruf& a) -> Wert {
         auto media_id = a.arg<std::string>("mediaId");
         auto url = a.arg<std::string>("url");
         auto quelle = quellen::quelle_vorhanden(a.app, media_id, url);
         // Null tells the caller that the handler returned no source; a failure of the lookup
         // itself arrives as an error answer instead.
         return quelle ? ojson(*quelle) : ojson(nullptr);
       }},
  };
  // The reference stays valid for the rest of the run, which is why ausfuehren() can hold an
  // iterator into the table without copying the row.
  return tabelle;
}

}  // namespace vesk
