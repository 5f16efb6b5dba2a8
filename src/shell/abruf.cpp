/*
 * Performs an HTTP request with libcurl and follows redirects itself, one fresh handle per hop, so
 * that each target passes the caller's check before a connection is made. During a transfer
 * libcurl calls back into three functions that fill the answer, report progress and poll for
 * cancellation, all through one small state object. Between hops the method, body and headers are
 * adjusted; the first answer that is not a followable redirect is returned, whatever its status,
 * while transport failures are thrown with the step's name in front.
 */
#include "shell/abruf.hpp"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <memory>

#include "lib/fehler.hpp"

namespace vesk::shell {

namespace {

struct CurlLoeschen {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListeLoeschen {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlZeiger = std::unique_ptr<CURL, CurlLoeschen>;
using ListeZeiger = std::unique_ptr<curl_slist, ListeLoeschen>;

// Handed to the callbacks as their user pointer. It borrows everything from one hop of abrufen and
// is made anew for the next.
struct Lauf {
  const AbrufRueckmeldung* rueck;
  AbrufAntwort* antwort;
  bool begonnen = false;
  CURL* curl = nullptr;
};

std::string klein(std::string s) {
  // tolower is undefined for negative values, hence the detour through unsigned char.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string getrimmt(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.pop_back();
  std::size_t a = 0;
  while (a < s.size() && s[a] == ' ') ++a;
  return s.substr(a);
}

std::size_t kopf_empfangen(char* daten, std::size_t groesse, std::size_t anzahl, void* nutzer) {
  auto* lauf = static_cast<Lauf*>(nutzer);
  std::string zeile(daten, groesse * anzahl);
  // A status line opens a new header block, for example after an interim 100 answer, so earlier
  // headers are dropped. In "HTTP/1.1 404 Not Found" the second space is at index 12 and the text
  // after it is "Not Found"; without a second space the text stays empty.
  if (zeile.rfind("HTTP/", 0) == 0) {
    lauf->antwort->kopf.clear();
    auto erstes = zeile.find(' ');
    auto zweites = erstes == std::string::npos ? std::string::npos : zeile.find(' ', erstes + 1);
    lauf->antwort->status_text = zweites == std::string::npos ? "" : getrimmt(zeile.substr(zweites + 1));
  } else if (auto doppelpunkt = zeile.find(':'); doppelpunkt != std::string::npos) {
    // Names are stored in lower case, and a repeated header gives several entries in the order
    // received.
    lauf->antwort->kopf.emplace_back(klein(zeile.substr(0, doppelpunkt)), getrimmt(zeile.substr(doppelpunkt + 1)));
  }
  // Any other count would make libcurl abort the transfer.
  return groesse * anzahl;
}

std::size_t koerper_empfangen(char* daten, std::size_t groesse, std::size_t anzahl, void* nutzer) {
  auto* lauf = static_cast<Lauf*>(nutzer);
  const std::size_t n = groesse * anzahl;
  // The length is known by the first body chunk, as the headers are complete then. An unknown
  // length is reported as 0, and an answer without a body reports no start at all.
  if (!lauf->begonnen) {
    lauf->begonnen = true;
    curl_off_t laenge = -1;
    curl_easy_getinfo(lauf->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &laenge);
    if (lauf->rueck->beginn) lauf->rueck->beginn(laenge > 0 ? static_cast<std::uint64_t>(laenge) : 0);
  }
  lauf->antwort->koerper.append(daten, n);
  if (lauf->rueck->fortschritt) lauf->rueck->fortschritt(n);
  return n;
}

int abbruch_pruefen(void* nutzer, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* lauf = static_cast<Lauf*>(nutzer);
  // A value other than 0 makes the transfer end with CURLE_ABORTED_BY_CALLBACK, which abrufen
  // turns into its own message.
  return (lauf->rueck->abgebrochen != nullptr && lauf->rueck->abgebrochen->load()) ? 1 : 0;
}

// Other 3xx answers such as 304 go back to the caller as they are.
bool ist_umleitung(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Origin as scheme, host and port, so a change from http to https on the same host counts as a
// different one. An address that cannot be parsed gives an empty string.
std::string host_von(const std::string& url) {
  auto t = url_zerlegen(url);
  return t ? t->schema + "://" + t->host + ":" + std::to_string(t->port) : std::string();
}

}  // namespace

// Used for error texts, so that queries, which may carry tokens, stay out of them. Without "?" or
// "#" the whole address is kept.
std::string ohne_abfrage(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

void seiten_adresse_pruefen(const std::vector<HttpMuster>& bereich, const UrlTeile& teile) {
  // A development build may use plain http, but the range check below still applies to it.
  if (teile.schema != "https" && !entwicklungsbau()) {
    throw Fehler("HTTP-Anfrage: nur https ist erlaubt: " + ohne_abfrage(teile.text));
  }
  if (!im_http_bereich(bereich, teile)) {
    throw Fehler("HTTP-Anfrage: Adresse nicht im erlaubten Bereich: " + ohne_abfrage(teile.text));
  }
}

AbrufAntwort abrufen(const AbrufAnfrage& anfrage, const AbrufRueckmeldung& rueck, const std::string& schritt) {
  // Run once per process; a failure is remembered and makes every later call throw.
  static const bool kBereit = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!kBereit) throw Fehler(schritt + ": libcurl startet nicht");
  // Working copies, because a redirect may change each of them.
  std::string url = anfrage.url;
  std::string methode = anfrage.methode;
  std::string koerper = anfrage.koerper;
  Kopfzeilen kopf = anfrage.kopf;
  const std::string erster_host = host_von(url);
  for (int sprung = 0;; ++sprung) {
    // Parsed once: the check sees the parts libcurl connects to.
    const auto teile = url_zerlegen(url);
    if (!teile) throw Fehler(schritt + ": keine gültige Adresse: " + ohne_abfrage(url));
    if (rueck.pruefen) rueck.pruefen(*teile);
    CurlZeiger curl(curl_easy_init());
    if (!curl) throw Fehler(schritt + ": libcurl startet nicht");
    AbrufAntwort antwort;
    Lauf lauf{&rueck, &antwort, false, curl.get()};
    CURL* c = curl.get();
    // The handle uses this parsed address during the transfer, so teile has to outlive
    // curl_easy_perform.
    curl_easy_setopt(c, CURLOPT_CURLU, teile->griff.get());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Following inside libcurl would skip the check at the top of the loop.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, anfrage.verbinden_s);
    // Gives up after stillstand_s seconds below 1 byte per second. No limit is set on the total
    // time, so a slow but steady download may finish.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, anfrage.stillstand_s);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    if (const char* ca = std::getenv("VESK_TEST_CA"); ca != nullptr && ca[0] != '\0') {
      curl_easy_setopt(c, CURLOPT_CAINFO, ca);
    }
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, kopf_empfangen);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &lauf);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, koerper_empfangen);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &lauf);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, abbruch_pruefen);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &lauf);
    // Without this libcurl does not call the progress function, and cancelling would have no
    // effect.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    ListeZeiger liste;
    for (const auto& [name, wert] : kopf) {
      std::string zeile = name + ": " + wert;
      curl_slist* neu = curl_slist_append(liste.get(), zeile.c_str());
      if (neu == nullptr) throw Fehler(schritt + ": kein Speicher");
      // Appending to an existing list returns the same head. Resetting without the release would
      // free the list just extended; on failure above, the old list is still owned and freed.
      liste.release();
      liste.reset(neu);
    }
    if (liste) curl_easy_setopt(c, CURLOPT_HTTPHEADER, liste.get());
    if (methode == "GET") {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (methode == "HEAD") {
      curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
      // Replaces only the method's name in the request; the body comes from the fields below.
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, methode.c_str());
      if (!koerper.empty() || methode == "POST" || methode == "PUT" || methode == "PATCH") {
        // libcurl does not copy these bytes, so koerper must stay unchanged until the transfer
        // ends. The explicit size permits zero bytes in the body and an empty POST.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, koerper.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(koerper.size()));
      }
    }
    CURLcode ergebnis = curl_easy_perform(c);
    if (ergebnis == CURLE_ABORTED_BY_CALLBACK) throw Fehler(schritt + ": abgebrochen");
    if (ergebnis != CURLE_OK) throw Fehler(schritt + ": " + curl_easy_strerror(ergebnis));
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &antwort.status);
    antwort.url = url;
    char* ziel = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &ziel);
    if (!ist_umleitung(antwort.status) || ziel == nullptr) return antwort;
    // With a limit of 5, five redirects are followed and the sixth throws; with 0 the first one
    // does.
    if (sprung >= anfrage.max_umleitungen) throw Fehler(schritt + ": zu viele Weiterleitungen");
    // The target string belongs to the handle, which is freed at the end of this pass, so it is
    // copied here.
    url = ziel;
    // 307 and 308 repeat the request with the same method and body.
    if (antwort.status == 303 || ((antwort.status == 301 || antwort.status == 302) && methode == "POST")) {
      methode = "GET";
      koerper.clear();
    }
    // Credentials stay with the origin they were meant for.
    if (host_von(url) != erster_host) {
      // Removed for all further hops: a later redirect back to the first origin does not restore
      // them.
      std::erase_if(kopf, [](const auto& k) {
        auto n = klein(k.first);
        return n == "authorization" || n == "cookie" || n == "proxy-authorization";
      });
    }
  }
}

}  // namespace vesk::shell
