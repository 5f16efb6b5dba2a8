// HTTP requests of the shell with libcurl: the page's fetch extension and the updater. Redirects
// are followed here, one hop at a time, so that `pruefen` sees every address before a
// connection is made to it. Request headers, bodies and addresses (which may be pre-signed) are
// never logged. Blocking; call from a task or the blocking pool.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "shell/http_bereich.hpp"

namespace vesk::shell {

using Kopfzeilen = std::vector<std::pair<std::string, std::string>>;

struct AbrufAnfrage {
  std::string methode = "GET";
  std::string url;
  Kopfzeilen kopf;
  std::string koerper;
  long verbinden_s = 30;        // connect time-out
  long stillstand_s = 60;       // abort when fewer than 1 byte/s arrive for this long
  int max_umleitungen = 10;
};

struct AbrufAntwort {
  long status = 0;
  std::string status_text;
  std::string url;  // the final address after redirects
  Kopfzeilen kopf;  // names in small letters
  std::string koerper;
};

struct AbrufRueckmeldung {
  // Called before each hop's connection with the address as parsed for that connection; throws
  // Fehler to refuse it.
  std::function<void(const UrlTeile& url)> pruefen;
  // Called once with the expected length (0: unknown) and for every piece that arrives.
  std::function<void(std::uint64_t laenge)> beginn;
  std::function<void(std::size_t stueck)> fortschritt;
  const std::atomic<bool>* abgebrochen = nullptr;
};

// Throws Fehler("<schritt>: <ursache>") on refusal, network errors and cancellation; any HTTP
// status is an answer.
AbrufAntwort abrufen(const AbrufAnfrage& anfrage, const AbrufRueckmeldung& rueck,
                     const std::string& schritt = "HTTP-Anfrage");

// The check of the page's fetch: inside the HTTP scope, and https only outside development builds.
void seiten_adresse_pruefen(const std::vector<HttpMuster>& bereich, const UrlTeile& url);

// An address for error texts: without query and fragment (pre-signed addresses carry secrets).
std::string ohne_abfrage(const std::string& url);

}  // namespace vesk::shell
