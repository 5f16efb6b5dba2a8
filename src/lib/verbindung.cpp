/*
 * Turns a libcurl result code into a German sentence by grouping related codes under one text,
 * then appends the caller's detail text in parentheses when there is one.
 */
#include "lib/verbindung.hpp"

namespace vesk {

namespace {

const char* ursache(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "Server nicht gefunden — besteht eine Internetverbindung?";
    case CURLE_COULDNT_CONNECT:
      return "Server nicht erreichbar — Internetverbindung prüfen und später erneut versuchen";
    case CURLE_OPERATION_TIMEDOUT:
      return "Server antwortet nicht (Zeitüberschreitung) — später erneut versuchen";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return "keine sichere Verbindung möglich (Zertifikat oder TLS)";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return "Verbindung abgebrochen — erneut versuchen";
    case CURLE_TOO_MANY_REDIRECTS:
      return "zu viele Weiterleitungen";
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "Adresse nicht unterstützt";
    // Codes without a group of their own end here, CURLE_OK included, so the result is a valid
    // string and never null.
    default:
      return "Netzwerkfehler";
  }
}

}  // namespace

std::string verbindungsfehler(CURLcode code, const std::string& curl_text) {
  std::string text = ursache(code);
  // With an empty detail the parentheses are dropped too: "Netzwerkfehler" stands alone instead of
  // "Netzwerkfehler ()".
  if (!curl_text.empty()) text += " (" + curl_text + ")";
  return text;
}

}  // namespace vesk
