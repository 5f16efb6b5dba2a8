/*
 * Runs ffprobe on a file and reduces its JSON report to one number of seconds. Process start, exit
 * code and report are checked in that order, and start, exit, parse and value failures each end in
 * a `Fehler`. The parsing half needs no process, so it can be fed report text directly.
 */
#include "clips/dauer.hpp"

#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

#include "clips/quelle_info.hpp"
#include "lib/fehler.hpp"
#include "lib/kindprozess.hpp"
#include "lib/text.hpp"
#include "sidecar/sidecar.hpp"

namespace vesk::clips {

namespace {

using nlohmann::json;

constexpr const char* kUnlesbar = "Dauer der Quelle nicht lesbar";

// A "duration" member as a JSON number or as a text that parses.
std::optional<double> dauer_feld(const json& objekt) {
  if (!objekt.is_object()) return std::nullopt;
  auto it = objekt.find("duration");
  if (it == objekt.end()) return std::nullopt;
  if (it->is_number()) return it->get<double>();
  // ffprobe writes durations as quoted text such as "12.480000", so this is the usual branch.
  if (it->is_string()) return f64_text(it->get_ref<const std::string&>());
  return std::nullopt;
}

}  // namespace

double dauer_aus_json(std::string_view ausgabe) {
  json wurzel;
  try {
    wurzel = json::parse(ausgabe);
  } catch (const json::exception& e) {
    throw Fehler(e.what());
  }
  std::optional<double> kandidat;
  // A container value that parses is final even if unusable: "0.0" here throws at the end,
  // although a stream may say 12.5.
  if (wurzel.is_object() && wurzel.contains("format")) kandidat = dauer_feld(wurzel["format"]);
  if (!kandidat) {
    if (!wurzel.is_object() || !wurzel.contains("streams")) throw Fehler(kUnlesbar);
    const json& stroeme = wurzel["streams"];
    if (!stroeme.is_array() || stroeme.empty()) throw Fehler(kUnlesbar);
    for (const auto& strom : stroeme) {
      auto art = strom.is_object() ? strom.find("codec_type") : strom.end();
      if (strom.is_object() && art != strom.end() && art->is_string() && *art == "video") {
        kandidat = dauer_feld(strom);
        // Stops at the first video stream even when it has no duration; later ones are not tried.
        break;
      }
    }
    if (!kandidat) throw Fehler(kUnlesbar);
  }
  // NaN would pass the `<= 0` test, hence the separate finiteness test.
  if (!std::isfinite(*kandidat) || *kandidat <= 0) throw Fehler(kUnlesbar);
  return *kandidat;
}

double quelle_dauer_mit(const std::filesystem::path& ffprobe, const std::string& pfad) {
  kindprozess::Ergebnis e;
  try {
    e = kindprozess::ausfuehren(ffprobe, {"-v", "error", "-print_format", "json", "-show_streams", "-show_format",
                                          kindprozess::datei_adresse(pfad)});
  } catch (const kindprozess::StartFehler& f) {
    throw Fehler(std::string("ffprobe: ") + f.what());
  }
  // Checked before parsing, so the error carries ffprobe's own stderr and not a JSON complaint.
  if (e.code != 0) throw Fehler("ffprobe: " + text::werkzeug_ursache(e.err));
  return dauer_aus_json(e.aus);
}

double quelle_dauer(const std::string& pfad) { return quelle_dauer_mit(sidecar::sidecar_pfad("ffprobe"), pfad); }

}  // namespace vesk::clips
