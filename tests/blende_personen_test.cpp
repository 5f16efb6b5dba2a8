// The person network: mask resampling and clamping on a fake network, frame checks, the one
// process-wide instance, the priority rule between a background track loop and a framing request,
// and poisoning after a holder failed.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>

#include "blende/personenmaske.hpp"
#include "personen/personen.hpp"
#include "hilfen/fehler.hpp"
#include "hilfen/langsam.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"

namespace {

using testhilfe::fehler_von;
using testhilfe::Langsam;
using testhilfe::Protokoll;
using testhilfe::WER;
namespace fs = std::filesystem;
namespace blende = vesk::blende;
namespace personen = vesk::personen;


// A network that answers a fixed mask.
struct Fest : personen::Maskierer {
  explicit Fest(std::vector<float> m) : m(std::move(m)) {}
  std::vector<float> rechnen(std::span<const float> eingabe) override {
    EXPECT_EQ(eingabe.size(), personen::MASKE_EINGABE);
    return m;
  }
  std::vector<float> m;
};

TEST(BlendePersonen, MaskeUmlegenNaechsterNachbar) {
  const std::vector<float> m{0, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(blende::maske_umlegen(m, 4, 2, 2, 1), (std::vector<float>{0, 2}));
  EXPECT_EQ(blende::maske_umlegen(m, 4, 2, 4, 2), m);
  EXPECT_EQ(blende::maske_umlegen({9, 8}, 2, 1, 4, 2), (std::vector<float>{9, 9, 8, 8, 9, 9, 8, 8}));
}

TEST(BlendePersonen, BildMaskeAbtastenUndKlemmen) {
  std::vector<float> m(personen::MASKE_FLAECHE);
  for (std::size_t y = 0; y < 1024; ++y)
    for (std::size_t x = 0; x < 1024; ++x) m[y * 1024 + x] = float(y * 1024 + x) / float(1 << 20);
  m[0] = -0.5f;
  m[1] = 1.5f;
  m[2] = NAN;
  Fest netz(m);
  std::vector<float> puffer(personen::MASKE_EINGABE);
  const std::vector<std::uint8_t> bild(4 * 2 * 3, 200);
  const auto voll = personen::bild_maske(netz, puffer, std::vector<std::uint8_t>(1024 * 1024 * 3, 7), 1024, 1024);
  EXPECT_EQ(voll[0], 0.0f);
  EXPECT_EQ(voll[1], 1.0f);
  EXPECT_TRUE(std::isnan(voll[2]));
  EXPECT_EQ(voll[5000], m[5000]);
  const auto eins = personen::bild_maske(netz, puffer, bild, 1, 1);
  ASSERT_EQ(eins.size(), 1u);
  const float mitte = (m[511 * 1024 + 511] + m[511 * 1024 + 512] + m[512 * 1024 + 511] + m[512 * 1024 + 512]) / 4;
  EXPECT_FLOAT_EQ(eins[0], mitte);
  // The input planes: a grey 200 frame, normalised per channel.
  EXPECT_FLOAT_EQ(puffer[0], (200 / 255.0f - 0.485f) / 0.229f);
  EXPECT_FLOAT_EQ(puffer[personen::MASKE_FLAECHE], (200 / 255.0f - 0.456f) / 0.224f);
  EXPECT_FLOAT_EQ(puffer[2 * personen::MASKE_FLAECHE + 77], (200 / 255.0f - 0.406f) / 0.225f);
}

TEST(BlendePersonen, ZuKurzerBildpuffer) {
  personen::Personen personen(std::make_unique<Fest>(std::vector<float>(personen::MASKE_FLAECHE, 0.5f)));
  const std::vector<std::uint8_t> kurz(518 * 294 * 3 - 3, 0);
  std::vector<float> puffer(personen::MASKE_EINGABE, 42.0f);
  EXPECT_EQ(fehler_von([&] { personen::ebenen_aus(kurz, 518, 294, puffer); }), "Bildpuffer");
  EXPECT_EQ(puffer[0], 42.0f);  // unchanged
  EXPECT_EQ(fehler_von([&] { blende::personen_maske(personen, kurz, 518, 294, 1920, 1080); }), "Bildpuffer");
  EXPECT_EQ(fehler_von([&] { blende::personen_maske(personen, kurz, 1036, 588, 1920, 1080); }), "Bildpuffer");
  const auto m = blende::personen_maske(personen, std::vector<std::uint8_t>(1036 * 588 * 3), 1036, 588, 1920, 1080);
  EXPECT_EQ(m, std::vector<float>(1036 * 588, 0.5f));
}

TEST(BlendePersonen, EinNetzJeProzess) {
  testhilfe::TempOrdner t;
  fs::create_directories(t.pfad() / "a.mlmodelc");
  fs::copy_file(fs::path(VESK_TESTMODELLE) / "personen.onnx", t.pfad() / "a.mlmodelc" / "model.onnx");
  EXPECT_EQ(fehler_von([&] { personen::personen_oeffnen(t.pfad() / "fehlt.mlmodelc"); }).rfind("Masken-Modell öffnen: ", 0),
            0u);
  auto& erste = personen::personen_oeffnen(t.pfad() / "a.mlmodelc");
  EXPECT_EQ(&personen::personen_oeffnen(t.pfad() / "fehlt.mlmodelc"), &erste);
}

TEST(BlendePersonen, SpurGibtRahmenVorrang) {
  Protokoll protokoll;
  personen::PersonenSperre sperre(std::make_unique<Langsam>(protokoll, std::chrono::milliseconds(20)));
  const std::vector<std::uint8_t> bild(16 * 9 * 3, 100);
  std::atomic<int> spur_masken{0};
  std::atomic<bool> gewartet_mit_anfrage{false};

  std::thread spur([&] {
    WER = "spur";
    auto halter = sperre.sperren();
    for (int bild_nr = 0; bild_nr < 30; ++bild_nr) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the frame's depth step
      if (personen::PERSONEN_GEFRAGT.load() != 0) gewartet_mit_anfrage = true;
      personen::vorrang_lassen(halter);
      EXPECT_EQ(personen::PERSONEN_GEFRAGT.load(), 0u);  // took the lock back only after the counter fell
      blende::personen_maske(*halter, bild, 16, 9, 16, 9);
      ++spur_masken;
    }
  });
  while (spur_masken.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread rahmen([&] {
    WER = "rahmen";
    protokoll.schreiben("anfrage");
    auto vorrang = personen::mit_vorrang(sperre);
    EXPECT_EQ(personen::PERSONEN_GEFRAGT.load(), 1u);
    for (int i = 0; i < 3; ++i) blende::personen_maske(*vorrang, bild, 16, 9, 16, 9);
  });
  rahmen.join();
  spur.join();
  EXPECT_EQ(personen::PERSONEN_GEFRAGT.load(), 0u);
  EXPECT_TRUE(gewartet_mit_anfrage.load());
  // After the request, at most the track mask already under way runs before the framing masks.
  const auto& e = protokoll.eintraege;
  const auto anfrage = std::find(e.begin(), e.end(), "anfrage") - e.begin();
  const auto erster_rahmen = std::find(e.begin(), e.end(), "rahmen") - e.begin();
  ASSERT_LT(erster_rahmen, std::ptrdiff_t(e.size()));
  EXPECT_LE(erster_rahmen - anfrage, 2) << "spur rechnete weiter";
  EXPECT_EQ(std::count(e.begin(), e.end(), "rahmen"), 3);
  EXPECT_EQ(std::count(e.begin(), e.end(), "spur"), 30);
  EXPECT_NE(e.back(), "rahmen");  // the track went on afterwards
}

// A network whose runs follow a script: "fehler" fails cleanly, "kaputt" fails with an exception
// that leaves its state unknown, anything else answers a mask.
struct Skript : personen::Maskierer {
  std::vector<std::string> schritte;
  std::size_t naechster = 0;
  std::vector<float> rechnen(std::span<const float>) override {
    const auto s = schritte.at(naechster++);
    if (s == "fehler") throw vesk::Fehler("Masken-Modell rechnen: kaputte Eingabe");
    if (s == "kaputt") throw std::logic_error("kaputt");
    return std::vector<float>(personen::MASKE_FLAECHE, 0.5f);
  }
};

TEST(BlendePersonen, VergifteteSperre) {
  auto skript = std::make_unique<Skript>();
  skript->schritte = {"fehler", "gut", "kaputt"};
  personen::PersonenSperre sperre(std::move(skript));
  const std::vector<std::uint8_t> bild(4 * 4 * 3, 0);
  const auto maske_von = [&](const personen::Vorrang& v, std::span<const std::uint8_t> b) {
    return v.rechnen([&](personen::Personen& p) { return blende::personen_maske(p, b, 4, 4, 4, 4); });
  };
  // Ordinary failures travelling out of the holder leave the lock usable: a frame of the wrong
  // size, then a failed run, and the next run in the same hold and in a new one works.
  {
    auto v = personen::mit_vorrang(sperre);
    EXPECT_EQ(fehler_von([&] { maske_von(v, std::span(bild).first(5)); }), "Bildpuffer");
    EXPECT_EQ(fehler_von([&] { maske_von(v, bild); }), "Masken-Modell rechnen: kaputte Eingabe");
  }
  EXPECT_EQ(fehler_von([&] {
              auto v = personen::mit_vorrang(sperre);
              maske_von(v, std::span(bild).first(5));
            }),
            "Bildpuffer");
  EXPECT_FALSE(sperre.vergiftet());
  EXPECT_EQ(maske_von(personen::mit_vorrang(sperre), bild), std::vector<float>(16, 0.5f));
  // An unexpected failure in the middle of a run poisons it.
  EXPECT_THROW(maske_von(personen::mit_vorrang(sperre), bild), std::logic_error);
  EXPECT_TRUE(sperre.vergiftet());
  EXPECT_EQ(personen::PERSONEN_GEFRAGT.load(), 0u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(fehler_von([&] { personen::mit_vorrang(sperre); }), "Personen-Modell gesperrt");
    EXPECT_EQ(personen::PERSONEN_GEFRAGT.load(), 0u);
  }
  // The yielding track job meets the poisoned lock when it takes it back.
  auto halter = sperre.sperren();
  personen::PERSONEN_GEFRAGT.fetch_add(1);
  std::thread fertig([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    personen::PERSONEN_GEFRAGT.fetch_sub(1);
  });
  EXPECT_EQ(fehler_von([&] { personen::vorrang_lassen(halter); }), "Personen-Modell gesperrt");
  fertig.join();
  EXPECT_FALSE(halter.haelt());
}

}  // namespace
