// The large network's band: the same masks as `bild_maske` frame after frame, in order, with any
// number of frames, and errors of each step reported without leaving a step running.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "lib/fehler.hpp"
#include "maske/band.hpp"

namespace {

using namespace vesk::maske;
using vesk::personen::bild_maske;
using vesk::personen::MASKE_EINGABE;
using vesk::personen::MASKE_FLAECHE;
using vesk::personen::Maskierer;

// Mask values from the input (the red plane, shifted), so every frame gives its own mask.
// `bricht_bei`: the call (from 0) that throws.
struct Echo : Maskierer {
  std::vector<float> rechnen(std::span<const float> eingabe) override {
    if (aufrufe++ == bricht_bei) throw vesk::Fehler("Netz kaputt");
    std::vector<float> aus(MASKE_FLAECHE);
    for (std::size_t p = 0; p < MASKE_FLAECHE; ++p) aus[p] = eingabe[p] * 0.25f + 0.5f;
    return aus;
  }
  std::size_t aufrufe = 0;
  std::size_t bricht_bei = std::size_t(-1);
};

constexpr std::uint32_t W = 37, H = 23;  // odd, not square: both resamplings do real work

std::vector<std::uint8_t> bild(std::size_t i) {
  std::vector<std::uint8_t> b(std::size_t(W) * H * 3);
  for (std::size_t p = 0; p < b.size(); ++p) b[p] = std::uint8_t((p * 7 + i * 31) % 256);
  return b;
}

TEST(Netzband, GleicheMaskenInDerReihenfolge) {
  for (const std::size_t n : {1u, 2u, 3u, 6u}) {
    SCOPED_TRACE(n);
    Echo einzeln;
    std::vector<float> puffer_einzeln(MASKE_EINGABE);
    std::vector<std::vector<float>> erwartet;
    for (std::size_t i = 0; i < n; ++i) erwartet.push_back(bild_maske(einzeln, puffer_einzeln, bild(i), W, H));

    Echo netz;
    std::vector<float> puffer(MASKE_EINGABE);
    std::vector<std::size_t> reihe;
    std::vector<std::vector<float>> masken;
    Netzband band(netz, puffer, W, H, [&](std::size_t i, std::vector<float> m) {
      reihe.push_back(i);
      masken.push_back(std::move(m));
    });
    for (std::size_t i = 0; i < n; ++i) band.geben(bild(i));
    band.ende();
    EXPECT_EQ(band.fertig(), n);
    ASSERT_EQ(masken.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(reihe[i], i);
      EXPECT_EQ(masken[i], erwartet[i]) << "Bild " << i;
    }
    EXPECT_GT(band.sekunden(), 0.0);
  }
}

// Where a failing step surfaces: the frames before it are finished, none after it.
TEST(Netzband, FehlerJedesSchritts) {
  struct Fall {
    const char* name;
    std::size_t netz_bricht, nach_bricht, kurzes_bild;
    std::string text;
  };
  const std::size_t nie = std::size_t(-1);
  const std::vector<Fall> faelle = {
      {"Netz beim dritten Bild", 2, nie, nie, "Netz kaputt"},
      {"Netz beim letzten Bild", 4, nie, nie, "Netz kaputt"},
      {"Schreiben beim zweiten Bild", nie, 1, nie, "Masken schreiben: voll"},
      {"zu kurzes Bild", nie, nie, 3, "Bildpuffer"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    Echo netz;
    netz.bricht_bei = f.netz_bricht;
    std::vector<float> puffer(MASKE_EINGABE);
    std::atomic<std::size_t> gesehen{0};
    std::string fehler;
    {
      Netzband band(netz, puffer, W, H, [&](std::size_t i, std::vector<float>) {
        if (i == f.nach_bricht) throw vesk::Fehler("Masken schreiben: voll");
        EXPECT_EQ(i, gesehen.load());
        ++gesehen;
      });
      try {
        for (std::size_t i = 0; i < 5; ++i) band.geben(i == f.kurzes_bild ? std::vector<std::uint8_t>(10) : bild(i));
        band.ende();
      } catch (const std::exception& e) {
        fehler = e.what();
      }
    }  // the band waits for its steps here
    EXPECT_EQ(fehler, f.text);
    const std::size_t erstes_kaputtes = std::min({f.netz_bricht, f.nach_bricht, f.kurzes_bild});
    EXPECT_LE(gesehen.load(), erstes_kaputtes);
  }
}

}  // namespace
