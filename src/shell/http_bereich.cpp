#include "shell/http_bereich.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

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
  std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return std::tolower(c); });
  return r;
}

std::optional<int> port_lesen(std::string_view s) {
  if (s.empty() || s.size() > 5) return std::nullopt;
  int p = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    p = p * 10 + (c - '0');
  }
  if (p > 65535) return std::nullopt;
  return p;
}

int standard_port(std::string_view schema) { return schema == "https" ? 443 : 80; }

bool host_zeichen_gut(std::string_view host) {
  if (host.empty()) return false;
  return std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '*';
  });
}

std::string umgebung_oder(const char* name, const char* standard) {
  const char* wert = std::getenv(name);
  return (wert != nullptr && wert[0] != '\0') ? wert : standard;
}

}  // namespace

std::optional<UrlTeile> url_zerlegen(std::string_view url) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7F) return std::nullopt;
  }
  auto trenner = url.find("://");
  if (trenner == std::string_view::npos) return std::nullopt;
  UrlTeile teile;
  teile.schema = klein(url.substr(0, trenner));
  if (teile.schema != "http" && teile.schema != "https") return std::nullopt;
  std::string_view rest = url.substr(trenner + 3);
  auto ende = rest.find_first_of("/?#\\");
  std::string_view autoritaet = rest.substr(0, ende);
  teile.pfad = ende == std::string_view::npos ? "/" : std::string(rest.substr(ende));
  if (teile.pfad[0] != '/') teile.pfad.insert(0, "/");
  if (auto at = autoritaet.rfind('@'); at != std::string_view::npos) {
    teile.mit_benutzer = true;
    autoritaet = autoritaet.substr(at + 1);
  }
  std::string_view host = autoritaet;
  if (!autoritaet.empty() && autoritaet.front() == '[') {
    auto zu = autoritaet.find(']');
    if (zu == std::string_view::npos) return std::nullopt;
    host = autoritaet.substr(1, zu - 1);
    std::string_view nach = autoritaet.substr(zu + 1);
    if (!nach.empty()) {
      if (nach.front() != ':') return std::nullopt;
      auto p = port_lesen(nach.substr(1));
      if (!p) return std::nullopt;
      teile.port = *p;
    }
  } else if (auto doppelpunkt = autoritaet.find(':'); doppelpunkt != std::string_view::npos) {
    host = autoritaet.substr(0, doppelpunkt);
    auto p = port_lesen(autoritaet.substr(doppelpunkt + 1));
    if (!p) return std::nullopt;
    teile.port = *p;
  }
  teile.host = klein(host);
  // A trailing dot names the same host; drop it so "tarvelo.de." cannot slip past a pattern.
  if (!teile.host.empty() && teile.host.back() == '.') teile.host.pop_back();
  if (teile.host.empty() || teile.host.find('*') != std::string::npos) return std::nullopt;
  if (teile.port == standard_port(teile.schema)) teile.port = -1;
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
  if ((m.schema != "http" && m.schema != "https") || !host_zeichen_gut(m.host) ||
      m.host.find('*', m.host.rfind("*.") == 0 ? 1 : 0) != std::string::npos) {
    throw Fehler(fehler);
  }
  return m;
}

bool im_http_bereich(const std::vector<HttpMuster>& bereich, std::string_view url) {
  auto teile = url_zerlegen(url);
  if (!teile || teile->mit_benutzer) return false;
  return std::any_of(bereich.begin(), bereich.end(), [&](const HttpMuster& m) {
    if (m.schema != teile->schema || m.port != teile->port) return false;
    if (m.host.rfind("*.", 0) == 0) {
      std::string_view domain = std::string_view(m.host).substr(1);  // ".tarvelo.de"
      return teile->host.size() > domain.size() &&
             std::string_view(teile->host).substr(teile->host.size() - domain.size()) == domain;
    }
    return m.host == teile->host;
  });
}

std::vector<HttpMuster> http_bereich() {
  return {
      muster_lesen("https://" + umgebung_oder("VESK_PLATTFORM_HOST", VESK_PLATTFORM_HOST) + "/**"),
      muster_lesen("https://*." + umgebung_oder("VESK_MAKER_DOMAIN", VESK_MAKER_DOMAIN) + "/**"),
      muster_lesen("http://" + umgebung_oder("VESK_DEV_BACKEND_HOST", VESK_DEV_BACKEND_HOST) + "/**"),
      muster_lesen("https://*." + umgebung_oder("VESK_BACKEND_DOMAIN", VESK_BACKEND_DOMAIN) + "/**"),
      muster_lesen("https://*." + umgebung_oder("VESK_SPEICHER_DOMAIN", VESK_SPEICHER_DOMAIN) + "/**"),
  };
}

bool entwicklungsbau() {
#ifdef VESK_ENTWICKLUNG
  return true;
#else
  return false;
#endif
}

}  // namespace vesk::shell
