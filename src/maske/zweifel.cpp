/*
 * Judges masks, turns doubt flags into frame ranges, stores these as JSON and later maps them to
 * source time. Flags pass through `unsicher_bereiche` and `zweifel_schreiben` into the file;
 * `zweifel_lesen` brings them back and `zweifel_zur_quelle` places them in the source. Ranges are
 * inclusive frame numbers up to and in the file, and become seconds with an exclusive end in
 * `zweifel_aus_text`. Content that does not fit the expected form yields an empty list, not a
 * partial one.
 */
#include "maske/zweifel.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>

#include <nlohmann/json.hpp>

#include "lib/datei.hpp"
#include "lib/json_grenzen.hpp"
#include "lib/fd.hpp"
#include "auftrag/unsicher.hpp"

namespace vesk::maske {

namespace fs = std::filesystem;

MaskenPruefung masse_pruefen(std::span<const std::uint8_t> m, std::size_t w, std::size_t h) {
  std::uint64_t summe = 0;
  for (std::uint8_t b : m) summe += b;
  MaskenPruefung p;
  // The lower bound of 1 keeps an empty mask from dividing by zero.
  p.deckung = double(summe) / (double(std::max<std::size_t>(w * h, 1)) * 255.0);
  // Coverage is already set at this point. The border loops need the full w × h bytes, and `h - 1`
  // would wrap around for a height of 0.
  if (w == 0 || h == 0 || m.size() < w * h) return p;
  std::size_t rand = 0;
  for (std::size_t x = 0; x < w; ++x) rand += (m[x] >= 128) + (m[(h - 1) * w + x] >= 128);
  for (std::size_t y = 0; y < h; ++y) rand += (m[y * w] >= 128) + (m[y * w + w - 1] >= 128);
  // Corners are counted by both loops, which fits the 2 · (w + h) used here. For 294 × 518 the
  // limit is 0.04 · 812 = 32.48, so 33 bright border pixels set the flag.
  p.rand = double(rand) > 0.02 * 2.0 * double(w + h);
  return p;
}

std::vector<Bereich> unsicher_bereiche(std::span<const std::uint8_t> f) {
  const std::size_t n = f.size();
  std::vector<std::uint8_t> g(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (!f[i]) continue;
    // Clamped at both ends, since the indices are unsigned. With 20 frames and flags on 3 and 12,
    // the marks cover 0 to 8 and 7 to 17, which the second loop reads as the single range (0, 17).
    const std::size_t a = i >= 5 ? i - 5 : 0;
    const std::size_t b = std::min(i + 5, n - 1);
    std::fill(g.begin() + std::ptrdiff_t(a), g.begin() + std::ptrdiff_t(b) + 1, 1);
  }
  std::vector<Bereich> aus;
  for (std::size_t i = 0; i < n;) {
    if (!g[i]) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j + 1 < n && g[j + 1]) ++j;
    aus.emplace_back(i, j);
    i = j + 1;
  }
  return aus;
}

std::string zweifel_text(const ZweifelDatei& d) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  // JSON has no NaN or infinity. The reader accepts the null as well-formed but returns no ranges
  // for it.
  if (std::isfinite(d.raster)) j["raster"] = d.raster;
  else j["raster"] = nullptr;
  auto bereiche = nlohmann::ordered_json::array();
  for (const auto& [a, b] : d.bereiche) bereiche.push_back({a, b});
  j["bereiche"] = std::move(bereiche);
  return j.dump();
}

