/*
 * Runs single HTTPS transfers over libcurl: holen streams a GET to the caller's callbacks, and
 * senden uploads from a read callback and collects the answer. Both fill a Zustand, let
 * vorbereiten set up the handle and call ausfuehren, during which curl calls back into the
 * functions here with that Zustand as their shared state. Heads of interim answers and followed
 * redirects are held back, so the caller sees just the final one, and only then does the body
 * count. Exceptions from callbacks are parked in the Zustand and rethrown once curl has returned.
 */
#include "netz/netz.hpp"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

namespace vesk::netz {

namespace {

// --- owners of the C handles ---------------------------------------------------------------

struct CurlLoeschen {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListeLoeschen {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlLoeschen {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlTextLoeschen {
  void operator()(char* t) const { curl_free(t); }
};
struct BioLoeschen {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Loeschen {
  void operator()(X509* x) const { X509_free(x); }
};
using Griff = std::unique_ptr<CURL, CurlLoeschen>;
using Liste = std::unique_ptr<curl_slist, ListeLoeschen>;

// curl's global setup has to come before the first handle; call_once lets several threads start
// their first transfer at the same time.
void global_vorbereiten() {
  static std::once_flag einmal;
  std::call_once(einmal, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string klein(std::string_view s) {
  std::string aus(s);
  // The cast matters: tolower is undefined for negative values, which a plain char can hold for
  // bytes above 127.
  for (auto& c : aus) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return aus;
}

// Returns a view into the same memory. Line ends count as blanks at the back, so the bare "\r\n"
// that closes a head becomes empty, which kopf_rueckruf looks for.
std::string_view beschnitten(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Refuses every address whose scheme is not https, before curl sees it. The address itself never
// enters the text: pre-signed addresses carry their signature in the query.
void nur_https(const std::string& adresse) {
  std::unique_ptr<CURLU, UrlLoeschen> url(curl_url());
  if (!url) throw Transportfehler("Adresse prüfen: kein Speicher", false);
  // No flag for a default scheme is given, so an address without a scheme is refused rather than
  // completed by a guess.
  if (CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, adresse.c_str(), 0); rc != CURLUE_OK)
    throw Transportfehler(std::string("Adresse ungültig: ") + curl_url_strerror(rc), false);
  char* roh = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &roh, 0) != CURLUE_OK || roh == nullptr)
    throw Transportfehler("Adresse ungültig: kein Schema", false);
  std::unique_ptr<char, CurlTextLoeschen> schema(roh);
  if (klein(schema.get()) != "https")
    throw Transportfehler("nur https-Adressen sind erlaubt, nicht „" + std::string(schema.get()) + ":“", false);
}

// --- extra trust for the tests' loopback servers ---------------------------------------------

std::string test_zertifikat() {
  const char* pfad = std::getenv("VESK_TEST_CA");
  // An unset or empty variable gives an empty string, and vorbereiten then installs no certificate
  // callback at all.
  if (pfad == nullptr || *pfad == '\0') return {};
  std::ifstream ein(pfad, std::ios::binary);
  std::stringstream inhalt;
  inhalt << ein.rdbuf();
  // A file that opens but holds nothing leaves the stream itself in order, so emptiness is tested
  // separately.
  if (!ein || inhalt.str().empty())
    throw Transportfehler(std::string("Zertifikat aus VESK_TEST_CA nicht lesbar: ") + pfad, false);
  return inhalt.str();
}

// Runs inside curl after it loaded the system CAs: adds the PEM certificates to the store.
CURLcode zertifikat_hinzufuegen(CURL*, void* ssl_ctx, void* zeiger) {
  const auto* pem = static_cast<const std::string*>(zeiger);
  // The BIO reads straight from the string without copying it, so the string must stay unchanged
  // while the loop runs.
  std::unique_ptr<BIO, BioLoeschen> bio(BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())));
  if (!bio) return CURLE_OUT_OF_MEMORY;
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  int anzahl = 0;
  // Reads one certificate after another until none is left to parse. The store takes its own
  // reference, so the owner here still frees its own.
  while (std::unique_ptr<X509, X509Loeschen> zert{PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)}) {
    X509_STORE_add_cert(store, zert.get());  // a duplicate is harmless
    ++anzahl;
  }
  // A text without a single usable certificate fails the connection instead of continuing without
  // the extra trust.
  return anzahl > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// --- one transfer -----------------------------------------------------------------------------

struct Zustand {
  Kopf kopf;                     // of the response whose header lines are arriving
  bool hat_ort = false;          // a Location header: curl follows a 3xx with it
  bool chunked = false;
  bool kopf_gegeben = false;     // the final head went to the caller
  bool angehalten = false;       // the caller declined the body
  // An exception must not travel through curl's C code, so the callbacks keep it here and
  // ausfuehren throws it again.
  std::exception_ptr fehler;     // thrown by a caller's callback
  const KopfFn* bei_kopf = nullptr;
  const StueckFn* bei_stueck = nullptr;
  // Body bytes of the final response only; holen compares them with the announced length.
  std::uint64_t empfangen = 0;
  std::string* sammeln = nullptr;  // upload: the response body, capped
  // upload source
  const Hochladen* auftrag = nullptr;
  std::vector<char> puffer;
  // The unread bytes of puffer are those from puffer_pos up to puffer_laenge; equal values mean
  // that a refill is due.
  std::size_t puffer_pos = 0, puffer_laenge = 0;
  std::uint64_t gelesen = 0;
  // Set once the source has given 0 bytes, after which it is not asked again.
  bool quelle_leer = false;
};

constexpr std::size_t kSammelGrenze = 64 * 1024;

void statuszeile(Zustand& z, std::string_view zeile) {
  // A transfer can bring several heads, for example a 301 and then a 200. Each status line starts
  // from scratch, so no length or Location of an earlier response survives.
  z.kopf = Kopf{};
  z.hat_ort = false;
  z.chunked = false;
  // "HTTP/1.1 404 Not Found" or "HTTP/2 404"
  auto l1 = zeile.find(' ');
  // A line without a blank leaves the status at 0.
  if (l1 == std::string_view::npos) return;
  std::string_view rest = zeile.substr(l1 + 1);
  auto l2 = rest.find(' ');
  // Without a second blank, as in "HTTP/2 404", the code runs to the end of the line and the
  // reason stays empty.
  std::string code(rest.substr(0, l2));
  z.kopf.status = std::strtol(code.c_str(), nullptr, 10);
  if (l2 != std::string_view::npos) z.kopf.grund = std::string(beschnitten(rest.substr(l2 + 1)));
}

void kopfzeile(Zustand& z, std::string_view zeile) {
  auto doppel = zeile.find(':');
  if (doppel == std::string_view::npos) return;
  const std::string name = klein(beschnitten(zeile.substr(0, doppel)));
  const std::string_view wert = beschnitten(zeile.substr(doppel + 1));
  if (name == "content-length") {
    // strtoull alone would accept signs and trailing text; a value that is not purely digits
    // leaves the length unknown.
    const bool ziffern = !wert.empty() && std::all_of(wert.begin(), wert.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (ziffern) z.kopf.laenge = std::strtoull(std::string(wert).c_str(), nullptr, 10);
  } else if (name == "content-type") {
    z.kopf.inhaltstyp = std::string(wert);
  } else if (name == "location") {
    z.hat_ort = !wert.empty();
  } else if (name == "transfer-encoding") {
    // Searched for within the value, since several codings may be listed, as in "gzip, chunked".
    z.chunked = klein(wert).find("chunked") != std::string::npos;
  }
}

// The final head is known; hand it to the caller. Returns false to stop the transfer.
bool kopf_geben(Zustand& z) {
  // Set before the caller is asked, so that later header lines are ignored whatever the callback
  // answers.
  z.kopf_gegeben = true;
  // A chunked body is delimited by its chunks, so an announced length must not be used to check it
  // or to show progress.
  if (z.chunked) z.kopf.laenge.reset();
  // A known code gets its standard phrase, so HTTP/2 answers, which carry none, still read "404
  // Not Found". For other codes the server's own words stay.
  if (auto standard = standard_grund(z.kopf.status); !standard.empty()) z.kopf.grund = std::string(standard);
  if (z.bei_kopf == nullptr || !*z.bei_kopf) return true;
  try {
    if (!(*z.bei_kopf)(z.kopf)) {
      z.angehalten = true;
      return false;
    }
    return true;
  } catch (...) {
    z.fehler = std::current_exception();
    return false;
  }
}

// curl hands over one complete header line per call. Returning less than n, here 0, makes it break
// off the transfer.
size_t kopf_rueckruf(char* daten, size_t groesse, size_t anzahl, void* zeiger) {
  auto& z = *static_cast<Zustand*>(zeiger);
  const size_t n = groesse * anzahl;
  if (z.kopf_gegeben) return n;  // trailers of a chunked body
  std::string_view zeile(daten, n);
  if (zeile.rfind("HTTP/", 0) == 0) {
    statuszeile(z, beschnitten(zeile));
  } else if (beschnitten(zeile).empty()) {
    // The blank line ends a head, but not necessarily the last one: after a 1xx, or a redirect
    // with a Location, another follows. A 304 and a 3xx without Location are not followed and
    // therefore count as final.
    const bool zwischen = z.kopf.status >= 100 && z.kopf.status <= 199;
    const bool umleitung = z.kopf.status >= 300 && z.kopf.status <= 399 && z.kopf.status != 304 && z.hat_ort;
    if (!zwischen && !umleitung && !kopf_geben(z)) return 0;
  } else {
    kopfzeile(z, zeile);
  }
  return n;
}

size_t schreib_rueckruf(char* daten, size_t groesse, size_t anzahl, void* zeiger) {
  auto& z = *static_cast<Zustand*>(zeiger);
  const size_t n = groesse * anzahl;
  if (!z.kopf_gegeben) return n;  // the body of a redirect that curl follows
  if (z.sammeln != nullptr) {
    // Takes only what still fits under the limit: with 65,530 bytes held and 100 arriving, 6 are
    // appended. The inner min keeps the subtraction from going below zero.
    z.sammeln->append(daten, std::min(n, kSammelGrenze - std::min(kSammelGrenze, z.sammeln->size())));
    // Reports the whole piece as taken even when it was cut, because a smaller number would abort
    // the upload over a long answer.
    return n;
  }
  z.empfangen += n;
  if (z.bei_stueck == nullptr || !*z.bei_stueck) return n;
  try {
    (*z.bei_stueck)(std::string_view(daten, n));
    return n;
  } catch (...) {
    z.fehler = std::current_exception();
    return 0;
  }
}

size_t lese_rueckruf(char* ziel, size_t groesse, size_t anzahl, void* zeiger) {
  auto& z = *static_cast<Zustand*>(zeiger);
  const Hochladen& a = *z.auftrag;
  // The source is read only when the buffer is used up, so the size of its reads follows
  // lese_groesse and not what curl happens to ask for.
  if (z.puffer_pos == z.puffer_laenge && !z.quelle_leer) {
    // One read of the source per refill: the progress counts what the source gave.
    const std::uint64_t rest = a.laenge - std::min(a.laenge, z.gelesen);
    const std::size_t wunsch = static_cast<std::size_t>(std::min<std::uint64_t>(z.puffer.size(), rest));
    std::size_t gelesen = 0;
    try {
      gelesen = wunsch == 0 ? 0 : a.lesen(z.puffer.data(), wunsch);
    } catch (...) {
      z.fehler = std::current_exception();
      return CURL_READFUNC_ABORT;
    }
    z.puffer_pos = 0;
    z.puffer_laenge = gelesen;
    if (gelesen == 0) {
      z.quelle_leer = true;
    } else {
      z.gelesen += gelesen;
      if (a.fortschritt) {
        try {
          a.fortschritt(z.gelesen);
        } catch (...) {
          z.fehler = std::current_exception();
          return CURL_READFUNC_ABORT;
        }
      }
    }
  }
  // curl may have less room than the buffer holds; the rest waits for the next call. With an empty
  // source n is 0, which tells curl that the upload has ended.
  const size_t n = std::min(groesse * anzahl, z.puffer_laenge - z.puffer_pos);
  std::copy_n(z.puffer.data() + z.puffer_pos, n, ziel);
  z.puffer_pos += n;
  return n;
}

// Holds the handle together with what curl only points to: the header list, the certificate text
// and the error buffer. They have to stay at their addresses until the transfer is over.
struct Vorbereitet {
  Griff griff;
  Liste kopfzeilen;
  std::string test_ca;
  char fehlertext[CURL_ERROR_SIZE] = {};
};

// Options shared by GET and PUT. `v` must stay in place during the transfer (curl keeps pointers).
void vorbereiten(Vorbereitet& v, const std::string& adresse, Zustand& z, const Zeitgrenzen& zeit) {
  // Global setup and the address check come before the handle is created, so a refused address
  // causes no network traffic.
  global_vorbereiten();
  nur_https(adresse);
  v.test_ca = test_zertifikat();
  v.griff.reset(curl_easy_init());
  if (!v.griff) throw Transportfehler("HTTP-Client nicht verfügbar", false);
  CURL* h = v.griff.get();
  curl_easy_setopt(h, CURLOPT_URL, adresse.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  // nur_https sees only the first address; this keeps every redirect on https as well.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  // Keeps curl from using signals for its timeouts, which would affect the whole process when
  // transfers run on several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, zeit.verbinden_s);
  // Gives up when less than 1 byte per second arrives over stillstand_s seconds. No limit on the
  // total time is set, so a long but moving transfer may run on.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, zeit.stillstand_s);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, v.fehlertext);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Vesk/" VESK_VERSION);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, kopf_rueckruf);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &z);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, schreib_rueckruf);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &z);
  if (!v.test_ca.empty()) {
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, zertifikat_hinzufuegen);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &v.test_ca);
  }
}

// Runs the transfer; rethrows a callback's exception, turns curl's failures into Transportfehler.
void ausfuehren(Vorbereitet& v, Zustand& z) {
  const CURLcode rc = curl_easy_perform(v.griff.get());
  // Comes before the result code: a callback that failed also made curl report an error, but its
  // own exception says what really happened.
  if (z.fehler) std::rethrow_exception(z.fehler);
  if (rc == CURLE_OK) {
    // A transfer can succeed although its last head was held back as interim or as a redirect; it
    // is handed over now. If the caller merely declines it, that is no error.
    if (!z.kopf_gegeben && !kopf_geben(z) && z.fehler) std::rethrow_exception(z.fehler);
    return;
  }
  // Declining the body returns 0 to curl, which reports that as a write error; here it is the
  // expected end.
  if (z.angehalten && rc == CURLE_WRITE_ERROR) return;
  // The error buffer has the more precise text, but curl does not fill it for every failure; then
  // the general text of the code is used.
  std::string text = v.fehlertext[0] != '\0' ? std::string(v.fehlertext) : curl_easy_strerror(rc);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  throw Transportfehler(text, z.kopf_gegeben);
}

}  // namespace

std::string Kopf::status_text() const {
  std::string text = std::to_string(status);
  if (!grund.empty()) text += " " + grund;
  return text;
}

Kopf holen(const std::string& adresse, const KopfFn& bei_kopf, const StueckFn& bei_stueck, const Zeitgrenzen& zeit) {
  // Declared before v, so it is destroyed after the handle that holds pointers to it.
  Zustand z;
  z.bei_kopf = &bei_kopf;
  z.bei_stueck = &bei_stueck;
  Vorbereitet v;
  vorbereiten(v, adresse, z, zeit);
  curl_easy_setopt(v.griff.get(), CURLOPT_HTTPGET, 1L);
  ausfuehren(v, z);
  // With 1000 bytes announced and 600 received this throws, so a caller cannot take a cut-off body
  // for a whole one. A declined body is exempt because it was not read to its end.
  if (!z.angehalten && z.kopf.laenge && z.empfangen < *z.kopf.laenge) {
    throw Transportfehler("Antwort endete nach " + std::to_string(z.empfangen) + " von " +
                              std::to_string(*z.kopf.laenge) + " Bytes", true);
  }
  return z.kopf;
}

// Throws only when the transfer itself fails. A refusal such as a 403 comes back as a normal
// answer, so the caller has to look at the status.
HochladenAntwort senden(const Hochladen& auftrag, const Zeitgrenzen& zeit) {
  HochladenAntwort antwort;
  Zustand z;
  z.auftrag = &auftrag;
  z.sammeln = &antwort.koerper;
  // At least one byte: with an empty buffer lese_rueckruf would wish for 0 bytes and take the
  // source for finished at once.
  z.puffer.resize(std::max<std::size_t>(1, auftrag.lese_groesse));
  Vorbereitet v;
  vorbereiten(v, auftrag.adresse, z, zeit);
  CURL* h = v.griff.get();
  curl_slist* liste = nullptr;
  // "Expect:" without a value removes the header curl may add by itself, so the upload does not
  // wait for a 100 Continue.
  for (const std::string& zeile : {"Content-Type: " + auftrag.inhaltstyp, std::string("Expect:")}) {
    // On failure curl_slist_append returns null and leaves the old list alone, so that list is
    // freed here; only the finished one passes to v.
    curl_slist* neu = curl_slist_append(liste, zeile.c_str());
    if (neu == nullptr) {
      curl_slist_free_all(liste);
      throw Transportfehler("HTTP-Client: kein Speicher", false);
    }
    liste = neu;
  }
  v.kopfzeilen.reset(liste);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, v.kopfzeilen.get());
  // Makes the request a PUT whose body comes from lese_rueckruf.
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(auftrag.laenge));
  curl_easy_setopt(h, CURLOPT_READFUNCTION, lese_rueckruf);
  curl_easy_setopt(h, CURLOPT_READDATA, &z);
  ausfuehren(v, z);
  antwort.kopf = z.kopf;
  return antwort;
}

// The views point to string literals and stay valid. An unlisted code such as 299 gives an empty
// view, on which kopf_geben keeps the server's phrase.
std::string_view standard_grund(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

}  // namespace vesk::netz
