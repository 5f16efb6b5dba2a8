/*
 * Decodes UTF-8 into code points and encodes them again, and builds trimming, repair and the
 * summary of a tool's error output on that pair. Invalid input does not fail: dekodieren puts
 * U+FFFD in its place, so decoding and encoding again yields valid UTF-8. The summary repairs the
 * text first, then splits it into lines, drops those that only report on the run and joins the
 * last of the rest.
 */
#include "lib/text.hpp"

namespace vesk::text {

namespace {

constexpr char32_t kErsatz = 0xFFFD;

// Length of the UTF-8 sequence starting at s[i] and its code point; 0 for an invalid sequence.
std::size_t folge(std::string_view s, std::size_t i, char32_t& cp) {
  // Read without a bounds check: the caller must keep i below s.size().
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t n = 0;
  // Smallest code point that needs n bytes. C0 80 decodes to 0, which is below 0x80, so it is
  // refused as overlong.
  char32_t min = 0;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid; without this test the loop would read
  // past the view.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Surrogates and values above 0x10FFFF fit the bit pattern but are not valid in UTF-8.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::vector<char32_t> dekodieren(std::string_view s) {
  std::vector<char32_t> aus;
  aus.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    std::size_t n = folge(s, i, cp);
    if (n == 0) {
      aus.push_back(kErsatz);
      // Moves on by one byte only, so a valid character right after a broken start survives: E2 41
      // gives U+FFFD and then A.
      ++i;
    } else {
      aus.push_back(cp);
      i += n;
    }
  }
  return aus;
}

std::string kodieren(const std::vector<char32_t>& zeichen) {
  std::string aus;
  for (char32_t c : zeichen) {
    if (c < 0x80) {
      aus += static_cast<char>(c);
    } else if (c < 0x800) {
      aus += static_cast<char>(0xC0 | (c >> 6));
      aus += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
      aus += static_cast<char>(0xE0 | (c >> 12));
      aus += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      aus += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      aus += static_cast<char>(0xF0 | (c >> 18));
      aus += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      aus += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      aus += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return aus;
}

bool ist_leerraum(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool ist_steuerzeichen(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::string trimmen(std::string_view s) {
  auto zeichen = dekodieren(s);
  std::size_t a = 0, e = zeichen.size();
  while (a < e && ist_leerraum(zeichen[a])) ++a;
  while (e > a && ist_leerraum(zeichen[e - 1])) --e;
  // Keep the original bytes of the middle, so invalid sequences are not rewritten here.
  std::size_t vorn = kodieren({zeichen.begin(), zeichen.begin() + static_cast<std::ptrdiff_t>(a)}).size();
  // Whitespace decodes only from valid sequences, so encoding a margin again gives its exact
  // length in bytes. For U+00A0, "ab" and a space, 5 bytes in all, vorn is 2 and hinten is 1,
  // which leaves the 2 bytes of "ab".
  std::size_t hinten =
      kodieren({zeichen.begin() + static_cast<std::ptrdiff_t>(e), zeichen.end()}).size();
  if (vorn + hinten > s.size()) return kodieren({zeichen.begin() + static_cast<std::ptrdiff_t>(a),
                                                 zeichen.begin() + static_cast<std::ptrdiff_t>(e)});
  return std::string(s.substr(vorn, s.size() - vorn - hinten));
}

std::string gueltig(std::string_view s) { return kodieren(dekodieren(s)); }

std::string pfad_text(const std::filesystem::path& pfad) { return gueltig(pfad.native()); }

namespace {

// Lines of a tool's report that only describe the run, never its failure.
bool nur_bericht(std::string_view zeile) {
  if (zeile.empty() || zeile.front() == ' ' || zeile.front() == '\t') return true;  // listings, metadata
  for (std::string_view anfang : {"ffmpeg version", "ffprobe version", "built with", "configuration:", "Input #",
                                  "Output #", "Stream mapping:", "Press [q]", "frame=", "size=", "video:", "audio:",
                                  "[out#", "Guessed Channel Layout"}) {
    if (zeile.substr(0, anfang.size()) == anfang) return true;
  }
  // "libavutil      57. 28.100 / 57. 28.100"
  return zeile.substr(0, 3) == "lib" && zeile.find(" / ") != std::string_view::npos;
}

}  // namespace

std::string werkzeug_ursache(std::string_view fehlerausgabe, std::size_t zeilen) {
  const std::string text = gueltig(fehlerausgabe);
  std::vector<std::string> behalten;
  std::size_t anfang = 0;
  while (anfang <= text.size()) {
    // A carriage return ends a line too, so progress output that overwrites itself is split into
    // single reports. CR LF yields an extra empty line, which nur_bericht drops.
    auto ende = text.find_first_of("\r\n", anfang);
    if (ende == std::string::npos) ende = text.size();
    const std::string zeile = std::string(std::string_view(text).substr(anfang, ende - anfang));
    if (!nur_bericht(zeile)) behalten.push_back(trimmen(zeile));
    anfang = ende + 1;
  }
  // When every line was mere report, the whole text is returned rather than an empty cause.
  if (behalten.empty()) return trimmen(text);
  // The last lines are kept: with five collected and zeilen at 2, the first three go.
  if (behalten.size() > zeilen) behalten.erase(behalten.begin(), behalten.end() - static_cast<std::ptrdiff_t>(zeilen));
  std::string aus;
  for (const auto& z : behalten) aus += (aus.empty() ? "" : "; ") + z;
  return aus;
}

}  // namespace vesk::text
