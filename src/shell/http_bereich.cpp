/*
 * Decides whether an address lies inside the HTTP scope. Addresses go through url_zerlegen and
 * patterns through muster_lesen, and both end in the same normal form: lower-case scheme and host,
 * and port -1 for the scheme's default. im_http_bereich can therefore compare the parts directly,
 * and a change to the normal form on one side has to be made on the other too. http_bereich()
 * builds the pattern list from build settings and environment.
 */
#include "shell/http_bereich.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <curl/curl.h>

#include "lib/fehler.hpp"

#ifndef VESK_PLATTFORM_HOST
#define VESK_PLATTFORM_HOST "tarvelo.de"
#endif
#ifndef VESK_MAKER_DOMAIN
#define VESK_MAKER_DOMAIN "tarvelo.de"
#endif
#ifndef VESK_DEV_BACKEND_HOST
#define VESK_DEV_BACKEND_HOST "localhost:8787"
#endif
#ifndef VESK_BACKEND_DOMAIN
#define VESK_BACKEND_DOMAIN "supabase.co"
#endif
#ifndef VESK_SPEICHER_DOMAIN
#define VESK_SPEICHER_DOMAIN "r2.dev"
#endif

namespace vesk::shell {

namespace {

std::string klein(std::string_view s) {
  std::string r(s);
  // The unsigned char parameter matters: std::tolower is undefined for negative char values.
  std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return std::tolower(c); });
  return r;
}

std::optional<int> port_lesen(std::string_view s) {
  // Five digits at most keep p below 100000, so it can't overflow; 65536 to 99999 are refused
  // after the loop.
  if (s.empty() || s.size() > 5) return std::nullopt;
  int p = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    p = p * 10 + (c - '0');
  }
  if (p > 65535) return std::nullopt;
  return p;
}

// Any scheme but https gets 80. muster_lesen calls this before it checks the scheme, and a wrong
// one throws there afterwards.
int standard_port(std::string_view schema) { return schema == "https" ? 443 : 80; }

bool host_zeichen_gut(std::string_view host) {
  if (host.empty()) return false;
  return std::all_of(host.begin(), host.end(), [](unsigned char c) {
    // Allows the asterisk anywhere; muster_lesen checks its place.
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '*';
  });
}

// One part of a parsed address; nullopt when the address has none.
std::optional<std::string> teil(CURLU* griff, CURLUPart art, unsigned int flaggen) {
  char* wert = nullptr;
  if (curl_url_get(griff, art, &wert, flaggen) != CURLUE_OK || wert == nullptr) return std::nullopt;
  std::string text(wert);
  curl_free(wert);
  return text;
}

// A variable that is set but empty counts as unset.
std::string umgebung_oder(const char* name, const char* standard) {
  const char* wert = std::getenv(name);
  return (wert != nullptr && wert[0] != '\0') ? wert : standard;
}

}  // namespace

