// The segmentation-service client against our stand-in service (tools/cutie_dienst.py, run by
// /usr/bin/python3): the protocol in good runs, and every fault mode the stand-in can play
// (VESK_CUTIE_FEHLER). The test process survives each one and leaves no child behind.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>

#include "hilfen/fehler.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"
#include "maske/cutie.hpp"

namespace {

using testhilfe::fehler_von;
using testhilfe::KEIN_FEHLER;
using namespace vesk::maske;
namespace fs = std::filesystem;

// A runtime folder holding the stand-in script; interpreter and fault mode set for this test.
struct Laufzeit {
  explicit Laufzeit(const char* fehler = "") {
    fs::copy_file(fs::path(VESK_QUELLBAUM) / "tools" / "cutie_dienst.py", ordner.pfad() / "cutie_dienst.py");
    ::setenv("PLENVIK_CUTIE_PYTHON", "/usr/bin/python3", 1);
    ::setenv("VESK_CUTIE_FEHLER", fehler, 1);
  }
  ~Laufzeit() {
    ::unsetenv("PLENVIK_CUTIE_PYTHON");
    ::unsetenv("VESK_CUTIE_FEHLER");
  }
  testhilfe::TempOrdner ordner;
};

// w × h RGB, grey with a saturated red rectangle [x0, x1) × [y0, y1).
std::vector<std::uint8_t> bild(std::size_t w, std::size_t h, std::size_t x0, std::size_t x1, std::size_t y0,
                               std::size_t y1) {
  std::vector<std::uint8_t> b(w * h * 3, 100);
  for (std::size_t y = y0; y < y1; ++y)
    for (std::size_t x = x0; x < x1; ++x) {
      b[(y * w + x) * 3] = 230;
      b[(y * w + x) * 3 + 1] = 20;
      b[(y * w + x) * 3 + 2] = 20;
    }
  return b;
}

std::vector<std::uint8_t> schluessel(std::size_t w, std::size_t h, std::size_t x0, std::size_t x1, std::size_t y0,
                                     std::size_t y1) {
  std::vector<std::uint8_t> m(w * h, 0);
  for (std::size_t y = y0; y < y1; ++y)
    for (std::size_t x = x0; x < x1; ++x) m[y * w + x] = 255;
  return m;
}

bool keine_kinder() {
  int status = 0;
  return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}


TEST(CutieDienst, ZweiLaeufeLeererLaufUndStuetzen) {
  Laufzeit l;
  {
    auto d = CutieDienst::starten(l.ordner.pfad());
    d.lauf_beginnen(40, 30, 1080, 3);
    // Without support: the red key; with support: the support itself; then the previous mask moved.
    EXPECT_EQ(d.schritt(bild(40, 30, 5, 15, 5, 25)), schluessel(40, 30, 5, 15, 5, 25));
    const auto stuetze = schluessel(40, 30, 0, 20, 0, 30);
    EXPECT_EQ(d.schritt(bild(40, 30, 5, 15, 5, 25), stuetze), stuetze);
    EXPECT_EQ(d.schritt(bild(40, 30, 8, 18, 5, 25)), schluessel(40, 30, 3, 23, 0, 30));
    // A frame one byte short is refused before anything is sent: the stream stays usable.
    EXPECT_EQ(fehler_von([&] { d.schritt(std::vector<std::uint8_t>(40 * 30 * 3 - 1)); }),
              "Cutie-Dienst: Bild mit 3599 statt 3600 Bytes");
    d.lauf_beenden();
    d.lauf_beginnen(7, 5, 1080, 0);  // a run of no frames
    d.lauf_beenden();
    d.lauf_beginnen(1200, 700, 1080, 1);  // another size; the frame is larger than a pipe buffer
    EXPECT_EQ(d.schritt(bild(1200, 700, 100, 300, 50, 600)), schluessel(1200, 700, 100, 300, 50, 600));
    EXPECT_EQ(fehler_von([&] { d.schritt(bild(1200, 700, 0, 0, 0, 0), std::vector<std::uint8_t>(5)); }),
              "Cutie-Dienst: Stütze mit falscher Größe");
    std::move(d).beenden();
  }
  EXPECT_TRUE(keine_kinder());
}

TEST(CutieDienst, FehlerArten) {
  struct Fall {
    const char* art;
    std::size_t bilder;    // frames sent before the failure is expected
    const char* praefix;   // expected start of the error text
  };
  const std::vector<Fall> faelle = {
      {"err", 0, "Cutie-Dienst: unerwartete Antwort [69, 82, 82, 33]"},
      {"vor_ok", 0, "Cutie-Dienst antwortet nicht: unerwartetes Ende der Daten"},
      {"kurz", 0, "Cutie-Dienst liefert keine Maske: unerwartetes Ende der Daten"},
      {"ende:2", 2, "Cutie-Dienst"},
  };
  for (const auto& f : faelle) {
    {
      Laufzeit l(f.art);
      auto d = CutieDienst::starten(l.ordner.pfad());
      const std::string text = fehler_von([&] {
        d.lauf_beginnen(64, 48, 1080, 10);
        for (std::size_t i = 0; i < 10; ++i) d.schritt(bild(64, 48, 10, 20, 10, 40));
      });
      EXPECT_EQ(text.rfind(f.praefix, 0), 0u) << f.art << ": " << text;
      if (std::string(f.art) == "ende:2") {
        // The dead service: the next write or read fails, never the program.
        const bool bekannt = text.rfind("Cutie-Dienst liefert keine Maske: ", 0) == 0 ||
                             text == "Cutie-Dienst: Broken pipe" || text == "Broken pipe";
        EXPECT_TRUE(bekannt) << text;
        const std::string ende = fehler_von([&] { d.lauf_beenden(); });
        EXPECT_TRUE(ende.find("Broken pipe") != std::string::npos || ende == KEIN_FEHLER) << ende;
      }
    }  // dropped after the error: pipes closed, the process ended and reaped
    EXPECT_TRUE(keine_kinder()) << f.art;
  }
}

TEST(CutieDienst, StartFehlerUndTotesEnde) {
  testhilfe::TempOrdner leer;
  ::setenv("PLENVIK_CUTIE_PYTHON", "/usr/bin/python3", 1);
  EXPECT_EQ(fehler_von([&] { CutieDienst::starten(leer.pfad()); }),
            "Cutie-Dienst fehlt: " + (leer.pfad() / "cutie_dienst.py").string());
  {
    Laufzeit l;
    ::setenv("PLENVIK_CUTIE_PYTHON", (l.ordner.pfad() / "kein-python").c_str(), 1);
    EXPECT_EQ(fehler_von([&] { CutieDienst::starten(l.ordner.pfad()); }),
              "Cutie-Dienst starten (" + (l.ordner.pfad() / "kein-python").string() + "): No such file or directory");
    ::unsetenv("PLENVIK_CUTIE_PYTHON");
    EXPECT_EQ(cutie_python(l.ordner.pfad()), l.ordner.pfad() / "python" / "bin" / "python3");
  }
  {
    Laufzeit l("vor_ok");
    auto d = CutieDienst::starten(l.ordner.pfad());
    EXPECT_NE(fehler_von([&] { d.lauf_beginnen(4, 4, 1080, 1); }), KEIN_FEHLER);
    std::move(d).beenden();  // already dead: returns
  }
  EXPECT_TRUE(keine_kinder());
}

// What a deadline setting means: trimmed plain decimals from 1 ms to below a day are used, every
// other value falls back to 120 s with its reason.
TEST(CutieFrist, WerteTabelle) {
  using std::chrono::milliseconds;
  const std::string keine_zahl = "keine Dezimalzahl in Sekunden (etwa 2 oder 0.5)";
  const struct {
    const char* wert;
    milliseconds frist;
    std::string grund;
  } faelle[] = {
      {"2", milliseconds(2000), ""},
      {"5 ", milliseconds(5000), ""},
      {" \t5\n", milliseconds(5000), ""},
      {"0.5", milliseconds(500), ""},
      {".5", milliseconds(500), ""},
      {"5.", milliseconds(5000), ""},
      {"0.001", milliseconds(1), ""},
      {"0.0015", milliseconds(2), ""},
      {"86399.9", milliseconds(86399900), ""},
      {"0", milliseconds(120000), "kürzer als 1 ms"},
      {"0.0001", milliseconds(120000), "kürzer als 1 ms"},
      {"86400", milliseconds(120000), "ein Tag oder länger"},
      {"", milliseconds(120000), "leer"},
      {"  ", milliseconds(120000), "leer"},
      {"abc", milliseconds(120000), keine_zahl},
      {"0x3", milliseconds(120000), keine_zahl},
      {"-1", milliseconds(120000), keine_zahl},
      {"+2", milliseconds(120000), keine_zahl},
      {"1e3", milliseconds(120000), keine_zahl},
      {"inf", milliseconds(120000), keine_zahl},
      {"nan", milliseconds(120000), keine_zahl},
      {"1,5", milliseconds(120000), keine_zahl},
      {"1.2.3", milliseconds(120000), keine_zahl},
      {".", milliseconds(120000), keine_zahl},
      {"5 s", milliseconds(120000), keine_zahl},
  };
  for (const auto& f : faelle) {
    const auto w = frist_lesen(f.wert);
    EXPECT_EQ(w.frist, f.frist) << "„" << f.wert << "“";
    EXPECT_EQ(w.grund, f.grund) << "„" << f.wert << "“";
  }
}

// An ignored value is named on standard error once, however often the deadline is asked for; a
// used value says nothing.
TEST(CutieFrist, IgnorierterWertEinmalGemeldet) {
  const auto fragen = [](const char* wert, int mal) {
    ::setenv("VESK_CUTIE_FRIST", wert, 1);
    ::testing::internal::CaptureStderr();
    std::chrono::milliseconds frist{};
    for (int i = 0; i < mal; ++i) frist = cutie_frist();
    ::unsetenv("VESK_CUTIE_FRIST");
    return std::pair{frist, ::testing::internal::GetCapturedStderr()};
  };
  const auto [frist, err] = fragen("0x3 ", 3);
  EXPECT_EQ(frist, std::chrono::seconds(120));
  EXPECT_EQ(err,
            "[maske] VESK_CUTIE_FRIST „0x3 “ nicht verwendet: keine Dezimalzahl in Sekunden (etwa 2 oder 0.5) — es "
            "gelten 120 s\n");
  EXPECT_EQ(fragen("0x3 ", 1).second, "");  // said already
  EXPECT_EQ(fragen("0\n", 2).second, "[maske] VESK_CUTIE_FRIST „0\uFFFD“ nicht verwendet: kürzer als 1 ms — es gelten 120 s\n");
  const auto [drei, err_drei] = fragen(" 3 ", 2);
  EXPECT_EQ(drei, std::chrono::seconds(3));
  EXPECT_EQ(err_drei, "");
}

}  // namespace
