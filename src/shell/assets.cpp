/*
 * Turns a request path of the page into file bytes, a MIME type and a policy text. The lookup
 * returns a pointer into the caller's table, and the decoder unpacks such an entry completely into
 * memory, anew on each call because nothing is cached here. The policy is built from
 * http_bereich(), so it follows the HTTP scope together with its run-time host settings.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <memory>

#include "lib/fehler.hpp"
#include "shell/http_bereich.hpp"

namespace vesk::shell {

namespace {

const AssetEintrag* genau(std::span<const AssetEintrag> tabelle, std::string_view pfad) {
  for (const auto& e : tabelle) {
    if (e.pfad == pfad) return &e;
  }
  return nullptr;
}

struct DecoderLoeschen {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

}  // namespace

// "/projekt?id=3" is searched as "/projekt", "/projekt.html" and "/projekt/index.html", in that
// order. Because of the last fallback a non-null result doesn't prove that the path exists:
// compare the entry's pfad when that matters.
const AssetEintrag* asset_finden(std::span<const AssetEintrag> tabelle, std::string_view pfad) {
  pfad = pfad.substr(0, pfad.find_first_of("?#"));
  std::string p(pfad);
  // The table's paths are absolute. This also keeps p non-empty, which p.back() below needs; an
  // empty path becomes "/" and ends at "/index.html".
  if (p.empty() || p[0] != '/') p.insert(0, "/");
  if (const auto* e = genau(tabelle, p)) return e;
  if (const auto* e = genau(tabelle, p + ".html")) return e;
  std::string mit_index = p.back() == '/' ? p + "index.html" : p + "/index.html";
  if (const auto* e = genau(tabelle, mit_index)) return e;
  return genau(tabelle, "/index.html");
}

std::string asset_entpacken(const AssetEintrag& eintrag) {
  // The deleter frees the decoder state on the return as well as on the throw.
  std::unique_ptr<BrotliDecoderState, DecoderLoeschen> zustand(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  std::string aus;
  std::array<std::uint8_t, 65536> puffer{};
  std::size_t verfuegbar_ein = eintrag.groesse;
  const std::uint8_t* naechstes_ein = eintrag.daten;
  for (;;) {
    // The buffer is offered afresh in each round, while the input pointer and count carry on where
    // the decoder stopped. 150000 unpacked bytes arrive as 65536, 65536 and 18928.
    std::size_t verfuegbar_aus = puffer.size();
    std::uint8_t* naechstes_aus = puffer.data();
    auto ergebnis = BrotliDecoderDecompressStream(zustand.get(), &verfuegbar_ein, &naechstes_ein,
                                                  &verfuegbar_aus, &naechstes_aus, nullptr);
    // Appended before the result is looked at, since the last piece comes together with SUCCESS.
    aus.append(reinterpret_cast<const char*>(puffer.data()), puffer.size() - verfuegbar_aus);
    if (ergebnis == BROTLI_DECODER_RESULT_SUCCESS) return aus;
    if (ergebnis == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // The whole stream was handed over at the start, so a request for more input means a truncated
    // entry and ends here like a decoding error.
    throw Fehler("Seitendatei entpacken: " + std::string(eintrag.pfad) + " ist beschädigt");
  }
}

std::string mime_typ(std::string_view pfad) {
  static constexpr std::pair<std::string_view, std::string_view> kTypen[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"}, {".svg", "image/svg+xml"}, {".png", "image/png"},
      {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".webp", "image/webp"},
      {".ico", "image/x-icon"}, {".woff2", "font/woff2"}, {".woff", "font/woff"},
      {".wasm", "application/wasm"}, {".txt", "text/plain; charset=utf-8"},
      {".mp4", "video/mp4"}, {".m4v", "video/mp4"}, {".mov", "video/quicktime"},
      {".webm", "video/webm"}, {".mkv", "video/x-matroska"}, {".wav", "audio/wav"},
      {".mp3", "audio/mpeg"}, {".m4a", "audio/mp4"}, {".aac", "audio/aac"},
      {".ogg", "audio/ogg"}, {".flac", "audio/flac"}, {".bin", "application/octet-stream"},
  };
  auto punkt = pfad.rfind('.');
  // A dot before the last slash belongs to a folder: "/v1.2/datei" has no extension. A query is
  // not cut off here, so pass the bare path.
  if (punkt == std::string_view::npos || pfad.find('/', punkt) != std::string_view::npos) {
    return "application/octet-stream";
  }
  std::string endung(pfad.substr(punkt));
  for (auto& c : endung) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [e, typ] : kTypen) {
    if (e == endung) return std::string(typ);
  }
  return "application/octet-stream";
}

std::string inhalts_richtlinie(std::string_view medien_origin) {
  // The scope's hosts: images and media of the platform (thumbnails, public addresses) and the
  // connections of the hosted-backend client (REST and its web socket).
  std::string hosts;
  std::string sockets;
  for (const auto& m : http_bereich()) {
    const std::string host = m.host + (m.port >= 0 ? ":" + std::to_string(m.port) : "");
    hosts += " " + m.schema + "://" + host;
    sockets += (m.schema == "https" ? " wss://" : " ws://") + host;
  }
  const std::string medien(medien_origin);
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob: " + medien + hosts + "; font-src 'self' data:; "
         "media-src 'self' blob: " + medien + hosts + "; connect-src 'self' " + medien + hosts +
         sockets + "; worker-src 'self' blob:; object-src 'none'; base-uri 'none'; "
         "frame-src 'none'; form-action 'none'";
}

}  // namespace vesk::shell
