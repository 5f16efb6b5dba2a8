// The program's one HTTP client (libcurl): a streamed GET for downloads and a streamed PUT for
// uploads. Every module that talks to a server over the network uses this header.
//
// Safety rules that hold for every request:
// - https only, also for every redirect; any other scheme (http, file, …) is refused with a German
//   text before a connection is made (`Transportfehler`, `kopf_erhalten` false).
// - Trust: the system's CA store, plus, only when the environment variable VESK_TEST_CA names a
//   PEM file, that one certificate (the loopback servers of the tests).
// - Connect time-out and a stall time-out (no byte for a while); no overall limit, so large files
//   on slow lines still arrive.
// - Nothing here logs: addresses may be pre-signed and carry secrets, so they never appear in a
//   log line or an error text.
//
// Errors: transport failures (name resolution, connection, TLS, refused scheme, a body that breaks
// off or ends short of its Content-Length) throw `Transportfehler` with curl's own error text (or
// ours for the scheme and short-body checks). An HTTP status outside 2xx is NOT an error here: the
// caller gets it in `Kopf` and words its own message. An exception thrown by a caller's callback
// ends the transfer and reaches the caller unchanged.
//
// Threads: blocking calls, any thread; each call uses its own curl handle, nothing is shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/fehler.hpp"

namespace vesk::netz {

// The head of the final response (after redirects).
struct Kopf {
  long status = 0;                      // e.g. 404
  std::string grund;                    // standard reason phrase of the status ("Not Found");
                                        // the server's own phrase for codes without one
  std::optional<std::uint64_t> laenge;  // Content-Length; none when absent (chunked, close-delimited)
  std::string inhaltstyp;               // Content-Type as sent, empty when absent

  bool erfolg() const { return status >= 200 && status <= 299; }
  std::string status_text() const;      // "404 Not Found"
};

struct Transportfehler : Fehler {
  Transportfehler(const std::string& text, bool kopf_erhalten) : Fehler(text), kopf_erhalten(kopf_erhalten) {}
  // true: the response head had been handed to the caller, so the body broke off
  // ("Download abgebrochen"); false: the request itself failed ("Download fehlgeschlagen").
  bool kopf_erhalten;
};

struct Zeitgrenzen {
  long verbinden_s = 30;    // until the TLS connection stands
  long stillstand_s = 60;   // abort when no byte moved for this long
};

// Called once with the final head, before any body byte. Return false to not read the body (for
// example on a status outside 2xx); the call then returns normally with that head.
using KopfFn = std::function<bool(const Kopf&)>;
// Called with each chunk of the body as the network delivers it, in order.
using StueckFn = std::function<void(std::string_view)>;

// Streamed GET. Returns the head. When the head announced a length and the body delivered fewer
// bytes, throws `Transportfehler` (kopf_erhalten true): a short body never counts as complete.
Kopf holen(const std::string& adresse, const KopfFn& bei_kopf, const StueckFn& bei_stueck,
           const Zeitgrenzen& zeit = {});

// The body source of an upload: fill `puffer` with at most `groesse` bytes, return the count,
// 0 at the end. Throws on a read error (the transfer then ends with that exception).
using LesenFn = std::function<std::size_t(char* puffer, std::size_t groesse)>;
// Called after every read of the source with the total bytes read into the body so far.
using FortschrittFn = std::function<void(std::uint64_t gelesen)>;

struct Hochladen {
  std::string adresse;
  std::string inhaltstyp;  // Content-Type header
  std::uint64_t laenge = 0;  // Content-Length header; the source must deliver exactly this many bytes
  LesenFn lesen;
  FortschrittFn fortschritt;  // may be empty
  std::size_t lese_groesse = 1024 * 1024;  // the body is read from the source in reads of this size
};

struct HochladenAntwort {
  Kopf kopf;
  std::string koerper;  // the response body's first bytes (at most 64 KiB), raw
};

// Streamed PUT with Content-Type and Content-Length (no "Expect: 100-continue").
HochladenAntwort senden(const Hochladen& auftrag, const Zeitgrenzen& zeit = {});

// The standard reason phrase of an HTTP status code; empty for codes without one.
std::string_view standard_grund(long status);

}  // namespace vesk::netz
