// The HTTP scope of the page's fetch extension: which addresses the page may reach through the
// native fetch. Patterns have the form "<scheme>://<host>[:<port>]/**", where the host may start
// with "*." for any subdomain (never the bare domain). Pure functions; any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct Curl_URL CURLU;

namespace vesk::shell {

// An address as libcurl's own parser reads it. The request is made from `griff`, the very handle
// the parts were read from, so a check of the parts and the connection can never read one text
// differently.
struct UrlTeile {
  std::string text;    // as given
  std::string schema;  // lower case
  std::string host;    // lower case, without brackets and a trailing dot
  int port = -1;       // -1: the scheme's default port
  bool mit_benutzer = false;  // user, password or login options before the host
  std::string pfad;    // path with query, "/" at least
  std::shared_ptr<CURLU> griff;
};

// Parses an absolute http(s) address. nullopt for anything else (other schemes, no host,
// spaces or control characters, a bad port, a host that is not plain ASCII).
std::optional<UrlTeile> url_zerlegen(std::string_view url);

struct HttpMuster {
  std::string schema;
  std::string host;  // "tarvelo.de" or "*.tarvelo.de"
  int port = -1;
};

// "https://*.tarvelo.de/**" → pattern; throws Fehler on a malformed pattern.
HttpMuster muster_lesen(std::string_view text);

// True when `url` lies inside one of the patterns. Addresses with user info never do.
bool im_http_bereich(const std::vector<HttpMuster>& bereich, std::string_view url);
bool im_http_bereich(const std::vector<HttpMuster>& bereich, const UrlTeile& teile);

// The five patterns of the page's HTTP scope, from the build settings; each host can be
// replaced at run time by an environment variable (tests): VESK_PLATTFORM_HOST,
// VESK_MAKER_DOMAIN, VESK_DEV_BACKEND_HOST, VESK_BACKEND_DOMAIN, VESK_SPEICHER_DOMAIN.
std::vector<HttpMuster> http_bereich();

// True in development builds (plain http allowed in the fetch, developer tools enabled).
bool entwicklungsbau();

}  // namespace vesk::shell
