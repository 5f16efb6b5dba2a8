// The embedded page files: lookup with fallback, decompression, MIME types, the page's policy.
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <deque>

#include "lib/fehler.hpp"
#include "shell/assets.hpp"

namespace {

using namespace vesk::shell;

// Builds a small asset table in memory. The entries hold raw pointers into daten, so the bytes
// must stay alive and unmoved as long as an entry is used; a deque keeps its elements in place
// when more are added. A copied table would still point into the original. The path is kept as a
// view, which is fine for the literals passed here.
struct Tabelle {
  std::deque<std::vector<std::uint8_t>> daten;
  std::vector<AssetEintrag> eintraege;
  void dazu(std::string_view pfad, const std::string& inhalt) {
    std::vector<std::uint8_t> aus(BrotliEncoderMaxCompressedSize(inhalt.size()) + 16);
    // laenge goes in as the room available and comes back as the bytes written; the resize below
    // cuts the rest, since the entry's size must be the exact stream length.
    std::size_t laenge = aus.size();
    EXPECT_TRUE(BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, inhalt.size(),
                                      reinterpret_cast<const std::uint8_t*>(inhalt.data()), &laenge, aus.data()));
    aus.resize(laenge);
    daten.push_back(std::move(aus));
    eintraege.push_back({pfad, daten.back().data(), daten.back().size()});
  }
};

TEST(Assets, SucheMitRueckfall) {
  Tabelle t;
  t.dazu("/index.html", "<html>start</html>");
  t.dazu("/ueber.html", "ueber");
  t.dazu("/hilfe/index.html", "hilfe");
  t.dazu("/assets/index-x.js", std::string(100000, 'j'));
  // The query and fragment are cut, a missing leading slash is tolerated, a bare name may match
  // with ".html" or "/index.html" added, and whatever matches nothing gets the start page, even a
  // font.
  struct Fall {
    const char* angefragt;
    const char* gefunden;
  } faelle[] = {
      {"/assets/index-x.js", "/assets/index-x.js"}, {"assets/index-x.js", "/assets/index-x.js"},
      {"/assets/index-x.js?v=3#a", "/assets/index-x.js"}, {"/ueber", "/ueber.html"},
      {"/hilfe", "/hilfe/index.html"}, {"/hilfe/", "/hilfe/index.html"}, {"/", "/index.html"},
      {"/gibt/es/nicht", "/index.html"}, {"/fonts/Inter/Inter-Bold.woff2", "/index.html"}, {"", "/index.html"},
  };
  for (const auto& f : faelle) {
    const auto* e = asset_finden(t.eintraege, f.angefragt);
    ASSERT_NE(e, nullptr) << f.angefragt;
    EXPECT_EQ(e->pfad, f.gefunden) << f.angefragt;
  }
  // A run of equal bytes packs to a tiny stream, so unpacking has to grow far beyond the input
  // size.
  EXPECT_EQ(asset_entpacken(*asset_finden(t.eintraege, "/assets/index-x.js")), std::string(100000, 'j'));
  EXPECT_EQ(asset_entpacken(*asset_finden(t.eintraege, "/x")), "<html>start</html>");
}

TEST(Assets, OhneSeiteUndBeschaedigt) {
  Tabelle t;
  t.dazu("/a.js", "a");
  // Without "/index.html" the fallback has no target, so the lookup gives null.
  EXPECT_EQ(asset_finden(t.eintraege, "/b"), nullptr);
  std::vector<std::uint8_t> kaputt(t.daten[0].begin(), t.daten[0].end() - 1);
  kaputt.push_back(0xFF);
  // The entry ends two bytes before the end of the buffer, so the decoder meets a stream that
  // stops early and must throw instead of returning partial text.
  AssetEintrag e{"/a.js", kaputt.data(), kaputt.size() - 2};
  EXPECT_THROW(asset_entpacken(e), vesk::Fehler);
}

TEST(Assets, MimeTypen) {
  EXPECT_EQ(mime_typ("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(mime_typ("/assets/index-Dozv3vGd.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(mime_typ("/assets/index.CSS"), "text/css; charset=utf-8");
  EXPECT_EQ(mime_typ("/fonts/Inter/Inter-Regular.woff2"), "font/woff2");
  EXPECT_EQ(mime_typ("/vesk-icon.svg"), "image/svg+xml");
  EXPECT_EQ(mime_typ("/tarveloLogo.png"), "image/png");
  EXPECT_EQ(mime_typ("/clips/a.mp4"), "video/mp4");
  EXPECT_EQ(mime_typ("/ton/a.wav"), "audio/wav");
  // The dot belongs to the folder, not to the file name, so there is no extension to go by.
  EXPECT_EQ(mime_typ("/a.b/datei"), "application/octet-stream");
}

TEST(Assets, RichtlinieIstStreng) {
  const auto csp = inhalts_richtlinie("http://127.0.0.1:4711");
  // The semicolon is part of the match: a further script source after 'self' would fail here.
  EXPECT_NE(csp.find("script-src 'self';"), std::string::npos) << csp;
  EXPECT_NE(csp.find("media-src 'self' blob: http://127.0.0.1:4711"), std::string::npos) << csp;
  EXPECT_NE(csp.find("img-src 'self' data:"), std::string::npos) << csp;
  EXPECT_NE(csp.find("https://*.supabase.co"), std::string::npos) << csp;
  EXPECT_NE(csp.find("object-src 'none'"), std::string::npos) << csp;
  EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos) << csp;
}

}  // namespace
