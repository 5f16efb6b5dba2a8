#include "maske/cutie.hpp"

#include <sys/stat.h>

#include <array>
#include <cstdlib>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "lib/fehler.hpp"
#include "lib/text.hpp"
#include "maske/namen.hpp"

namespace vesk::maske {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t SCHREIBPUFFER = 4 * 1024 * 1024;

void u32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

}  // namespace

fs::path cutie_python(const fs::path& laufzeit) {
  if (const char* wert = std::getenv("PLENVIK_CUTIE_PYTHON")) {
    const std::string text(wert);
    if (text::gueltig(text) == text) return text;
  }
  return laufzeit / "python" / "bin" / "python3";
}

CutieDienst CutieDienst::starten(const fs::path& laufzeit) {
  sigpipe_aus();
  const fs::path python = cutie_python(laufzeit);
  const fs::path skript = laufzeit / "cutie_dienst.py";
  struct stat info {};
  if (::stat(skript.c_str(), &info) != 0) throw Fehler(fmt::format("Cutie-Dienst fehlt: {}", text::pfad_text(skript)));
  kindprozess::Kind kind = [&] {
    try {
      return kindprozess::starten(python, {"-I", skript.string(), laufzeit.string()},
                                  {.eingabe = true, .ausgabe = true, .fehler = false, .fehler_erben = true});
    } catch (const kindprozess::StartFehler& e) {
      throw Fehler(fmt::format("Cutie-Dienst starten ({}): {}", text::pfad_text(python), e.what()));
    }
  }();
  if (!kind.eingabe().offen()) throw Fehler("Cutie-Dienst ohne Eingang");
  if (!kind.ausgabe().offen()) throw Fehler("Cutie-Dienst ohne Ausgabe");
  Fd ein(kind.eingabe().freigeben());
  return CutieDienst(std::move(kind), RohrSchreiber(std::move(ein), SCHREIBPUFFER));
}

CutieDienst::~CutieDienst() {
  schreiber_.aufgeben();
  // `kind_` ends and reaps the process (if it still runs) as it goes.
}

void CutieDienst::leeren() {
  try {
    schreiber_.leeren();
  } catch (const std::exception& e) {
    throw Fehler(fmt::format("Cutie-Dienst: {}", e.what()));
  }
}

void CutieDienst::lauf_beginnen(std::size_t breite, std::size_t hoehe, std::uint32_t parameter, std::uint32_t bilder) {
  breite_ = breite;
  hoehe_ = hoehe;
  std::array<std::uint8_t, 24> kopf{'C', 'U', 'T', '1'};
  u32(&kopf[4], std::uint32_t(breite));
  u32(&kopf[8], std::uint32_t(hoehe));
  u32(&kopf[12], parameter);
  u32(&kopf[16], 30);
  u32(&kopf[20], bilder);
  schreiber_.schreiben(kopf);
  leeren();
  std::array<std::uint8_t, 4> antwort{};
  try {
    if (!genau_lesen(kind_.ausgabe().get(), antwort)) throw Fehler(std::string(DATENENDE));
  } catch (const std::exception& e) {
    throw Fehler(fmt::format("Cutie-Dienst antwortet nicht: {}", e.what()));
  }
  if (antwort != std::array<std::uint8_t, 4>{'O', 'K', '_', '_'})
    throw Fehler(fmt::format("Cutie-Dienst: unerwartete Antwort [{}]", fmt::join(antwort, ", ")));
}

std::vector<std::uint8_t> CutieDienst::schritt(std::span<const std::uint8_t> bild,
                                               std::optional<std::span<const std::uint8_t>> stuetze) {
  const std::size_t n = breite_ * hoehe_;
  if (bild.size() != 3 * n) throw Fehler(fmt::format("Cutie-Dienst: Bild mit {} statt {} Bytes", bild.size(), 3 * n));
  const std::uint8_t flagge = stuetze ? 1 : 0;
  schreiber_.schreiben({&flagge, 1});
  schreiber_.schreiben(bild);
  if (stuetze) {
    if (stuetze->size() != n) throw Fehler("Cutie-Dienst: Stütze mit falscher Größe");
    schreiber_.schreiben(*stuetze);
  }
  leeren();
  std::vector<std::uint8_t> maske(n, 0);
  try {
    if (!genau_lesen(kind_.ausgabe().get(), maske)) throw Fehler(std::string(DATENENDE));
  } catch (const std::exception& e) {
    throw Fehler(fmt::format("Cutie-Dienst liefert keine Maske: {}", e.what()));
  }
  return maske;
}

void CutieDienst::lauf_beenden() {
  const std::uint8_t ende = 2;
  schreiber_.schreiben({&ende, 1});
  leeren();
}

void CutieDienst::beenden() && {
  schreiber_.aufgeben();
  kind_.warten();
  kind_.ausgabe().schliessen();
}

}  // namespace vesk::maske