void zweifel_schreiben(const fs::path& pfad, const std::vector<Bereich>& bereiche, double raster) {
  ZweifelDatei d{raster, {}};
  for (const auto& [a, b] : bereiche) d.bereiche.emplace_back(a, b);
  std::string text;
  // The text is finished before the file is opened, because O_TRUNC empties the old content; a
  // failure here leaves the existing file untouched.
  try {
    text.reserve(128);
    text = zweifel_text(d);
  } catch (...) {
    return;
  }
  Fd fd(::open(pfad.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd.offen()) return;
  [[maybe_unused]] const ssize_t egal = ::write(fd.get(), text.data(), text.size());
}

namespace {

using json = nlohmann::json;

bool bereich_lesen(const json& b, std::uint64_t& von, std::uint64_t& bis) {
  // The unsigned check refuses negative numbers and also fractions such as 12.0, so the
  // conversions below lose nothing.
  if (!b.is_array() || b.size() != 2 || !b[0].is_number_unsigned() || !b[1].is_number_unsigned()) return false;
  von = b[0].get<std::uint64_t>();
  bis = b[1].get<std::uint64_t>();
  return true;
}

}  // namespace

std::vector<std::pair<double, double>> zweifel_aus_text(const std::string& text) {
  // A repeated key at the top level makes the file unreadable.
  bool doppelt = false;
  std::set<std::string> schluessel;
  const json::parser_callback_t pruefen = [&](int tiefe, json::parse_event_t ereignis, json& wert) {
    // The parser would silently keep one of the repeated values, so keys are tracked during
    // parsing. Depth 1 limits this to the outermost object.
    if (tiefe == 1 && ereignis == json::parse_event_t::key && !schluessel.insert(wert.get<std::string>()).second)
      doppelt = true;
    return true;
  };
  // The final `false` turns syntax errors into a discarded value instead of an exception.
  json j = json::parse(text, pruefen, false);
  if (j.is_discarded() || doppelt) return {};
  const json* raster = nullptr;
  const json* bereiche = nullptr;
  if (j.is_object()) {
    if (!j.contains("raster") || !j.contains("bereiche")) return {};
    raster = &j["raster"];
    bereiche = &j["bereiche"];
  } else if (j.is_array() && j.size() == 2) {
    // The same data is also accepted as a plain pair, rate first: [30.0,[[12,40]]].
    raster = &j[0];
    bereiche = &j[1];
  } else {
    return {};
  }
  if (!(raster->is_number() || raster->is_null()) || !bereiche->is_array()) return {};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> roh;
  for (const auto& b : *bereiche) {
    std::uint64_t a = 0, e = 0;
    if (!bereich_lesen(b, a, e)) return {};
    roh.emplace_back(a, e);
  }
  const double r = raster->is_number() ? raster->get<double>() : NAN;
  // Written as a negation so that NaN, which stands for a null rate, is refused together with zero
  // and negative rates.
  if (!(r > 0)) return {};
  std::vector<std::pair<double, double>> aus;
  for (const auto& [a, b] : roh) {
    // The last frame counts in full: [12, 40] at 30 fps runs from 0.4 to 41 / 30 ≈ 1.367 seconds.
    // For the largest integer, `b + 1` would wrap to 0, so that case adds in floating point.
    const double ende = b == UINT64_MAX ? double(b) + 1.0 : double(b + 1);
    aus.emplace_back(double(a) / r, ende / r);
  }
  return aus;
}

std::vector<std::pair<double, double>> zweifel_lesen(const fs::path& pfad) {
  std::optional<std::string> text;
  try {
    text = datei::lesen(pfad, json_grenzen::kDokument);
  } catch (const Fehler&) {
    return {};
  }
  if (!text) return {};
  return zweifel_aus_text(*text);
}

namespace {

// Walks the pieces in output order and uses up `t` by their output lengths. With 10–14 at tempo 2
// (2 seconds of output) followed by 30–33 at tempo 1, t = 2.5 leaves 0.5 for the second piece and
// gives 30.5. Times past the end stop at the end of the last piece, and a time exactly on a seam
// belongs to the earlier piece.
double zur_quelle(double t, const std::vector<TeilStueck>& stuecke) {
  double rest = std::isnan(t) ? 0.0 : std::max(t, 0.0);
  for (std::size_t i = 0; i < stuecke.size(); ++i) {
    const auto& s = stuecke[i];
    // The bounds give a reversed piece length 0 and keep a tempo of 0 from dividing by zero.
    const double laenge = std::max(s.bis - s.von, 0.0) / std::max(s.tempo, 0.000001);
    if (i + 1 == stuecke.size() || rest <= laenge) return s.von + s.tempo * std::min(rest, laenge);
    rest -= laenge;
  }
  return 0;
}

}  // namespace

std::vector<auftrag::Unsicher> zweifel_zur_quelle(const std::vector<std::pair<double, double>>& bereiche,
                                         const std::vector<TeilStueck>& stuecke) {
  std::vector<auftrag::Unsicher> aus;
  for (const auto& [t1, t2] : bereiche) {
    const double a = stuecke.empty() ? t1 : zur_quelle(t1, stuecke);
    const double b = stuecke.empty() ? t2 : zur_quelle(t2, stuecke);
    // The ends are mapped separately, so pieces that are out of source order can swap them. A
    // range across a seam becomes one span that includes the source between the pieces.
    aus.push_back({std::min(a, b), std::max(a, b)});
  }
  return aus;
}

}  // namespace vesk::maske
