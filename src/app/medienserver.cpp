// The local media server: the asset scope over http://127.0.0.1:<port>/<token>/<path>. WebKit's
// media player cannot read a custom scheme, so media files come from here. Every request needs
// the per-run token and the exact Host; the file must lie in the scope after canonicalisation.
// Runs on the GTK main context; file bytes are mapped, never copied.
#include <glib/gstdio.h>

#include <random>

#include "app/gobjekt.hpp"
#include "app/schale.hpp"
#include "lib/fehler.hpp"
#include "shell/assets.hpp"

namespace vesk::app {

namespace {

// Drops one reference; the mapping itself stays until the last GBytes that refers to it is gone.
struct MappedLoeschen {
  void operator()(GMappedFile* f) const { g_mapped_file_unref(f); }
};

// Draws 32 times from 36 characters; the modulo never reaches the terminating zero of the array.
// Lower-case letters and digits need no percent-encoding, so the token can be compared with the
// raw request path as it stands.
std::string zufalls_token() {
  std::random_device zufall;
  static constexpr char kZeichen[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string t;
  for (int i = 0; i < 32; ++i) t += kZeichen[zufall() % 36];
  return t;
}

// Called before the first check in `bedienen`, so refusals carry these headers too and the page
// can read their status. The exposed names let its script see the range fields of an answer.
void kors(SoupMessageHeaders* kopf) {
  soup_message_headers_replace(kopf, "Access-Control-Allow-Origin", "vesk://localhost");
  soup_message_headers_replace(kopf, "Access-Control-Allow-Methods", "GET, HEAD, OPTIONS");
  soup_message_headers_replace(kopf, "Access-Control-Allow-Headers", "Range");
  soup_message_headers_replace(kopf, "Access-Control-Expose-Headers", "Content-Range, Content-Length, Accept-Ranges");
  soup_message_headers_replace(kopf, "Cross-Origin-Resource-Policy", "cross-origin");
  soup_message_headers_replace(kopf, "Vary", "Origin");
}

// Answers one request in a fixed order: Host, method, token, scope, file, range. A step that fails
// sets its status and returns without a body. `daten` is the shell registered with the handler, so
// it must outlive the server.
void bedienen(SoupServer*, SoupServerMessage* msg, const char* pfad, GHashTable*, gpointer daten) {
  auto& s = *static_cast<Schale*>(daten);
  SoupMessageHeaders* antwort_kopf = soup_server_message_get_response_headers(msg);
  kors(antwort_kopf);
  const char* host = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Host");
  // The null test comes first because comparing a std::string with a null pointer is undefined.
  // The whole text must match, port included, so "localhost:<port>" gets 403.
  if (host == nullptr || s.medien_host != host) {
    soup_server_message_set_status(msg, SOUP_STATUS_FORBIDDEN, nullptr);
    return;
  }
  const std::string methode = soup_server_message_get_method(msg);
  // A preflight needs only the headers `kors` has already set, so it ends before the path is
  // looked at.
  if (methode == "OPTIONS") {
    soup_server_message_set_status(msg, SOUP_STATUS_NO_CONTENT, nullptr);
    return;
  }
  if (methode != "GET" && methode != "HEAD") {
    soup_server_message_set_status(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
    return;
  }
  // The raw path of the request, still percent-encoded: decoded once here, so an encoded
  // "%2e%2e" is an ordinary ".." that canonicalisation resolves.
  GUri* uri = soup_server_message_get_uri(msg);
  const char* roh = g_uri_get_path(uri);
  std::string_view weg = roh != nullptr ? roh : (pfad != nullptr ? pfad : "");
  // Both slashes belong to the prefix, so a longer first segment that merely begins with the token
  // does not match.
  const std::string vorsatz = "/" + s.medien_token + "/";
  if (weg.substr(0, vorsatz.size()) != vorsatz) {
    soup_server_message_set_status(msg, SOUP_STATUS_NOT_FOUND, nullptr);
    return;
  }
  // The prefix is 34 characters long; cutting at 33 keeps its closing slash, so
  // "/<token>/home/a.mp4" becomes the absolute path "/home/a.mp4".
  auto dekodiert = shell::prozent_dekodieren(weg.substr(vorsatz.size() - 1));
  // A path that cannot be decoded and one the scope refuses end in the same 404.
  auto datei = dekodiert ? s.bereich->erlaubt(*dekodiert) : std::nullopt;
  if (!datei) {
    soup_server_message_set_status(msg, SOUP_STATUS_NOT_FOUND, nullptr);
    return;
  }
  GError* roh_fehler = nullptr;
  std::unique_ptr<GMappedFile, MappedLoeschen> abbild(g_mapped_file_new(datei->c_str(), FALSE, &roh_fehler));
  // Takes over the error, if one was set, so that it is freed on every way out.
  GFehler fehler(roh_fehler);
  if (!abbild) {
    soup_server_message_set_status(msg, SOUP_STATUS_NOT_FOUND, nullptr);
    return;
  }
  // The GBytes holds its own reference to the mapping, so the body can still be sent after
  // `abbild` has gone out of scope.
  GBytesZeiger alles(g_mapped_file_get_bytes(abbild.get()));
  const std::uint64_t groesse = g_bytes_get_size(alles.get());
  soup_message_headers_replace(antwort_kopf, "Content-Type", shell::mime_typ(datei->string()).c_str());
  soup_message_headers_replace(antwort_kopf, "Accept-Ranges", "bytes");
  soup_message_headers_replace(antwort_kopf, "Cache-Control", "no-store");
  const char* range = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Range");
  auto r = shell::range_lesen(range != nullptr ? range : "", groesse);
  SoupMessageBody* koerper = soup_server_message_get_response_body(msg);
  if (r.art == shell::RangeArt::Unerfuellbar) {
    // The star form names no range but tells the client the full size, so it can ask again with
    // one that fits.
    soup_message_headers_replace(antwort_kopf, "Content-Range", ("bytes */" + std::to_string(groesse)).c_str());
    soup_server_message_set_status(msg, SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE, nullptr);
    return;
  }
  if (r.art == shell::RangeArt::Teil) {
    // Both ends are inclusive: 100 to 199 gives 199 - 100 + 1 = 100 bytes.
    const auto laenge = r.bereich.bis - r.bereich.von + 1;
    GBytesZeiger teil(g_bytes_new_from_bytes(alles.get(), r.bereich.von, laenge));
    soup_message_headers_replace(antwort_kopf, "Content-Range",
                                 ("bytes " + std::to_string(r.bereich.von) + "-" + std::to_string(r.bereich.bis) +
                                  "/" + std::to_string(groesse)).c_str());
    soup_server_message_set_status(msg, SOUP_STATUS_PARTIAL_CONTENT, nullptr);
    // HEAD appends no body, so the length that a GET would have is set by hand.
    if (methode == "GET") soup_message_body_append_bytes(koerper, teil.get());
    else soup_message_headers_set_content_length(antwort_kopf, static_cast<goffset>(laenge));
    return;
  }
  soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
  if (methode == "GET") soup_message_body_append_bytes(koerper, alles.get());
  else soup_message_headers_set_content_length(antwort_kopf, static_cast<goffset>(groesse));
}

}  // namespace

// Binds the server first, because the token URL needs the port that the system picks. The strings
// are complete before the handler is added, and requests are only served once the main loop runs.
// Throws when listening fails or no port can be read back.
void medien_server_starten(Schale& s) {
  s.medien_server = soup_server_new("server-header", "Vesk", nullptr);
  GError* roh = nullptr;
  GObjekt<GInetAddress> adresse(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
  // Port 0 asks the system for a free one; loopback keeps the server off the network.
  GObjekt<GSocketAddress> sock(g_inet_socket_address_new(adresse.get(), 0));
  if (!soup_server_listen(s.medien_server, sock.get(), static_cast<SoupServerListenOptions>(0), &roh)) {
    GFehler fehler(roh);
    throw Fehler(std::string("Medienserver starten: ") + (fehler ? fehler->message : "unbekannt"));
  }
  GSList* uris = soup_server_get_uris(s.medien_server);
  // An empty list gives -1 and so the exception below. The port is read before the list and its
  // URIs are freed.
  const int port = uris != nullptr ? g_uri_get_port(static_cast<GUri*>(uris->data)) : -1;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  if (port <= 0) throw Fehler("Medienserver starten: kein Port");
  s.medien_token = zufalls_token();
  s.medien_host = "127.0.0.1:" + std::to_string(port);
  s.medien_origin = "http://" + s.medien_host;
  s.medien_basis = s.medien_origin + "/" + s.medien_token;
  // A null path makes this the handler for all paths; the token check in `bedienen` does the
  // sorting.
  soup_server_add_handler(s.medien_server, nullptr, bedienen, &s, nullptr);
}

}  // namespace vesk::app
