// The depth model: file choice by orientation, its download chain against a loopback host, input
// sizes (PLENVIK_KANTE, fixed sizes), the session list, inference values of the stand-in (a known
// function of position and brightness), output checks, and the command `modell_vorhanden`.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "blende/modell.hpp"
#include "blende/modelldateien.hpp"
#include "hilfen/fehler.hpp"
#include "hilfen/testserver.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"

namespace {

using testhilfe::fehler_von;
namespace fs = std::filesystem;
namespace blende = vesk::blende;
using blende::Masse;

// Holds one environment variable for the length of a scope. A null `wert` removes the variable, so
// a case can ask for the unset state even if the shell had set it. The destructor unsets and
// doesn't restore an earlier value.
struct Umgebungswert {
  Umgebungswert(const char* name, const char* wert) : name(name) {
    if (wert) setenv(name, wert, 1);
    else unsetenv(name);
  }
  ~Umgebungswert() { unsetenv(name); }
  // Only the pointer is kept, for the destructor, so the name must outlive the object; the callers
  // pass literals.
  const char* name;
};


// A copy of a stand-in under a name of its own (each path opens once per process).
fs::path kopie(const testhilfe::TempOrdner& t, const std::string& datei, const std::string& name) {
  // `copy_file` throws if the target exists, so `name` must be new within the folder `t`.
  const fs::path ziel = t.pfad() / name;
  fs::copy_file(fs::path(VESK_TESTMODELLE) / datei, ziel);
  return ziel;
}

// Creates the parent folders and replaces any earlier content. The stream is a temporary, closed
// at the end of its statement, so the full size is on disk when the function returns.
void schreiben(const fs::path& pfad, std::size_t bytes) {
  fs::create_directories(pfad.parent_path());
  std::ofstream(pfad, std::ios::binary) << std::string(bytes, 'x');
}

TEST(BlendeTiefe, DateiNachSeitenlage) {
  struct Fall {
    std::uint32_t breite, hoehe;
    std::string datei;
  };
  // Wide 16:9 sources take 518x294 and tall ones 294x518. The square file serves 4:3 (1440 ×
  // 1080), 1:1 and the unknown size 0 × 0.
  const Fall faelle[] = {
      {1920, 1080, "depth-anything-v2-small-518x294.onnx"}, {1280, 720, "depth-anything-v2-small-518x294.onnx"},
      {3840, 2160, "depth-anything-v2-small-518x294.onnx"}, {1080, 1920, "depth-anything-v2-small-294x518.onnx"},
      {1440, 1080, "depth-anything-v2-small-518.onnx"},     {720, 720, "depth-anything-v2-small-518.onnx"},
      {0, 0, "depth-anything-v2-small-518.onnx"},
  };
  Umgebungswert mindest("VESK_MODELL_MINDEST", "10");
  testhilfe::TestApp t;
  const fs::path modelle = t.app.daten_ordner / "modelle";
  for (const char* d : {"depth-anything-v2-small-518x294.onnx", "depth-anything-v2-small-294x518.onnx",
                        "depth-anything-v2-small-518.onnx"}) {
    // Eleven bytes lie one above the minimum of 10 set above, so each file counts as present and
    // nothing has to be fetched.
    schreiben(modelle / d, 11);
  }
  for (const auto& f : faelle) {
    EXPECT_EQ(blende::seitenrichtige_datei(f.breite, f.hoehe), f.datei) << f.breite << "x" << f.hoehe;
    EXPECT_EQ(blende::modell_sicherstellen(t.app, f.breite, f.hoehe), modelle / f.datei);
  }
  // An untouched sender shows that no progress was reported, as expected when every file is found
  // on disk.
  EXPECT_TRUE(t.sender.alle().empty());
}

TEST(BlendeTiefe, LadekettePerLoopback) {
  Umgebungswert ca("VESK_TEST_CA", testhilfe::tls_zertifikat().c_str());
  Umgebungswert mindest("VESK_MODELL_MINDEST", "1000");
  // The handler captures this flag by reference, so the test can withdraw the square file later
  // while the server keeps running.
  bool quadrat_da = true;
  testhilfe::TestServer server(
      [&](const testhilfe::Anfrage& a, testhilfe::Verbindung& v) {
        // Only the square file and the hub's file are ever served. A request for 518x294 ends in
        // the 404 below, which is what starts the chain of fallbacks.
        if (a.pfad == "/plenvik/depth-anything-v2-small-518.onnx" && quadrat_da) {
          return v.antworten(200, "OK", std::string(2'500'000, 'q'));
        }
        if (a.pfad == "/onnx-community/depth-anything-v2-small/resolve/main/onnx/model.onnx") {
          // 1001 bytes is one more than the minimum of 1000, the smallest body that still passes
          // as a model.
          return v.antworten(200, "OK", std::string(1001, 'd'), {}, true);
        }
        v.antworten(404, "Not Found", "");
      },
      true);
  // The address is a temporary string, but `setenv` copies the value, so the pointer need not stay
  // valid after this statement.
  Umgebungswert host("VESK_MODELL_HOST", server.adresse().c_str());
  Umgebungswert hub("VESK_MODELL_HUB", server.adresse().c_str());
  testhilfe::TestApp t;
  const fs::path modelle = t.app.daten_ordner / "modelle";
  // Exactly the minimum counts as absent: fetched again.
  schreiben(modelle / "depth-anything-v2-small-518.onnx", 1000);

  // Googletest allows one stderr capture at a time, so each one must be fetched before the next
  // begins, even where its text is not used.
  testing::internal::CaptureStderr();
  EXPECT_EQ(blende::modell_sicherstellen(t.app, 1920, 1080), modelle / "depth-anything-v2-small-518.onnx");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[blende] depth-anything-v2-small-518x294.onnx nicht ladbar (Modell-Download: HTTP 404 Not "
                     "Found), Rückfall 518×518\n"),
            std::string::npos)
      << err;
  // The 1000-byte file from before has been replaced by the full body, and no `.teil` file is left
  // beside it.
  EXPECT_EQ(fs::file_size(modelle / "depth-anything-v2-small-518.onnx"), 2'500'000u);
  EXPECT_FALSE(fs::exists(modelle / "depth-anything-v2-small-518.teil"));
  const auto ereignisse = t.sender.namens("modell-fortschritt");
  ASSERT_EQ(ereignisse.size(), 1u);
  EXPECT_GT(ereignisse[0].nutzlast["geladen"].get<std::uint64_t>(), 2'000'000u);
  EXPECT_EQ(ereignisse[0].nutzlast["gesamt"], 2'500'000);
  EXPECT_EQ(ereignisse[0].nutzlast.begin().key(), "geladen");
  // The query takes no app, so this state lives outside `t`. It is set by the failed 518x294
  // download and lets the next call skip that request.
  EXPECT_TRUE(blende::seitenrichtig_fehlt());

