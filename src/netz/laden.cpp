/*
 * Streams a response body into a partial file and puts that file in the target's place once the
 * transfer has ended and the body is long enough.
 */
#include "netz/laden.hpp"

#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "lib/fehler.hpp"
#include "lib/teildatei.hpp"

namespace vesk::netz {

namespace fs = std::filesystem;

std::uint64_t in_datei_laden(const Laden& a) {
  std::optional<TeilDatei> datei;
  // A refused head is only remembered: the callback stops the transfer by returning false, holen
  // returns normally, and the error is thrown afterwards.
  std::optional<Kopf> abgelehnt;
  std::optional<std::uint64_t> gesamt;
  std::uint64_t geladen = 0;
  std::uint64_t gemeldet = 0;
  try {
    holen(
        a.adresse,
        [&](const Kopf& kopf) {
          if (!kopf.erfolg()) {
            abgelehnt = kopf;
            return false;
          }
          gesamt = kopf.laenge;
          datei.emplace(a.teil);
          datei->behalten();
          return true;
        },
        [&](std::string_view stueck) {
          datei->anhaengen(stueck);
          geladen += stueck.size();
          if (geladen - gemeldet > a.schritt) {
            gemeldet = geladen;
            if (a.fortschritt) a.fortschritt(geladen, gesamt);
          }
        });
  } catch (const Transportfehler& e) {
    throw Fehler((e.kopf_erhalten ? a.nach_kopf : a.vor_kopf) + e.what());
  }
  if (abgelehnt) throw Fehler(a.vor_kopf + "HTTP " + abgelehnt->status_text());
  // Without a refused head the callback has accepted one, so datei holds a file here, even for an
  // empty body.
  datei->sichern();
  if (geladen < a.mindestgroesse) {
    std::error_code egal;
    fs::remove(a.teil, egal);
    throw Fehler(fmt::format("Download unvollständig ({} Bytes)", geladen));
  }
  datei->ablegen(a.ziel);
  return geladen;
}

}  // namespace vesk::netz
