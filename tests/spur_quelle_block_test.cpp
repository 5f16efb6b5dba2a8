// One block of a source track: the sequencer with a focus hint on made-up maps, and a block through
// real ffmpeg and the stand-in depth and person models on a source that ends 10 frames early.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "blende/modell.hpp"
#include "hilfen/fixturen.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/fd.hpp"
#include "lib/fehler.hpp"
#include "personen/netz.hpp"
#include "spur_quelle/block.hpp"

namespace {

namespace fs = std::filesystem;
namespace sq = vesk::spur_quelle;
namespace blende = vesk::blende;
namespace personen = vesk::personen;

constexpr std::uint32_t W = 8, H = 4;

// Frame f: a depth ramp that moves with f, and a person on the left half.
std::vector<float> tiefe(std::uint32_t f) {
  std::vector<float> t(W * H);
  for (std::uint32_t i = 0; i < t.size(); ++i) t[i] = static_cast<float>(((i % W) + f % 5) % 10) / 10.0f;
  return t;
}
std::vector<float> maske() {
  std::vector<float> m(W * H, 0.0f);
  for (std::uint32_t i = 0; i < m.size(); ++i) m[i] = (i % W) < W / 2 ? 1.0f : 0.0f;
  return m;
}

TEST(SpurBildFolge, HinweisHaeltZurueckUndGiltFuerDenBereich) {
  sq::BildFolge folge;
  folge.breite = W;
  folge.hoehe = H;
  folge.hinweise = {{{100, 180, 120, 0.75f, 0.5f}, std::nullopt}};
  std::vector<std::vector<std::uint8_t>> karten;
  std::vector<std::size_t> je_bild;
  for (std::uint32_t f = 95; f < 150; ++f) {
    const auto aus = folge.bild(f, tiefe(f), maske());
    je_bild.push_back(aus.size());
    karten.insert(karten.end(), aus.begin(), aus.end());
  }
  for (std::uint32_t f = 95; f < 150; ++f) {
    const std::size_t soll = f < 100 ? 1 : f < 120 ? 0 : f == 120 ? 21 : 1;
    EXPECT_EQ(je_bild[f - 95], soll) << f;
  }
  ASSERT_EQ(karten.size(), 55u);
  const auto s = blende::hinweis_spanne(tiefe(120), maske(), W, H, 0.75f, 0.5f).spanne;
  for (std::uint32_t f = 100; f < 150; ++f)
    EXPECT_EQ(karten[f - 95], blende::luma_fuer_spanne(tiefe(f), maske(), s.von, s.bis, blende::PERSONEN_BAND)) << f;
  ASSERT_EQ(folge.gruende.size(), 55u);
  for (std::size_t i = 5; i < 55; ++i) EXPECT_EQ(folge.gruende[i], blende::KEIN_ZWEIFEL) << i;
  // The range holds the hint's span in the smoothing state.
  ASSERT_TRUE(folge.glaetter.spanne);
  EXPECT_EQ(folge.glaetter.spanne->von, s.von);
  // Which hints a block uses: only those whose own frame lies in it.
  const std::vector<sq::SpurHinweis> gespeichert = {{100, 180, 120, 0, 0}, {140, 200, 160, 0, 0}};
  EXPECT_EQ(sq::hinweise_im_block(gespeichert, 0, 149).size(), 1u);
  EXPECT_EQ(sq::hinweise_im_block(gespeichert, 150, 299)[0].bild, 160u);
}

TEST(SpurBildFolge, ZurueckgehalteneBilderOhneIhrenHinweis) {
  // Block 0 holds frames 140–149 back for a hint whose frame lies in block 1: they come out normally.
  sq::BildFolge folge;
  folge.breite = W;
  folge.hoehe = H;
  folge.hinweise = {{{140, 200, 160, 0.5f, 0.5f}, std::nullopt}};
  sq::BildFolge vergleich = folge;
  vergleich.hinweise.clear();
  for (std::uint32_t f = 140; f < 150; ++f) EXPECT_TRUE(folge.bild(f, tiefe(f), maske()).empty());
  const auto spaeter = folge.aufgeschobene_normal();
  ASSERT_EQ(spaeter.size(), 10u);
  for (std::uint32_t f = 140; f < 150; ++f) EXPECT_EQ(spaeter[f - 140], vergleich.normal(tiefe(f), maske())) << f;
  EXPECT_EQ(folge.gruende, vergleich.gruende);
  EXPECT_TRUE(folge.aufgeschoben.empty());
}

std::string inhalt(const fs::path& p) {
  std::ifstream ein(p, std::ios::binary);
  std::stringstream s;
  s << ein.rdbuf();
  return s.str();
}

// A stand-in network folder with the red-person model.
fs::path netz_ordner(const fs::path& basis) {
  fs::create_directories(basis / "birefnet-lite.mlmodelc");
  fs::copy_file(fs::path(VESK_TESTMODELLE) / "personen.onnx", basis / "birefnet-lite.mlmodelc" / "model.onnx",
                fs::copy_options::overwrite_existing);
  return basis / "birefnet-lite.mlmodelc";
}

TEST(SpurBlock, QuelleEndetFrueherAlsDieBildzahl) {
  testhilfe::TempOrdner t;
  // 140 frames of 15 fps; the track claims 150 (one block).
  const auto video = testhilfe::figuren_video({160, 90, "15", 140.0 / 15.0, false});
  const fs::path modell = t.pfad() / "tiefe.onnx";
  fs::copy_file(fs::path(VESK_TESTMODELLE) / "tiefe_dynamisch.onnx", modell);
  auto& tiefe = blende::modell_oeffnen(modell);
  personen::PersonenSperre personen(vesk::personen::netz_oeffnen(netz_ordner(t.pfad())));
  const auto p = sq::spur_anlegen(t.pfad(), "0a1b2c3d-0000-4000-8000-0000000000b1", video.string(), 160, 90, 32, 18, 150);
  const auto pf = sq::pfade(t.pfad(), p.media_id);
  vesk::Fd spur(::open(pf.spur.c_str(), O_WRONLY | O_CLOEXEC)), klein(::open(pf.klein.c_str(), O_WRONLY | O_CLOEXEC));
  testing::internal::CaptureStderr();
  std::vector<std::uint32_t> gemeldet;
  const auto e = sq::block_rechnen(p, 0, tiefe, personen, spur.get(), klein.get(),
                                   [&](std::uint32_t n) { gemeldet.push_back(n); });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[spur-quelle] Block 0: 140 von 150 Bildern geliefert (Dateiende) — Rest scharf\n"), std::string::npos)
      << err;
  EXPECT_EQ(e.kaesten.size(), 140u);
  // Each computed frame was told as it finished: 1, 2, …, 140.
  ASSERT_EQ(gemeldet.size(), 140u);
  for (std::uint32_t i = 0; i < 140; ++i) ASSERT_EQ(gemeldet[i], i + 1);
  EXPECT_EQ(e.beschleuniger, "CPU");
  for (const auto& z : e.zweifel) EXPECT_LE(z.bis_bild, 139u);
  // The red figure is found as a person.
  ASSERT_TRUE(e.kaesten[0].has_value());
  const std::string voll = inhalt(pf.spur), wenig = inhalt(pf.klein);
  ASSERT_EQ(voll.size(), 150u * 32 * 18);
  ASSERT_EQ(wenig.size(), 150u * 8 * 5);
  // The 10 frames the source did not deliver are 255 in both planes; every quarter frame is the
  // quarter map of its full frame.
  for (std::size_t i = 140 * 32 * 18; i < voll.size(); ++i) ASSERT_EQ(static_cast<std::uint8_t>(voll[i]), 255) << i;
  for (std::size_t f = 0; f < 150; ++f) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(voll.data()) + f * 32 * 18;
    const auto k = sq::klein_bild({b, 32 * 18}, 32, 18);
    ASSERT_EQ(std::string(k.begin(), k.end()), wenig.substr(f * 40, 40)) << f;
  }
  // Some computed map is not all in focus: the maps come from the depth.
  EXPECT_NE(voll.substr(0, 140 * 32 * 18).find_first_not_of('\xff'), std::string::npos);
  // A block past the end: nothing started, nothing written.
  auto hinten = p;
  hinten.beschleuniger = "alt";
  EXPECT_EQ(sq::block_rechnen(hinten, 1, tiefe, personen, spur.get(), klein.get()).beschleuniger, "alt");
  // A source ffmpeg cannot read: its error, after the frames were written as 255.
  auto kaputt = p;
  kaputt.quelle_pfad = (t.pfad() / "fehlt.mp4").string();
  try {
    sq::block_rechnen(kaputt, 0, tiefe, personen, spur.get(), klein.get());
    ADD_FAILURE();
  } catch (const vesk::Fehler& f) {
    EXPECT_EQ(std::string(f.what()).rfind("ffmpeg (Block 0): ", 0), 0u) << f.what();
  }
  EXPECT_EQ(inhalt(pf.spur).find_first_not_of('\xff'), std::string::npos);
  EXPECT_FALSE(tiefe.vergiftet());
  EXPECT_FALSE(personen.vergiftet());
}

}  // namespace