  // A later 16:9 source goes straight to the 518 file; without it, on to the hub.
  const auto anfragen_vorher = server.anfragen().size();
  fs::remove(modelle / "depth-anything-v2-small-518.onnx");
  quadrat_da = false;
  testing::internal::CaptureStderr();
  EXPECT_EQ(blende::modell_sicherstellen(t.app, 1280, 720), modelle / "depth-anything-v2-small.onnx");
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[blende] statisches Modell nicht ladbar (Modell-Download: HTTP 404 Not Found), Rückfall "
                     "Hugging Face\n"),
            std::string::npos)
      << err;
  const auto anfragen = server.anfragen();
  // Exactly two new requests: the square file, then the hub. A renewed try for 518x294 would make
  // it three.
  ASSERT_EQ(anfragen.size(), anfragen_vorher + 2);
  EXPECT_EQ(anfragen[anfragen_vorher].pfad, "/plenvik/depth-anything-v2-small-518.onnx");

  // The hub's error reaches the caller unchanged.
  fs::remove(modelle / "depth-anything-v2-small.onnx");
  // Overrides the same variable as `hub`. With `/weg` in front, the hub path no longer matches the
  // handler and gets a 404. At the end of the test both objects unset the variable, the second
  // time without effect.
  Umgebungswert hub_weg("VESK_MODELL_HUB", (server.adresse() + "/weg").c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(fehler_von([&] { blende::modell_sicherstellen(t.app, 100, 100); }),
            "Modell-Download: HTTP 404 Not Found");
  testing::internal::GetCapturedStderr();
}