std::optional<UrlTeile> url_zerlegen(std::string_view url) {
  for (unsigned char c : url) {
    // Bytes from 0x80 up pass here and are left to the host check below.
    if (c <= 0x20 || c == 0x7F) return std::nullopt;
  }
  // "<scheme>://<host>…" only: libcurl also takes "https:/host" and "https:///host".
  const auto trenner = url.find("://");
  if (trenner == std::string_view::npos || trenner + 3 >= url.size() || url[trenner + 3] == '/' ||
      url[trenner + 3] == '\\')
    return std::nullopt;
  // Copies of UrlTeile share this one handle, and the last of them frees it. A change made through
  // one copy is seen by all.
  std::shared_ptr<CURLU> griff(curl_url(), curl_url_cleanup);
  if (!griff) return std::nullopt;
  const std::string text(url);
  if (curl_url_set(griff.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  UrlTeile teile;
  teile.text = text;
  auto schema = teil(griff.get(), CURLUPART_SCHEME, 0);
  auto host = teil(griff.get(), CURLUPART_HOST, 0);
  // The flag makes libcurl report 443 or 80 when the address names no port, so a missing port is
  // no error in the next check.
  auto port = teil(griff.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!schema || !host || !port) return std::nullopt;
  teile.schema = klein(*schema);
  if (teile.schema != "http" && teile.schema != "https") return std::nullopt;
  teile.mit_benutzer = teil(griff.get(), CURLUPART_USER, 0) || teil(griff.get(), CURLUPART_PASSWORD, 0) ||
                       teil(griff.get(), CURLUPART_OPTIONS, 0);
  teile.host = klein(*host);
  // "[::1]" becomes "::1". Empty brackets fall to the other branch, whose character check rejects
  // them.
  if (teile.host.size() > 2 && teile.host.front() == '[' && teile.host.back() == ']') {
    teile.host = teile.host.substr(1, teile.host.size() - 2);
    if (!std::all_of(teile.host.begin(), teile.host.end(),
                     [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; }))
      return std::nullopt;  // zone ids and anything else beyond a plain IPv6 literal
  } else {
    // Plain ASCII names only: an international name would reach the resolver in another form
    // than the one checked here.
    if (!std::all_of(teile.host.begin(), teile.host.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_'; }))
      return std::nullopt;
    // A trailing dot names the same host; drop it so "tarvelo.de." cannot slip past a pattern.
    if (!teile.host.empty() && teile.host.back() == '.') teile.host.pop_back();
  }
  if (teile.host.empty()) return std::nullopt;
  auto p = port_lesen(*port);
  if (!p) return std::nullopt;
  teile.port = *p == standard_port(teile.schema) ? -1 : *p;
  auto pfad = teil(griff.get(), CURLUPART_PATH, 0);
  auto abfrage = teil(griff.get(), CURLUPART_QUERY, 0);
  // The fragment is left out: "/a?b=1#c" gives "/a?b=1".
  teile.pfad = (pfad && !pfad->empty() ? *pfad : "/") + (abfrage ? "?" + *abfrage : "");
  // Moved last, since the calls of teil above still read from the handle.
  teile.griff = std::move(griff);
  return teile;
}

HttpMuster muster_lesen(std::string_view text) {
  const std::string fehler = "HTTP-Bereich lesen: ungültiges Muster " + std::string(text);
  auto trenner = text.find("://");
  if (trenner == std::string_view::npos || text.size() < 4 || text.substr(text.size() - 3) != "/**") {
    throw Fehler(fehler);
  }
  HttpMuster m;
  m.schema = klein(text.substr(0, trenner));
  std::string_view autoritaet = text.substr(trenner + 3, text.size() - 3 - (trenner + 3));
  if (auto doppelpunkt = autoritaet.find(':'); doppelpunkt != std::string_view::npos) {
    auto p = port_lesen(autoritaet.substr(doppelpunkt + 1));
    if (!p) throw Fehler(fehler);
    m.port = *p == standard_port(m.schema) ? -1 : *p;
    autoritaet = autoritaet.substr(0, doppelpunkt);
  }
  m.host = klein(autoritaet);
  // The search for an asterisk skips the first character only if the last "*." stands at the
  // start. So "*.tarvelo.de" passes, while "a*.de" and "*.*.de" are refused.
  if ((m.schema != "http" && m.schema != "https") || !host_zeichen_gut(m.host) ||
      m.host.find('*', m.host.rfind("*.") == 0 ? 1 : 0) != std::string::npos) {
    throw Fehler(fehler);
  }
  return m;
}

// An address that can't be parsed counts as outside.
bool im_http_bereich(const std::vector<HttpMuster>& bereich, std::string_view url) {
  auto teile = url_zerlegen(url);
  return teile && im_http_bereich(bereich, *teile);
}

bool im_http_bereich(const std::vector<HttpMuster>& bereich, const UrlTeile& teile) {
  if (teile.mit_benutzer) return false;
  return std::any_of(bereich.begin(), bereich.end(), [&](const HttpMuster& m) {
    // A pattern without a port covers the default port only, not every port.
    if (m.schema != teile.schema || m.port != teile.port) return false;
    if (m.host.rfind("*.", 0) == 0) {
      std::string_view domain = std::string_view(m.host).substr(1);  // ".tarvelo.de"
      // The leading dot stays in the comparison: "shop.tarvelo.de" matches, "xtarvelo.de" doesn't,
      // and "tarvelo.de" is shorter than the suffix.
      return teile.host.size() > domain.size() &&
             std::string_view(teile.host).substr(teile.host.size() - domain.size()) == domain;
    }
    return m.host == teile.host;
  });
}

// Environment and patterns are read anew on each call. One malformed value makes the whole call
// throw Fehler, so no partial scope is returned.
std::vector<HttpMuster> http_bereich() {
  return {
      muster_lesen("https://" + umgebung_oder("VESK_PLATTFORM_HOST", VESK_PLATTFORM_HOST) + "/**"),
      muster_lesen("https://*." + umgebung_oder("VESK_MAKER_DOMAIN", VESK_MAKER_DOMAIN) + "/**"),
      muster_lesen("http://" + umgebung_oder("VESK_DEV_BACKEND_HOST", VESK_DEV_BACKEND_HOST) + "/**"),
      muster_lesen("https://*." + umgebung_oder("VESK_BACKEND_DOMAIN", VESK_BACKEND_DOMAIN) + "/**"),
      muster_lesen("https://*." + umgebung_oder("VESK_SPEICHER_DOMAIN", VESK_SPEICHER_DOMAIN) + "/**"),
  };
}

// Fixed at compile time by VESK_ENTWICKLUNG; no environment variable changes it.
bool entwicklungsbau() {
#ifdef VESK_ENTWICKLUNG
  return true;
#else
  return false;
#endif
}

}  // namespace vesk::shell
