// The page's embedded files: a table of Brotli-compressed entries under absolute paths (made at
// build time from dist/), the lookup with the page's fallback, the MIME types and the
// Content-Security-Policy sent with every page file. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vesk::shell {

struct AssetEintrag {
  std::string_view pfad;        // "/index.html", "/assets/index-….js"
  const std::uint8_t* daten;    // Brotli stream
  std::size_t groesse;          // compressed bytes
};

// Looks `pfad` up (the query and fragment are ignored); not found: `pfad` + ".html", then
// `pfad` + "/index.html", finally "/index.html". nullptr only when the table has no page document.
const AssetEintrag* asset_finden(std::span<const AssetEintrag> tabelle, std::string_view pfad);

// Decompresses an entry; throws Fehler when the stream is damaged.
std::string asset_entpacken(const AssetEintrag& eintrag);

// MIME type from the file name's extension ("application/octet-stream" when unknown).
std::string mime_typ(std::string_view pfad);

// The policy of the page: scripts and styles only from the page itself, images also as data:
// addresses, media from the local media server, connections to the hosted backend and the
// platform. `medien_origin` is "http://127.0.0.1:<port>".
std::string inhalts_richtlinie(std::string_view medien_origin);

}  // namespace vesk::shell