TEST(BlendeTiefe, ModellMasseUndKante) {
  struct Fall {
    const char* kante;
    std::uint32_t breite, hoehe;
    Masse masse;
  };
  // Without a usable PLENVIK_KANTE the long edge is 518: this covers unset, empty, "abc", "-5" and
  // a number beyond 32 bits. "+600" is accepted. The short edges expected for 16:9 are multiples
  // of 14: 294 = 21 · 14, 588 = 42 · 14, 336 = 24 · 14, while the given 600 is kept as it is.
  const Fall faelle[] = {
      {nullptr, 1920, 1080, {518, 294}}, {"1036", 1920, 1080, {1036, 588}}, {"abc", 1920, 1080, {518, 294}},
      {"+600", 1920, 1080, {600, 336}},  {"-5", 1920, 1080, {518, 294}},    {"", 1920, 1080, {518, 294}},
      {nullptr, 1080, 1920, {294, 518}}, {nullptr, 0, 0, {518, 518}},       {"99999999999", 10, 10, {518, 518}},
  };
  for (const auto& f : faelle) {
    Umgebungswert kante("PLENVIK_KANTE", f.kante);
    EXPECT_EQ(blende::modell_masse(f.breite, f.hoehe), f.masse) << (f.kante ? f.kante : "-") << " " << f.breite;
  }
  EXPECT_EQ(blende::feste_masse_der_datei("/m/depth-anything-v2-small-294x518.onnx"), (Masse{294, 518}));
  EXPECT_EQ(blende::feste_masse_der_datei("/m/depth-anything-v2-small-518x294.onnx"), (Masse{518, 294}));
  EXPECT_EQ(blende::feste_masse_der_datei("/m/depth-anything-v2-small-518.onnx"), (Masse{518, 518}));
  // A name without a size gives no fixed size; the caller then has to derive one from the source.
  EXPECT_EQ(blende::feste_masse_der_datei("/m/depth-anything-v2-small.onnx"), std::nullopt);
}

