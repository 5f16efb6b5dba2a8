/*
 * Resolves requested paths and checks them against the scope, and converts the percent-escapes and
 * Range headers of requests. erlaubt does no decoding itself, so a path has to go through
 * prozent_dekodieren before it. It compares the resolved path with the fixed folders first, then
 * with the set that datei_freigeben fills; a mutex guards that set. range_lesen works on text and
 * a size alone and touches no file.
 */
#include "shell/medien_bereich.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace vesk::shell {

namespace fs = std::filesystem;

namespace {

// Compares whole path components, so /d/clips2/a does not lie in /d/clips. The second condition
// asks for at least one component more, so the folder itself does not count. Both paths must be
// canonical already.
bool liegt_in(const fs::path& datei, const fs::path& ordner) {
  auto [o, d] = std::mismatch(ordner.begin(), ordner.end(), datei.begin(), datei.end());
  return o == ordner.end() && d != datei.end();
}

std::optional<fs::path> kanonisch(const fs::path& p) {
  std::error_code fehler;
  fs::path k = fs::canonical(p, fehler);
  if (fehler) return std::nullopt;
  return k;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::uint64_t> zahl(std::string_view s) {
  std::uint64_t wert = 0;
  if (s.empty()) return std::nullopt;
  // from_chars stops at the first character that is no digit, so "12a" leaves `ende` before the
  // end and is refused, as is a number beyond 64 bits.
  auto [ende, fehler] = std::from_chars(s.data(), s.data() + s.size(), wert);
  if (fehler != std::errc() || ende != s.data() + s.size()) return std::nullopt;
  return wert;
}

}  // namespace

MedienBereich::MedienBereich(const fs::path& daten_ordner) {
  if (daten_ordner.empty()) return;
  for (const char* name : {"quellen", "clips", "musik", "ton"}) ordner_.push_back(daten_ordner / name);
}

void MedienBereich::datei_freigeben(const fs::path& datei) {
  auto k = kanonisch(datei);
  if (!k) return;  // a file that does not exist cannot be served anyway
  std::lock_guard lock(sperre_);
  dateien_.insert(*k);
}

std::optional<fs::path> MedienBereich::erlaubt(const fs::path& angefragt) const {
  // A relative path would be resolved against the working directory of the process.
  if (!angefragt.is_absolute()) return std::nullopt;
  auto k = kanonisch(angefragt);
  std::error_code fehler;
  if (!k || !fs::is_regular_file(*k, fehler)) return std::nullopt;
  for (const auto& ordner : ordner_) {
    // A folder that does not exist yet fails here and is passed over; once created, it counts from
    // the next check on.
    auto ko = kanonisch(ordner);
    if (ko && liegt_in(*k, *ko)) return k;
  }
  // Only the set needs the lock: ordner_ does not change after the constructor.
  std::lock_guard lock(sperre_);
  if (dateien_.count(*k) > 0) return k;
  return std::nullopt;
}

std::optional<std::string> prozent_dekodieren(std::string_view text) {
  std::string aus;
  aus.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      aus += text[i];
      continue;
    }
    // Both digits must be present: "%4" has size 2, so at i = 0 the test 2 >= 2 refuses it.
    if (i + 2 >= text.size()) return std::nullopt;
    int h = hex(text[i + 1]);
    int l = hex(text[i + 2]);
    if (h < 0 || l < 0) return std::nullopt;
    char c = static_cast<char>(h * 16 + l);
    if (c == '\0') return std::nullopt;
    aus += c;
    i += 2;
  }
  return aus;
}

std::string prozent_kodieren(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string aus;
  // As unsigned char, bytes above 127 stay non-negative, which std::isalnum and the table index
  // need: 0xC3 becomes "%C3".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      aus += static_cast<char>(c);
    } else {
      aus += '%';
      aus += kHex[c >> 4];
      aus += kHex[c & 15];
    }
  }
  return aus;
}

RangeErgebnis range_lesen(std::string_view kopf, std::uint64_t groesse) {
  constexpr std::string_view kEinheit = "bytes=";
  if (kopf.substr(0, kEinheit.size()) != kEinheit) return {};
  std::string_view spec = kopf.substr(kEinheit.size());
  while (!spec.empty() && spec.front() == ' ') spec.remove_prefix(1);
  while (!spec.empty() && spec.back() == ' ') spec.remove_suffix(1);
  if (spec.find(',') != std::string_view::npos) return {};
  auto strich = spec.find('-');
  if (strich == std::string_view::npos) return {};
  std::string_view links = spec.substr(0, strich);
  std::string_view rechts = spec.substr(strich + 1);
  if (links.empty()) {
    auto anzahl = zahl(rechts);
    if (!anzahl) return {};
    if (*anzahl == 0 || groesse == 0) return {RangeArt::Unerfuellbar, {}};
    // A suffix longer than the file means all of it: "-500" of 200 bytes gives 0 to 199.
    std::uint64_t n = std::min(*anzahl, groesse);
    return {RangeArt::Teil, {groesse - n, groesse - 1}};
  }
  auto von = zahl(links);
  if (!von) return {};
  // The special case keeps 0 - 1 from wrapping; an empty file is then refused below for every
  // start.
  std::uint64_t bis = groesse == 0 ? 0 : groesse - 1;
  if (!rechts.empty()) {
    auto b = zahl(rechts);
    if (!b || *b < *von) return {};
    bis = std::min(*b, bis);
  }
  if (*von >= groesse) return {RangeArt::Unerfuellbar, {}};
  return {RangeArt::Teil, {*von, bis}};
}

}  // namespace vesk::shell
