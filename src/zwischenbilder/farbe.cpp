/*
 * Turns ffprobe's answer into a colour description and builds the ffmpeg argument lists that read
 * and write raw frames with it. farbe_der_quelle runs ffprobe and passes the parsed answer to
 * farbe_aus_probe, and the resulting Farbe goes into the list builders. Decoding puts its matrix
 * and range on the input side of the scale filter and encoding on the output side, so both
 * directions of the conversion use the same values.
 */
#include "zwischenbilder/farbe.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "lib/fehler.hpp"
#include "lib/kindprozess.hpp"
#include "lib/laufzeit.hpp"
#include "lib/text.hpp"
#include "lib/zahlen.hpp"
#include "sidecar/sidecar.hpp"

namespace vesk::zwischenbilder {

namespace {

constexpr const char* FLAGS = "accurate_rnd+full_chroma_int";

// A property counts only as a non-empty string other than "unknown".
std::optional<std::string> eigenschaft(const nlohmann::json& strom, const char* name) {
  if (!strom.is_object()) return std::nullopt;
  const auto it = strom.find(name);
  if (it == strom.end() || !it->is_string()) return std::nullopt;
  auto wert = it->get<std::string>();
  if (wert.empty() || wert == "unknown") return std::nullopt;
  return wert;
}

// Translates ffprobe's colour space names into those the scale filter gets. bt470bg and smpte170m
// share the bt601 coefficients, and a missing or unlisted name falls back to bt709.
std::string matrix_von(const std::optional<std::string>& raum) {
  if (!raum) return "bt709";
  if (*raum == "bt470bg" || *raum == "smpte170m") return "bt601";
  if (*raum == "bt2020nc" || *raum == "bt2020c") return "bt2020";
  if (*raum == "smpte240m" || *raum == "fcc") return *raum;
  return "bt709";
}

// A pixel format starting with yuvj, such as yuvj420p, means full range by its name, so it gives
// pc even when the range tag is missing or says tv.
std::string bereich_von(const nlohmann::json& strom) {
  if (eigenschaft(strom, "color_range") == "pc") return "pc";
  if (strom.is_object()) {
    const auto it = strom.find("pix_fmt");
    if (it != strom.end() && it->is_string() && it->get<std::string>().rfind("yuvj", 0) == 0) return "pc";
  }
  return "tv";
}

}  // namespace

Farbe farbe_aus_probe(const nlohmann::json& antwort) {
  const auto it = antwort.is_object() ? antwort.find("streams") : antwort.end();
  if (!antwort.is_object() || it == antwort.end() || !it->is_array() || it->empty()) throw Fehler("Keine Videospur");
  const nlohmann::json& strom = it->front();
  const auto raum = eigenschaft(strom, "color_space");
  Farbe f;
  f.matrix = matrix_von(raum);
  f.bereich = bereich_von(strom);
  f.kennzeichen.clear();
  // Tags keep ffprobe's own names rather than the mapped matrix: a smpte170m source gets the
  // matrix bt601 but the tag smpte170m. Missing tags are left out, except the range, which is
  // derived above.
  if (raum) f.kennzeichen.emplace_back("-colorspace", *raum);
  if (auto p = eigenschaft(strom, "color_primaries")) f.kennzeichen.emplace_back("-color_primaries", *p);
  if (auto t = eigenschaft(strom, "color_transfer")) f.kennzeichen.emplace_back("-color_trc", *t);
  f.kennzeichen.emplace_back("-color_range", f.bereich);
  return f;
}

Farbe farbe_der_quelle(const std::string& quelle_pfad) {
  const auto ffprobe = sidecar::sidecar_pfad("ffprobe");
  kindprozess::Ergebnis lauf;
  try {
    lauf = kindprozess::ausfuehren(ffprobe, {"-v", "error", "-select_streams", "v:0", "-print_format", "json",
                                             "-show_streams", kindprozess::datei_adresse(quelle_pfad)});
  } catch (const std::exception& e) {
    throw Fehler(std::string("ffprobe: ") + e.what());
  }
  if (!lauf.code || *lauf.code != 0) throw Fehler("ffprobe: " + text::trimmen(text::gueltig(lauf.err)));
  nlohmann::json antwort;
  try {
    antwort = nlohmann::json::parse(lauf.aus);
  } catch (const nlohmann::json::exception& e) {
    throw Fehler(e.what());
  }
  return farbe_aus_probe(antwort);
}

Farbe farbe_job(std::string quelle_pfad) {
  return laufzeit::blockierend([pfad = std::move(quelle_pfad)] { return farbe_der_quelle(pfad); });
}

std::vector<std::string> lese_args(const auftrag::FolgeTeil& teil, const std::string& quelle_pfad, std::uint32_t kante,
                                   std::uint32_t breite, std::uint32_t hoehe, const Farbe& farbe, std::uint32_t bilder,
                                   double fps) {
  const double halb = fps > 0 ? 0.5 / fps : 0.0;
  // Seeking starts half a frame early so that small time stamp errors do not lose the first frame:
  // at 25 fps and von 10, halb is 0.02 and seek 9.98. A part at the very start is held at 0.
  const double seek = std::round(std::max(teil.von - halb, 0.0) * 10000.0) / 10000.0;
  const double trim = std::max(teil.von - halb - seek, 0.0);
  const double rate = fps > 0 ? fps : 30.0;
  // The duration counts from the seek point and has three frame lengths to spare, as -frames:v
  // sets the exact end. With bis 12, seek 9.98 and 25 fps it is 2.02 + 0.12 = 2.14 seconds.
  const double dauer = std::max(teil.bis - seek, 0.0) + 3.0 / rate;
  // The first scale shrinks without enlarging and keeps the aspect ratio: 1920x1080 with kante
  // 1280 becomes 1280x720. The second makes both sides even, as 4:2:0 chroma needs.
  const std::string grenze = fmt::format(
      "scale=w='min({0},iw)':h='min({0},ih)':force_original_aspect_ratio=decrease,"
      "scale=w='trunc(iw/2)*2':h='trunc(ih/2)*2',setsar=1",
      kante);
  // Time stamps restart at 0 before fps lays its frame grid. Raw frames carry no size, so the
  // picture must come out at exactly breite by hoehe. Fixing yuv420p before the last scale makes
  // the matrix and range apply to one defined YUV to RGB step.
  const std::string filter = fmt::format(
      "trim=start={},setpts=PTS-STARTPTS,fps={},{},scale={}:{},format=yuv420p,"
      "scale=in_color_matrix={}:in_range={}:flags={},format=rgb24",
      fest(trim, 4), fest(rate, 4), grenze, breite, hoehe, farbe.matrix, farbe.bereich, FLAGS);
  // -ss and -t stand before -i and so act on the input, letting ffmpeg seek instead of decoding
  // from the beginning.
  return {"-loglevel", "error",  "-nostdin", "-ss",      fest(seek, 4),
          "-t",        fest(dauer, 4), "-i", kindprozess::datei_adresse(quelle_pfad), "-vf",
          filter,      "-frames:v", std::to_string(bilder), "-f", "rawvideo",
          "-pix_fmt",  "rgb24",  "pipe:1"};
}

std::vector<std::string> lese_args_geschaerft(const std::string& pfad, const Farbe& farbe, std::uint32_t bilder) {
  const std::string filter =
      fmt::format("scale=in_color_matrix={}:in_range={}:flags={},format=rgb24", farbe.matrix, farbe.bereich, FLAGS);
  return {"-loglevel", "error", "-nostdin", "-i", pfad, "-an", "-vf", filter, "-frames:v", std::to_string(bilder),
          "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"};
}

std::vector<std::string> schreib_args(std::uint32_t breite, std::uint32_t hoehe, const Farbe& farbe,
                                      const std::filesystem::path& ziel, double rate) {
  // Options before -i describe the raw input, which has no header: a wrong size or pixel format
  // here would misread the byte stream.
  std::vector<std::string> a{"-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24",
                             "-s", fmt::format("{}x{}", breite, hoehe), "-r", fest(rate, 4), "-i", "-",
                             "-vf",
                             fmt::format("scale=out_color_matrix={}:out_range={}:flags={},format=yuv420p",
                                         farbe.matrix, farbe.bereich, FLAGS)};
  // ffmpeg applies options to the next file named, so the tags must stand between the input and
  // the target.
  for (const auto& [option, wert] : farbe.kennzeichen) {
    a.push_back(option);
    a.push_back(wert);
  }
  // Level 3 of FFV1 splits a frame into slices, which the threads can encode in parallel.
  for (const char* s : {"-c:v", "ffv1", "-level", "3", "-slices", "4", "-threads", "4"}) a.emplace_back(s);
  a.push_back(text::pfad_text(ziel));
  return a;
}

}  // namespace vesk::zwischenbilder