TEST(BlendeTiefe, OeffnenEinmalJePfad) {
  testhilfe::TempOrdner t;
  const fs::path dynamisch = kopie(t, "tiefe_dynamisch.onnx", "depth-anything-v2-small.onnx");
  const fs::path fest = kopie(t, "tiefe_518.onnx", "export-fest.onnx");
  const fs::path quer = kopie(t, "tiefe_518x294.onnx", "depth-anything-v2-small-518x294.onnx");
  testing::internal::CaptureStderr();
  auto& a = blende::modell_oeffnen(dynamisch);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[blende] CoreML nicht verfügbar ("), std::string::npos);
  EXPECT_NE(err.find("), Rückfall CPU\n"), std::string::npos);
  // Compares addresses: a second call for the same path must return the very same object, not an
  // equal one.
  EXPECT_EQ(&blende::modell_oeffnen(dynamisch), &a);
  {
    // The guard holds the model's lock until the block ends. The size queries further down need
    // the lock free to read from the model itself.
    auto m = a.sperren();
    EXPECT_EQ(m->beschleuniger, "CPU");
    EXPECT_EQ(m->feste_masse, std::nullopt);
    EXPECT_EQ(m->eingang, "pixel_values");
    EXPECT_EQ(m->ausgang, "predicted_depth");
  }
  {
    // Forces the CPU and thereby fixes the reason in the message, which the first opening leaves
    // open because it depends on the machine.
    Umgebungswert cpu("PLENVIK_COREML", "cpu");
    testing::internal::CaptureStderr();
    auto& b = blende::modell_oeffnen(fest);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[blende] CoreML nicht verfügbar (CPU erzwungen), Rückfall CPU\n"), std::string::npos) << err;
    EXPECT_NE(&b, &a);
    EXPECT_EQ(b.sperren()->feste_masse, (Masse{518, 518}));
    EXPECT_EQ(b.sperren()->beschleuniger, "CPU");
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(blende::modell_oeffnen(quer).sperren()->feste_masse, (Masse{518, 294}));
  testing::internal::GetCapturedStderr();

  // Input sizes: opened models answer from their own lock; a busy model falls back to the name.
  EXPECT_EQ(blende::eingangs_masse_fuer_datei(dynamisch, 1920, 1080), (Masse{518, 294}));
  // The name `export-fest.onnx` carries no size, so 518 × 518 can only come from the opened model.
  EXPECT_EQ(blende::eingangs_masse_fuer_datei(fest, 1920, 1080), (Masse{518, 518}));
  {
    auto besetzt = blende::modell_oeffnen(fest).sperren();
    Masse masse{};
    // Asked from a second thread because this one holds the lock. If the query waited for the
    // lock, `join` would never return. Neither model nor name answers here, so the size follows
    // from the 16:9 source: 518 × 294.
    std::thread([&] { masse = blende::eingangs_masse_fuer_datei(fest, 1920, 1080); }).join();
    EXPECT_EQ(masse, (Masse{518, 294}));
  }
  // This file doesn't exist; the size in its name wins over the 1 × 1 source.
  EXPECT_EQ(blende::eingangs_masse_fuer_datei(t.pfad() / "depth-anything-v2-small-294x518.onnx", 1, 1),
            (Masse{294, 518}));
  EXPECT_EQ(blende::eingangs_masse_fuer_datei(t.pfad() / "nie-geoeffnet.onnx", 1080, 1920), (Masse{294, 518}));
  EXPECT_EQ(fehler_von([&] { blende::modell_oeffnen(t.pfad() / "fehlt.onnx"); }).rfind("Modell öffnen: ", 0), 0u);
}

// An RGB frame with a known pattern: brightness varies with row and column.
std::vector<std::uint8_t> muster(std::uint32_t breite, std::uint32_t hoehe) {
  std::vector<std::uint8_t> rgb(std::size_t(breite) * hoehe * 3);
  for (std::uint32_t y = 0; y < hoehe; ++y)
    for (std::uint32_t x = 0; x < breite; ++x) {
      // Widened to `size_t` before multiplying, so the index is not computed in 32 bits. The
      // channel values wrap at 256: x = 40, y = 0 gives red 280 % 256 = 24.
      auto* p = &rgb[(std::size_t(y) * breite + x) * 3];
      p[0] = std::uint8_t((x * 7 + y * 3) % 256);
      p[1] = std::uint8_t((y * 11) % 256);
      p[2] = std::uint8_t((x * 5) % 256);
    }
  return rgb;
}

TEST(BlendeTiefe, TiefeIstBekannteFunktion) {
  testhilfe::TempOrdner t;
  testing::internal::CaptureStderr();
  auto& sperre = blende::modell_oeffnen(kopie(t, "tiefe_dynamisch.onnx", "dyn.onnx"));
  testing::internal::GetCapturedStderr();
  const std::uint32_t breite = 56, hoehe = 28;
  const auto rgb = muster(breite, hoehe);
  // The temporary guard lives until the end of the statement, so the lock is held for the whole
  // inference.
  const auto karte = blende::tiefe(*sperre.sperren(), rgb, breite, hoehe);
  ASSERT_EQ(karte.size(), std::size_t(breite) * hoehe);
  std::vector<double> roh(karte.size());
  double klein = 1e9, gross = -1e9;
  for (std::size_t p = 0; p < roh.size(); ++p) {
    const double hell = (rgb[3 * p] + rgb[3 * p + 1] + rgb[3 * p + 2]) / (3.0 * 255.0);
    roh[p] = hell + double(p % breite) / breite;
    klein = std::min(klein, roh[p]);
    gross = std::max(gross, roh[p]);
  }
  for (std::size_t p = 0; p < roh.size(); ++p) EXPECT_NEAR(karte[p], (roh[p] - klein) / (gross - klein), 1e-4) << p;
}

TEST(BlendeTiefe, AusgabenUndEingabenGeprueft) {
  testhilfe::TempOrdner t;
  testing::internal::CaptureStderr();
  auto& fuenf = blende::modell_oeffnen(kopie(t, "tiefe_5d.onnx", "fuenf.onnx"));
  auto& flach = blende::modell_oeffnen(kopie(t, "tiefe_flach.onnx", "flach.onnx"));
  auto& quadrat = blende::modell_oeffnen(kopie(t, "tiefe_quadrat_518.onnx", "quadrat.onnx"));
  testing::internal::GetCapturedStderr();
  const auto rgb = muster(28, 14);
  EXPECT_EQ(fehler_von([&] { blende::tiefe(*fuenf.sperren(), rgb, 28, 14); }),
            "Unerwartete Modell-Ausgabe [1, 1, 1, 14, 28]");
  // One byte short of 28 · 14 · 3 = 1176: the buffer length must match the stated size.
  EXPECT_EQ(fehler_von([&] { blende::tiefe(*flach.sperren(), std::span(rgb).first(28 * 14 * 3 - 1), 28, 14); }),
            "Bildpuffer");
  // A constant output has no range to divide by; the expected map is all zeros, not NaN.
  EXPECT_EQ(blende::tiefe(*flach.sperren(), rgb, 28, 14), std::vector<float>(28 * 14, 0.0f));
  // Output [1, 518, 518] read at 518 × 294: row y samples floor(y · 518 / 294).
  const auto gross = muster(518, 294);
  const auto karte = blende::tiefe(*quadrat.sperren(), gross, 518, 294);
  const double spanne = 516 * 1000.0 + 517;  // min and max of the sampled values (row 516 is the last read)
  for (std::uint32_t y : {0u, 1u, 2u, 150u, 293u})
    for (std::uint32_t x : {0u, 3u, 517u}) {
      EXPECT_NEAR(karte[std::size_t(y) * 518 + x] * spanne, double((y * 518 / 294) * 1000 + x), 0.5) << y << "," << x;
    }
}

TEST(BlendeTiefe, BefehlModellVorhanden) {
  struct Fall {
    std::vector<std::string> dateien;
    bool vorhanden;
  };
  // Both models are needed: `model.onnx` in the birefnet folder, and either the square or the
  // hub's depth file. The 518x294 file alone is not enough, and neither is a birefnet folder with
  // another file in it.
  const Fall faelle[] = {
      {{}, false},
      {{"depth-anything-v2-small-518x294.onnx", "birefnet-lite.mlmodelc/model.onnx"}, false},
      {{"depth-anything-v2-small-518.onnx"}, false},
      {{"depth-anything-v2-small-518.onnx", "birefnet-lite.mlmodelc/model.onnx"}, true},
      {{"depth-anything-v2-small.onnx", "birefnet-lite.mlmodelc/model.onnx"}, true},
      {{"depth-anything-v2-small.onnx", "birefnet-lite.mlmodelc/coremldata.bin"}, false},
  };
  for (const auto& f : faelle) {
    // A new app for each case, so files of one case don't count in the next.
    testhilfe::TestApp t;
    for (const auto& d : f.dateien) schreiben(t.app.daten_ordner / "modelle" / d, 1);
    const auto antwort = testhilfe::befehl(t.app, "modell_vorhanden", nlohmann::json::object());
    EXPECT_EQ(testhilfe::als_text(antwort), f.vorhanden ? "true" : "false") << f.dateien.size();
  }
}

}  // namespace
