/*
 * Prints a timing report for the person networks to standard output. `sonde_personen` writes a
 * header with processor, memory and system, builds one synthetic image and runs it through each
 * installed model under each compute setting. `einstellung_messen` times the load and then three
 * runs, and writes failures into the report instead of passing them on, so one broken combination
 * does not stop the rest. The header helpers read simple key-value text files and give an empty
 * string when the key is missing.
 */
#include "maske/sonde.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>

#include <fmt/format.h>

#include "coreml/netz.hpp"
#include "lib/app.hpp"
#include "lib/text.hpp"
#include "rechengrund/modellordner.hpp"
#include "personen/netz.hpp"

namespace vesk::maske {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t BREITE = 294;
constexpr std::uint32_t HOEHE = 518;

struct Modell {
  const char* ordner;
  const char* name;
};
constexpr Modell MODELLE[] = {{"birefnet-lite.mlmodelc", "klein (birefnet-lite)"}, {"birefnet.mlmodelc", "groß (birefnet)"}};

struct Einstellung {
  const char* name;
  coreml::Recheneinheiten einheiten;
};
constexpr Einstellung EINSTELLUNGEN[] = {{"CPU+GPU (Standard)", coreml::Recheneinheiten::CpuUndGpu},
                                         {"ALL", coreml::Recheneinheiten::Alle},
                                         {"nur CPU", coreml::Recheneinheiten::NurCpu}};

// The value after "schluessel" + separator on the first line that begins with the key.
std::optional<std::string> wert_nach(const fs::path& datei, std::string_view schluessel, char trenner) {
  // A file that cannot be opened yields no lines, so the result is simply empty.
  std::ifstream ein(datei);
  std::string zeile;
  while (std::getline(ein, zeile)) {
    if (zeile.rfind(schluessel, 0) != 0) continue;
    const auto p = zeile.find(trenner, schluessel.size());
    // Only blanks may stand between key and separator: "model name", a tab and ":" matches, while
    // the key "NAME" rejects "NAMESPACE=x" because "SPACE" is left over.
    if (p == std::string::npos || text::trimmen(zeile.substr(schluessel.size(), p - schluessel.size())) != "") continue;
    return text::trimmen(text::gueltig(zeile.substr(p + 1)));
  }
  return std::nullopt;
}

std::string ohne_anfuehrung(std::string s) {
  // The length check keeps a lone quote character from counting as both opening and closing:
  // `"12"` becomes 12, a single `"` stays.
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) return s.substr(1, s.size() - 2);
  return s;
}

double sekunden_seit(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Flushed at once because the report builds its lines piecewise: the "laden …" part is visible
// while a long load is still running.
void schreiben(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

void einstellung_messen(const Modell& m, const fs::path& ordner, const Einstellung& e, const std::vector<std::uint8_t>& bild) {
  schreiben(fmt::format("{} · {}: laden … ", m.name, e.name));
  const auto beginn = std::chrono::steady_clock::now();
  // Optional so that the network is built inside the try block, where a load error ends this
  // setting only, yet outlives it for the runs below.
  std::optional<personen::CoreMl> netz;
  try {
    netz.emplace(coreml::Netz::oeffnen_mit(ordner, "Sonde", e.einheiten, coreml::Leerlauf::blockieren,
                                           personen::masken_erwartung()));
  } catch (const std::exception& f) {
    schreiben(fmt::format("FEHLER nach {:.1f} s: {}\n", sekunden_seit(beginn), f.what()));
    return;
  }
  schreiben(fmt::format("{:.1f} s · Bilder:", sekunden_seit(beginn)));
  std::vector<float> puffer(personen::MASKE_EINGABE, 0.0f);
  // Each run is timed and caught separately, so a slow first run stays visible and a failed one
  // does not cancel the others. The input buffer is allocated before the clock starts.
  for (int i = 0; i < 3; ++i) {
    const auto t = std::chrono::steady_clock::now();
    try {
      const auto maske = personen::bild_maske(*netz, puffer, bild, BREITE, HOEHE);
      std::size_t person = 0;
      // Counts values strictly above 0.5; 250 of 1000 print as "25 % Person".
      for (float v : maske) person += v > 0.5f;
      schreiben(fmt::format(" {:.2f} s ({:.0f} % Person)", sekunden_seit(t), 100.0 * double(person) / double(maske.size())));
    } catch (const std::exception& f) {
      schreiben(fmt::format(" FEHLER {}", f.what()));
    }
  }
  schreiben("\n");
}

}  // namespace

std::string prozessor_name(const fs::path& cpuinfo) {
  return wert_nach(cpuinfo, "model name", ':').value_or("");
}

std::string speicher_bytes(const fs::path& meminfo) {
  const auto wert = wert_nach(meminfo, "MemTotal", ':');
  if (!wert) return "";
  std::uint64_t kb = 0;
  // Cuts off the unit: "16384 kB" gives 16384, returned as 16777216 bytes. Without a space the
  // whole value is parsed, and text without a leading number ends in the catch as an empty string.
  const auto ende = wert->find(' ');
  try {
    kb = std::stoull(wert->substr(0, ende));
  } catch (const std::exception&) {
    return "";
  }
  return std::to_string(kb * 1024);
}

std::string system_name(const fs::path& os_release) {
  const auto name = wert_nach(os_release, "NAME", '=');
  const auto version = wert_nach(os_release, "VERSION_ID", '=');
  // The name is required, the version optional.
  if (!name) return "";
  return ohne_anfuehrung(*name) + (version ? " " + ohne_anfuehrung(*version) : "");
}

std::vector<std::uint8_t> sonden_bild() {
  std::vector<std::uint8_t> bild(std::size_t(BREITE) * HOEHE * 3);
  for (std::uint32_t i = 0; i < BREITE * HOEHE; ++i) {
    const std::uint32_t x = i % BREITE, y = i / BREITE;
    // Red rises from left to right and green from top to bottom, in rows of three bytes per pixel.
    // Integer division keeps both below 255: column 147 gives 127, the last column, 293, gives
    // 254.
    bild[3 * i] = static_cast<std::uint8_t>(x * 255 / BREITE);
    bild[3 * i + 1] = static_cast<std::uint8_t>(y * 255 / HOEHE);
    bild[3 * i + 2] = 128;
  }
  return bild;
}

void sonde_personen() {
  schreiben(fmt::format("Vesk-Sonde Personen-Modell · {} · {} · {}\n", prozessor_name(), speicher_bytes(), system_name()));
  const fs::path daten = daten_ordner_aus_umgebung();
  // Without a data folder from the environment the path is relative, so it depends on the working
  // directory.
  const fs::path modelle = (daten.empty() ? fs::path(".local/share/de.tarvelo.plenvik") : daten) / "modelle";
  schreiben(fmt::format("Modelle unter {}\n", text::pfad_text(modelle)));
  const auto bild = sonden_bild();
  for (const auto& m : MODELLE) {
    const fs::path ordner = modelle / m.ordner;
    std::error_code fehler;
    // The marker file decides whether a model counts as present. With the error code overload, an
    // unreadable path reads as absent instead of throwing.
    if (!fs::is_regular_file(ordner / rechengrund::MODELL_MARKE, fehler)) {
      schreiben(fmt::format("{}: {} fehlt — übersprungen\n", m.name, text::pfad_text(ordner)));
      continue;
    }
    for (const auto& e : EINSTELLUNGEN) einstellung_messen(m, ordner, e, bild);
  }
  schreiben("Sonde fertig.\n");
}

}  // namespace vesk::maske
