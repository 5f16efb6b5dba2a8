// The close-up copy of a clip's focus track: crops of close-up parts, pairing of parts with track
// frames by each part's own count (also a part with no frame), copies of everything else.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"
#include "nah/spur.hpp"

namespace {

namespace fs = std::filesystem;
using vesk::auftrag::ClipAuftrag;
using vesk::auftrag::FolgeTeil;
using vesk::auftrag::ZoomPunkt;

constexpr std::uint32_t B = 16, H = 8;

// Frame k of the track: value 8·x + k in column x (a gradient a crop visibly stretches).
std::uint8_t wert(std::size_t k, std::size_t x) { return std::uint8_t(8 * x + k); }

std::vector<std::uint8_t> spur_bytes(std::size_t bilder) {
  std::vector<std::uint8_t> d;
  for (std::size_t k = 0; k < bilder; ++k)
    for (std::size_t y = 0; y < H; ++y)
      for (std::size_t x = 0; x < B; ++x) d.push_back(wert(k, x));
  return d;
}

std::vector<std::uint8_t> lesen(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

FolgeTeil teil(double von, double bis, std::vector<ZoomPunkt> zoom, bool nahaufnahme) {
  FolgeTeil t;
  t.von = von;
  t.bis = bis;
  t.zoom = std::move(zoom);
  t.nah = nahaufnahme;
  if (nahaufnahme) t.nah_pfad = "x.nah-0.mkv";
  return t;
}

ClipAuftrag auftrag(const fs::path& spur, std::vector<FolgeTeil> teile) {
  ClipAuftrag a;
  a.mark_id = "m";
  a.blende = vesk::auftrag::BlendeAuftrag{};
  a.blende->spur_pfad = spur.string();
  a.blende->breite = B;
  a.blende->hoehe = H;
  a.blende->fps = 15;
  a.folge = std::move(teile);
  return a;
}

TEST(NahSpur, TeileNachEigenerBildzahlGepaart) {
  testhilfe::TempOrdner t;
  const auto spur = t.pfad() / "m.spur.y";
  const auto eingang = spur_bytes(28);  // 23 frames of the parts, 5 more after them
  std::ofstream(spur, std::ios::binary).write(reinterpret_cast<const char*>(eingang.data()), std::streamsize(eingang.size()));
  // Part 0: 0.5 s → frames 0…7. Part 1: 0.02 s adds no frame (ceil(0.52·15) = 8 still).
  // Part 2: 1 s → frames 8…22, zoom 2 centred. Part 1's own zoom must never be applied.
  const auto a = auftrag(spur, {teil(0, 0.5, {}, false), teil(1, 1.02, {{0, 4, 0.0, 0.0}}, true),
                                teil(2, 3, {{0, 2, 0.5, 0.5}}, true)});
  const auto ziel = t.pfad() / "m.nah-spur.y";
  ASSERT_EQ(vesk::nah::spur_zuschneiden(a, ziel), ziel.string());
  const auto aus = lesen(ziel);
  ASSERT_EQ(aus.size(), eingang.size());
  EXPECT_FALSE(fs::exists(t.pfad() / "m.nah-spur.y.teil"));
  const std::size_t P = B * H;
  for (std::size_t k = 0; k < 28; ++k) {
    for (std::size_t y = 0; y < H; ++y)
      for (std::size_t x = 0; x < B; ++x) {
        // The middle half (columns 4…12) enlarged: source column 3.75 + x/2, and the cubic
        // reproduces the gradient exactly.
        const int erwartet = (k >= 8 && k < 23) ? int(30 + 4 * x + k) : wert(k, x);
        ASSERT_EQ(aus[k * P + y * B + x], erwartet) << "Bild " << k << ", Spalte " << x;
      }
  }
}

TEST(NahSpur, GanzesBildBleibtUndKurzeSpurEndetFrueh) {
  testhilfe::TempOrdner t;
  const auto spur = t.pfad() / "m.spur.y";
  const auto eingang = spur_bytes(6);  // the part would need 15
  std::ofstream(spur, std::ios::binary).write(reinterpret_cast<const char*>(eingang.data()), std::streamsize(eingang.size()));
  const auto a = auftrag(spur, {teil(0, 1, {{0, 1, 0.5, 0.5}}, true)});
  const auto ziel = t.pfad() / "m.nah-spur.y";
  ASSERT_TRUE(vesk::nah::spur_zuschneiden(a, ziel));
  EXPECT_EQ(lesen(ziel), eingang);
}

TEST(NahSpur, OhneNahaufnahmeOderBlendeNichts) {
  testhilfe::TempOrdner t;
  const auto ziel = t.pfad() / "m.nah-spur.y";
  auto a = auftrag(t.pfad() / "fehlt.y", {teil(0, 1, {{0, 2, 0.5, 0.5}}, false)});
  EXPECT_EQ(vesk::nah::spur_zuschneiden(a, ziel), std::nullopt);
  (*a.folge)[0].nah_pfad = "x.mkv";
  a.blende.reset();
  EXPECT_EQ(vesk::nah::spur_zuschneiden(a, ziel), std::nullopt);
  EXPECT_FALSE(fs::exists(ziel));
  a = auftrag(t.pfad() / "fehlt.y", {teil(0, 1, {{0, 2, 0.5, 0.5}}, true)});
  try {
    vesk::nah::spur_zuschneiden(a, ziel);
    ADD_FAILURE();
  } catch (const vesk::Fehler& e) {
    EXPECT_STREQ(e.what(), "Spur lesen: No such file or directory");
  }
  EXPECT_FALSE(fs::exists(ziel));
}

}  // namespace
