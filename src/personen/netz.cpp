/*
 * Turns an RGB24 frame into a person mask of the same size, and finds and opens the model for it.
 * bild_maske is the whole path: ebenen_aus resizes the frame to the network's square and splits it
 * into colour planes, the Maskierer computes, and auf_bildgroesse brings the values back to frame
 * size. The input buffer belongs to the caller and is overwritten each time, so concurrent calls
 * need separate buffers.
 */
#include "personen/netz.hpp"

#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "rechengrund/normierung.hpp"
#include "lib/dreieck.hpp"
#include "lib/fehler.hpp"
#include "rechengrund/modellordner.hpp"
#include "rechengrund/modelldatei.hpp"

namespace vesk::personen {

namespace fs = std::filesystem;

std::vector<float> CoreMl::rechnen(std::span<const float> eingabe) {
  if (eingabe.size() != MASKE_EINGABE) {
    throw Fehler(fmt::format("Maske: {} Werte statt {}", eingabe.size(), MASKE_EINGABE));
  }
  auto aus = netz_.rechnen({{"bild", {1, 3, MASKE_SEITE, MASKE_SEITE}, eingabe}}, "maske");
  // The whole shape is compared, not the value count: [1024, 1024] holds as many values and is
  // still refused.
  if (aus.form != std::vector<std::size_t>{1, 1, MASKE_SEITE, MASKE_SEITE}) {
    throw Fehler(fmt::format("Maske: Ausgang [{}]", fmt::join(aus.form, ", ")));
  }
  // A member is not moved implicitly on return; without the move the 1,048,576 floats would be
  // copied.
  return std::move(aus.werte);
}

rechengrund::ModellErwartung masken_erwartung() { return coreml::erwartung({"bild"}, "maske"); }

std::unique_ptr<Maskierer> netz_oeffnen(const fs::path& ordner) {
  return std::make_unique<CoreMl>(
      coreml::Netz::oeffnen(ordner, "Masken-Modell", coreml::Leerlauf::blockieren, masken_erwartung()));
}

namespace {

bool reicht(std::size_t laenge, std::uint32_t breite, std::uint32_t hoehe) {
  // Two 32-bit sides times 3 can reach about 2^65.6, so 64 bits could wrap and let a short buffer
  // pass; the range check must come before the narrowing cast.
  const auto n = static_cast<unsigned __int128>(breite) * hoehe * 3;
  return n <= std::numeric_limits<std::size_t>::max() && laenge >= static_cast<std::size_t>(n);
}

}  // namespace

std::vector<std::uint8_t> rgb_skalieren(std::span<const std::uint8_t> rgb, std::uint32_t breite,
                                        std::uint32_t hoehe, std::uint32_t ziel_breite, std::uint32_t ziel_hoehe) {
  return dreieck_skalieren(rgb, breite, hoehe, 3, ziel_breite, ziel_hoehe);
}

void ebenen_aus(std::span<const std::uint8_t> rgb, std::uint32_t breite, std::uint32_t hoehe,
                std::vector<float>& puffer) {
  // A side of 0 needs 0 bytes and so passes `reicht`, hence the separate test.
  if (!reicht(rgb.size(), breite, hoehe) || breite == 0 || hoehe == 0) throw Fehler("Bildpuffer");
  const auto bild = rgb_skalieren(rgb, breite, hoehe, MASKE_SEITE, MASKE_SEITE);
  const auto& tabelle = rechengrund::normierung();
  puffer.resize(MASKE_EINGABE);
  float* r = puffer.data();
  float* g = r + MASKE_FLAECHE;
  float* b = g + MASKE_FLAECHE;
  for (std::size_t p = 0; p < MASKE_FLAECHE; ++p) {
    // Interleaved bytes become three planes: pixel 1 reads bytes 3, 4, 5 and fills puffer[1],
    // puffer[1048577] and puffer[2097153].
    r[p] = tabelle[0][bild[3 * p]];
    g[p] = tabelle[1][bild[3 * p + 1]];
    b[p] = tabelle[2][bild[3 * p + 2]];
  }
}

std::vector<float> bild_maske(Maskierer& netz, std::vector<float>& puffer, std::span<const std::uint8_t> rgb,
                              std::uint32_t breite, std::uint32_t hoehe) {
  ebenen_aus(rgb, breite, hoehe, puffer);
  return auf_bildgroesse(netz.rechnen(puffer), breite, hoehe);
}

std::vector<float> auf_bildgroesse(std::vector<float> m, std::uint32_t breite, std::uint32_t hoehe) {
  if (m.size() < MASKE_FLAECHE) throw Fehler(fmt::format("Maske: {} Werte statt {}", m.size(), MASKE_FLAECHE));
  std::vector<float> aus;
  if (breite == MASKE_SEITE && hoehe == MASKE_SEITE) {
    aus = std::move(m);
    aus.resize(MASKE_FLAECHE);
  } else {
    aus.resize(std::size_t(breite) * hoehe);
    struct Achse { std::size_t a0, a1; float f; };
    auto achse = [](std::uint32_t n, std::uint32_t i) {
      const float s = static_cast<float>(MASKE_SEITE) / static_cast<float>(n);
      // Pixel centres are aligned: for n = 2048, i = 1 gives 0.5 × 1.5 − 0.5 = 0.25, so values 0
      // and 1 mix 75:25. i = 0 gives −0.25, raised to 0. At i = 2047 both indices end at 1023,
      // which repeats the edge value.
      const float g = std::max(s * (static_cast<float>(i) + 0.5f) - 0.5f, 0.0f);
      const auto unten = static_cast<std::size_t>(std::floor(g));
      const std::size_t a0 = std::min<std::size_t>(unten, MASKE_SEITE - 1);
      const std::size_t a1 = std::min<std::size_t>(unten + 1, MASKE_SEITE - 1);
      return Achse{a0, a1, g - static_cast<float>(a0)};
    };
    // Column positions are the same in every row, so they are worked out once.
    std::vector<Achse> spalten(breite);
    for (std::uint32_t j = 0; j < breite; ++j) spalten[j] = achse(breite, j);
    for (std::uint32_t i = 0; i < hoehe; ++i) {
      const Achse y = achse(hoehe, i);
      const float* z0 = m.data() + y.a0 * MASKE_SEITE;
      const float* z1 = m.data() + y.a1 * MASKE_SEITE;
      float* ziel = aus.data() + std::size_t(i) * breite;
      for (std::uint32_t j = 0; j < breite; ++j) {
        const Achse& x = spalten[j];
        ziel[j] = (1 - y.f) * ((1 - x.f) * z0[x.a0] + x.f * z0[x.a1]) + y.f * ((1 - x.f) * z1[x.a0] + x.f * z1[x.a1]);
      }
    }
  }
  for (float& v : aus) {
    if (v < 0.0f) v = 0.0f;
    else if (v > 1.0f) v = 1.0f;
  }
  return aus;
}

fs::path spur_modell_sicherstellen(const App& app) {
  return rechengrund::ordner_sicherstellen(app, "birefnet-lite.mlmodelc", "birefnet-lite.mlmodelc.zip", rechengrund::MODELL_MARKE,
                              rechengrund::mindestgroesse(60'000'000));
}

bool spur_modell_vorhanden(const fs::path& modelle) {
  std::error_code fehler;
  // With the error_code overload a failed lookup counts as absent instead of throwing.
  return fs::exists(modelle / "birefnet-lite.mlmodelc" / rechengrund::MODELL_MARKE, fehler);
}

}  // namespace vesk::personen
