// The person-model probe: the real vesk executable with "--probe-personen", no display, stand-in
// networks in the models folder; and the pieces of its first line.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"
#include "maske/sonde.hpp"

namespace {

namespace fs = std::filesystem;

// The temporary folder becomes the data folder, and the display variables are emptied so that
// opening a window would fail. A network that cannot be opened is a result to print, not a failure
// of the probe: the exit status stays 0.
TEST(Sonde, OhneFensterMitStandIns) {
  testhilfe::TempOrdner t;
  const fs::path modelle = t.pfad() / "de.tarvelo.plenvik" / "modelle";
  fs::create_directories(modelle / "birefnet-lite.mlmodelc");
  fs::copy_file(fs::path(VESK_TESTMODELLE) / "personen.onnx", modelle / "birefnet-lite.mlmodelc" / "model.onnx");
  // The large network's folder holds another network: every setting reports the refusal at open.
  fs::create_directories(modelle / "birefnet.mlmodelc");
  fs::copy_file(fs::path(VESK_TESTMODELLE) / "restormer-defocus.mlmodelc" / "model.onnx",
                modelle / "birefnet.mlmodelc" / "model.onnx");
  const auto lauf = testhilfe::starten({testhilfe::bin("vesk"), "--probe-personen"},
                                       {{"XDG_DATA_HOME", t.pfad().string()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  std::vector<std::string> zeilen;
  std::istringstream s(lauf.aus);
  for (std::string z; std::getline(s, z);) zeilen.push_back(z);
  // A heading, the models folder, three settings for the small network, three for the large one
  // and the closing line. The indices 2 + i and 5 + i below rely on this order.
  ASSERT_EQ(zeilen.size(), 9u) << lauf.aus;
  EXPECT_EQ(zeilen[0].rfind("Vesk-Sonde Personen-Modell · ", 0), 0u);
  EXPECT_EQ(zeilen[1], "Modelle unter " + modelle.string());
  const std::regex gut(R"(klein \(birefnet-lite\) · (CPU\+GPU \(Standard\)|ALL|nur CPU): laden … \d+\.\d s · Bilder:( \d+\.\d\d s \(0 % Person\)){3})");
  const char* einstellungen[] = {"CPU+GPU (Standard)", "ALL", "nur CPU"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(std::regex_match(zeilen[2 + i], gut)) << zeilen[2 + i];
    EXPECT_NE(zeilen[2 + i].find(einstellungen[i]), std::string::npos);
    EXPECT_EQ(zeilen[5 + i].rfind(std::string("groß (birefnet) · ") + einstellungen[i] + ": laden … FEHLER nach ", 0), 0u)
        << zeilen[5 + i];
    // The measured time sits in the middle of the line, so the text before and after it is checked
    // separately.
    EXPECT_NE(zeilen[5 + i].find(" s: Sonde öffnen: Ausgabe „maske“ erwartet, gefunden „scharf“"), std::string::npos)
        << zeilen[5 + i];
  }
  EXPECT_EQ(zeilen[8], "Sonde fertig.");
}

TEST(Sonde, OhneModelle) {
  testhilfe::TempOrdner t;
  // The switch has to be found behind another argument as well.
  const auto lauf = testhilfe::starten({testhilfe::bin("vesk"), "x", "--probe-personen", "--probe-personen=1"},
                                       {{"XDG_DATA_HOME", t.pfad().string()}, {"DISPLAY", ""}});
  EXPECT_EQ(lauf.status, 0);
  const fs::path modelle = t.pfad() / "de.tarvelo.plenvik" / "modelle";
  // The match begins with the line break after the heading, whose text depends on the machine.
  // Both missing networks are named and skipped, and the probe still ends normally.
  EXPECT_NE(lauf.aus.find("\nModelle unter " + modelle.string() + "\nklein (birefnet-lite): " +
                          (modelle / "birefnet-lite.mlmodelc").string() + " fehlt — übersprungen\ngroß (birefnet): " +
                          (modelle / "birefnet.mlmodelc").string() + " fehlt — übersprungen\nSonde fertig.\n"),
            std::string::npos)
      << lauf.aus;
}

TEST(Sonde, KopfzeileUndTestbild) {
  testhilfe::TempOrdner t;
  std::ofstream(t.pfad() / "cpuinfo") << "processor\t: 0\nmodel name\t: Beispiel CPU 3000\nflags\t\t: x\n"
                                          "model name\t: zweite\n";
  std::ofstream(t.pfad() / "meminfo") << "MemTotal:       16314220 kB\nMemFree: 1 kB\n";
  std::ofstream(t.pfad() / "os") << "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                                     "VERSION_ID=\"12\"\n";
  // The file lists a model name per processor; the first one counts.
  EXPECT_EQ(vesk::maske::prozessor_name(t.pfad() / "cpuinfo"), "Beispiel CPU 3000");
  // The file's kB are units of 1024 bytes: 16314220 * 1024 = 16705761280.
  EXPECT_EQ(vesk::maske::speicher_bytes(t.pfad() / "meminfo"), "16705761280");
  // The code name in parentheses from PRETTY_NAME must not show up.
  EXPECT_EQ(vesk::maske::system_name(t.pfad() / "os"), "Debian GNU/Linux 12");
  // A missing file gives an empty text, so the heading can still be written.
  EXPECT_EQ(vesk::maske::prozessor_name(t.pfad() / "fehlt"), "");
  const auto bild = vesk::maske::sonden_bild();
  // 294 pixels wide, 518 high, three bytes each, stored row by row.
  ASSERT_EQ(bild.size(), 294u * 518 * 3);
  const std::size_t i = 517 * 294 + 293;  // bottom-right pixel
  // Integer division rounds down: 293 * 255 / 294 and 517 * 255 / 518 both give 254, so the ramps
  // end just short of 255.
  EXPECT_EQ(bild[3 * i], 293 * 255 / 294);
  EXPECT_EQ(bild[3 * i + 1], 517 * 255 / 518);
  EXPECT_EQ(bild[3 * i + 2], 128);
}

}  // namespace
