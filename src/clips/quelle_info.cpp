/*
 * Runs ffprobe on a file and turns its JSON into the record the renderer plans with. quelle_info
 * checks the path, quelle_info_mit runs the tool, and quelle_info_aus_json reads the answer
 * without touching the file system. Missing or malformed fields fall back to defaults, while
 * unreadable JSON, an answer without a video stream or a failed run of the tool throws. The
 * format's start time must be read before the picture's end is worked out, since that end is
 * measured from it.
 */
#include "clips/quelle_info.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "lib/fehler.hpp"
#include "lib/kindprozess.hpp"
#include "lib/laufzeit.hpp"
#include "lib/text.hpp"
#include "sidecar/sidecar.hpp"

namespace vesk::clips {

using nlohmann::json;

std::optional<double> f64_text(std::string_view s) {
  const bool plus = s.starts_with('+');
  if (plus) s.remove_prefix(1);  // from_chars takes only the minus sign
  // What follows the one permitted sign. A second sign, as in "+-5" or "--5", is then still at its
  // front and is refused below.
  const std::string_view rest = s.substr(!plus && s.starts_with('-') ? 1 : 0);
  // The bracket test shuts out the "nan(...)" form, which from_chars would accept.
  if (rest.empty() || rest.front() == '+' || rest.front() == '-' || rest.find('(') != std::string_view::npos)
    return std::nullopt;
  double wert = 0;
  auto [ende, fehler] = std::from_chars(s.data(), s.data() + s.size(), wert);
  if (fehler == std::errc::result_out_of_range) {
    // from_chars refuses a value outside the float range; it reads as ±infinity or 0 instead.
    return std::strtod(std::string(s).c_str(), nullptr);
  }
  // Stopping short of the end means trailing text, so "12 " and "12abc" give nothing.
  if (fehler != std::errc() || ende != s.data() + s.size()) return std::nullopt;
  return wert;
}

std::optional<double> bruch(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto strich = text->find('/');
  if (strich == std::string::npos) return std::nullopt;
  auto zaehler = f64_text(std::string_view(*text).substr(0, strich));
  auto nenner = f64_text(std::string_view(*text).substr(strich + 1));
  if (!zaehler || !nenner) return std::nullopt;
  // "30000/1001" gives about 29.97; "0/0", which stands for an unknown rate, gives nothing instead
  // of NaN.
  if (*zaehler > 0 && *nenner > 0) return *zaehler / *nenner;
  return std::nullopt;
}

namespace {

std::optional<std::string> text_von(const json& objekt, const char* schluessel) {
  if (!objekt.is_object()) return std::nullopt;
  auto it = objekt.find(schluessel);
  if (it == objekt.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool ist_art(const json& strom, const char* art) {
  auto t = text_von(strom, "codec_type");
  return t && *t == art;
}

// A negative number, a number written as text or one beyond 32 bits reads as 0, the same as a
// missing size.
std::uint32_t masszahl(const json& strom, const char* schluessel) {
  auto it = strom.find(schluessel);
  if (it == strom.end() || !it->is_number_unsigned()) return 0;
  const auto wert = it->get<std::uint64_t>();
  return wert <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(wert) : 0;
}

// The first entry with a numeric rotation wins, in degrees and with its sign; without one the
// picture counts as upright.
double drehung(const json& strom) {
  auto it = strom.find("side_data_list");
  if (it == strom.end() || !it->is_array()) return 0;
  for (const auto& eintrag : *it) {
    if (!eintrag.is_object()) continue;
    auto r = eintrag.find("rotation");
    if (r != eintrag.end() && r->is_number()) return r->get<double>();
  }
  return 0;
}

// "HH:MM:SS.fffffffff", the form a container without stream durations tags its streams with.
std::optional<double> uhrzeit(const std::string& text) {
  // "00:01:02.5" gives 0 + 60 + 2.5 = 62.5 seconds. A fourth field would end up in the seconds
  // text and be refused there.
  const auto a = text.find(':');
  const auto b = a == std::string::npos ? a : text.find(':', a + 1);
  if (b == std::string::npos) return std::nullopt;
  const auto h = f64_text(std::string_view(text).substr(0, a));
  const auto m = f64_text(std::string_view(text).substr(a + 1, b - a - 1));
  const auto s = f64_text(std::string_view(text).substr(b + 1));
  if (!h || !m || !s) return std::nullopt;
  return *h * 3600 + *m * 60 + *s;
}

// The video stream's end on the clock of a seek: its start and length, or 0.
double bild_ende(const json& strom, double format_start) {
  std::optional<double> dauer;
  if (auto d = text_von(strom, "duration")) dauer = f64_text(*d);
  // The tag is consulted only when the stream's own duration is missing or unparsable. The
  // contains test must come first, because indexing a const object with an absent key is
  // undefined.
  if (!dauer && strom.contains("tags")) {
    if (auto d = text_von(strom["tags"], "DURATION")) dauer = uhrzeit(*d);
  }
  if (!dauer || !std::isfinite(*dauer) || *dauer <= 0) return 0;
  double start = format_start;
  if (auto s = text_von(strom, "start_time")) start = f64_text(*s).value_or(format_start);
  // A stream starting at 1.5 in a file starting at 1.4, with a length of 10, ends at 10.1. Without
  // a usable stream start the offset is 0 and the length alone counts.
  const double ende = (std::isfinite(start) ? start - format_start : 0) + *dauer;
  return ende > 0 ? ende : 0;
}

}  // namespace

auftrag::QuelleInfo quelle_info_aus_json(std::string_view ausgabe) {
  json wurzel;
  try {
    wurzel = json::parse(ausgabe);
  } catch (const json::exception& e) {
    throw Fehler(e.what());
  }
  static const json leer = json::array();
  const json* stroeme = &leer;
  if (wurzel.is_object()) {
    auto it = wurzel.find("streams");
    if (it != wurzel.end() && it->is_array()) stroeme = &*it;
  }
  const json* bild = nullptr;
  auftrag::QuelleInfo info;
  for (const auto& strom : *stroeme) {
    // The first video stream is the picture, and further ones are ignored. The pointer leads into
    // wurzel, which must not change while it is used.
    if (bild == nullptr && ist_art(strom, "video")) bild = &strom;
    if (ist_art(strom, "audio")) info.ton = true;
  }
  if (bild == nullptr) throw Fehler("Keine Videospur");

  // The average rate comes first, then the nominal one, then 30.
  auto rate = bruch(text_von(*bild, "avg_frame_rate"));
  if (!rate) rate = bruch(text_von(*bild, "r_frame_rate"));
  info.fps = rate.value_or(30.0);

  info.dauer = 0;
  if (wurzel.is_object() && wurzel.contains("format")) {
    if (auto d = text_von(wurzel["format"], "duration")) info.dauer = f64_text(*d).value_or(0);
    if (auto s = text_von(wurzel["format"], "start_time")) {
      const double start = f64_text(*s).value_or(0);
      info.start = std::isfinite(start) ? start : 0;
    }
  }

  // Here info.start is already finite, which the subtraction inside relies on.
  info.bild_ende = bild_ende(*bild, info.start);
  const std::uint32_t w = masszahl(*bild, "width");
  const std::uint32_t h = masszahl(*bild, "height");
  info.drehung = drehung(*bild);
  info.farbbereich = text_von(*bild, "color_range").value_or("");
  info.farbmatrix = text_von(*bild, "color_space").value_or("");
  info.farbkurve = text_von(*bild, "color_transfer").value_or("");
  info.farbprimaer = text_von(*bild, "color_primaries").value_or("");
  const double a = std::fabs(info.drehung);
  // Quarter turns in either direction swap the sides, with less than a degree of slack: 1920×1080
  // at -90 is shown as 1080×1920.
  const bool quer = std::fabs(a - 90) < 1 || std::fabs(a - 270) < 1;
  info.breite = quer ? h : w;
  info.hoehe = quer ? w : h;
  return info;
}

auftrag::QuelleInfo quelle_info_mit(const std::filesystem::path& ffprobe, const std::string& pfad) {
  const std::string ausgabe = laufzeit::blockierend([&] {
    kindprozess::Ergebnis e;
    try {
      e = kindprozess::ausfuehren(ffprobe, {"-v", "error", "-print_format", "json", "-show_streams",
                                            "-show_format", kindprozess::datei_adresse(pfad)});
    } catch (const kindprozess::StartFehler& f) {
      throw Fehler(std::string("ffprobe: ") + f.what());
    }
    if (e.code != 0) throw Fehler("ffprobe: " + text::werkzeug_ursache(e.err));
    // The move spares a copy of the whole answer, since a member of a local is not moved on return
    // by itself.
    return std::move(e.aus);
  });
  return quelle_info_aus_json(ausgabe);
}

auftrag::QuelleInfo quelle_info(const App&, const std::string& pfad) {
  // Done before ffprobe is started; callers of quelle_info_mit go without this check.
  kindprozess::nur_regulaere_datei(pfad, "Quelle lesen");
  return quelle_info_mit(sidecar::sidecar_pfad("ffprobe"), pfad);
}

}  // namespace vesk::clips
