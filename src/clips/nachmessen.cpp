/*
 * Counts the frames and sound length of a finished clip with ffprobe, compares them with the plan,
 * and looks for the place in the source that explains a failed or short render. Both ways start
 * ffprobe through one helper that bounds time and output size; pure functions then parse its text.
 * In the damage search, a job becomes a list of source stretches, close stretches are merged,
 * their frame times are read, and the earliest gap in picture or sound turns into a German
 * message. Stretches run on the seek clock and ffprobe's times on the container clock, so the
 * container's start time is added before reading and subtracted for the text.
 */
#include "clips/nachmessen.hpp"

#include <poll.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "clips/ffmpeg_ursache.hpp"
#include "clips/quelle_info.hpp"
#include "lib/fehler.hpp"
#include "lib/kindlauf.hpp"
#include "lib/kindprozess.hpp"
#include "lib/protokoll.hpp"
#include "lib/zahlen.hpp"
#include "sidecar/sidecar.hpp"

namespace vesk::clips {

namespace {

using Uhr = std::chrono::steady_clock;

// Standard output of an ffprobe run, at most `grenze` bytes; nothing when it failed, wrote more or
// outlasted `frist` (the child is ended then).
std::optional<std::string> ausgabe_mit_frist(const std::filesystem::path& ffprobe, const std::vector<std::string>& args,
                                             std::chrono::seconds frist, std::size_t grenze) {
  kindprozess::Lauf lauf(ffprobe, args, kindprozess::Richtung::lesen, "ffprobe");
  const auto bis = Uhr::now() + frist;
  std::string aus;
  char puffer[65536];
  for (;;) {
    // The time left is worked out anew on each pass, so interrupted or empty waits do not stretch
    // the deadline. The size check also runs after the last chunk, so output above `grenze` is
    // never returned.
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(bis - Uhr::now()).count();
    if (rest <= 0 || aus.size() > grenze) return std::nullopt;
    pollfd p{lauf.ausgabe().get(), POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(rest, 1000)));
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (r <= 0) continue;
    const ssize_t n = ::read(p.fd, puffer, sizeof puffer);
    if (n < 0 && errno == EINTR) continue;
    // End of output and a read error both leave the loop; the exit code below then decides whether
    // the text counts.
    if (n <= 0) break;
    aus.append(puffer, static_cast<std::size_t>(n));
  }
  const auto code = lauf.warten();
  if (!code || *code != 0) return std::nullopt;
  return aus;
}

std::optional<double> zahl_aus(const nlohmann::json& objekt, const char* schluessel) {
  const auto it = objekt.find(schluessel);
  // ffprobe's JSON writes these values as strings, so a value of another type counts as absent.
  if (it == objekt.end() || !it->is_string()) return std::nullopt;
  return f64_text(it->get<std::string>());
}

std::string komma(double wert, int stellen) {
  std::string t = fest(wert, stellen);
  std::replace(t.begin(), t.end(), '.', ',');
  return t;
}

// The stream frames of one kind ("video", "audio") from ffprobe's "media_type,time" lines.
std::vector<double> zeiten_von(std::string_view ausgabe, std::string_view art) {
  std::vector<double> zeiten;
  std::size_t anfang = 0;
  while (anfang < ausgabe.size()) {
    auto ende = ausgabe.find('\n', anfang);
    // A last line without a newline still counts.
    if (ende == std::string_view::npos) ende = ausgabe.size();
    const std::string_view zeile = ausgabe.substr(anfang, ende - anfang);
    anfang = ende + 1;
    const auto komma_pos = zeile.find(',');
    if (komma_pos == std::string_view::npos || zeile.substr(0, komma_pos) != art) continue;
    std::string_view wert = zeile.substr(komma_pos + 1);
    // Further fields are cut off: "video,0.040000,x" gives 0.04.
    if (const auto weiter = wert.find(','); weiter != std::string_view::npos) wert = wert.substr(0, weiter);
    if (const auto t = f64_text(wert); t && std::isfinite(*t)) zeiten.push_back(*t);
  }
  return zeiten;
}

}  // namespace

ClipMass mass_aus_json(std::string_view ausgabe) {
  nlohmann::json wurzel;
  try {
    wurzel = nlohmann::json::parse(ausgabe);
  } catch (const nlohmann::json::exception& e) {
    throw Fehler(e.what());
  }
  ClipMass mass;
  bool bild = false;
  // Without a stream list the result is zero frames and no sound, which the length check reports
  // as a short picture for a planned clip of two frames or more.
  if (!wurzel.is_object() || !wurzel.contains("streams") || !wurzel["streams"].is_array()) return mass;
  for (const auto& strom : wurzel["streams"]) {
    if (!strom.is_object()) continue;
    const std::string art = strom.value("codec_type", "");
    if (art == "video" && !bild) {
      bild = true;
      mass.bilder = static_cast<std::int64_t>(zahl_aus(strom, "nb_read_packets").value_or(0));
    } else if (art == "audio" && !mass.ton_s) {
      // An audio stream without a readable length counts as 0 s, not as "no sound", so the length
      // check still catches it.
      mass.ton_s = zahl_aus(strom, "duration").value_or(0);
    }
  }
  return mass;
}

ClipMass clip_messen(const std::filesystem::path& ffprobe, const std::string& pfad) {
  const auto aus = ausgabe_mit_frist(ffprobe,
                                     {"-v", "error", "-count_packets", "-show_entries",
                                      "stream=codec_type,nb_read_packets,duration", "-of", "json",
                                      kindprozess::datei_adresse(pfad)},
                                     std::chrono::seconds(120), 1 << 20);
  if (!aus) throw Fehler("Clip prüfen: ffprobe konnte den Clip nicht lesen");
  return mass_aus_json(*aus);
}

std::optional<std::string> laenge_pruefen(const ClipMass& mass, double geplant, double fps) {
  // For 2.5 s at 30 fps, 75 frames are due: 74 pass, 73 are reported as "2,43 s". Sound may fall
  // short by one frame time, but by no less than 0.025 s.
  const std::int64_t soll = std::llround(geplant * fps);
  if (mass.bilder < soll - 1)
    return fmt::format("Clip prüfen: nur {} s Bild geschrieben, geplant sind {} s",
                       komma(static_cast<double>(mass.bilder) / fps, 2), komma(geplant, 2));
  // An AAC frame holds 1024 samples, at 44.1 kHz 23 ms; a frame of the picture is the other bound.
  if (mass.ton_s && *mass.ton_s < geplant - std::max(1.0 / fps, 0.025) - 1e-6)
    return fmt::format("Clip prüfen: nur {} s Ton geschrieben, geplant sind {} s", komma(*mass.ton_s, 2),
                       komma(geplant, 2));
  return std::nullopt;
}

std::string zeit_text(double sekunden) {
  // The small addend keeps 3.3999999999 at "3,4" despite rounding down; negative times become 0.
  // For 83.47 this gives 834 tenths, written "1:23,4".
  const auto zehntel = static_cast<long long>(std::floor(std::max(sekunden, 0.0) * 10 + 1e-6));
  const long long s = zehntel / 10, h = s / 3600, m = s / 60 % 60;
  const std::string rest = fmt::format("{:02},{}", s % 60, zehntel % 10);
  return h > 0 ? fmt::format("{}:{:02}:{}", h, m, rest) : fmt::format("{}:{}", m, rest);
}

std::optional<Luecke> luecke_finden(std::vector<double> zeiten, double von, double bis, double ende) {
  std::sort(zeiten.begin(), zeiten.end());
  // The typical step between frames; a gap is several steps long and no shorter than 0.3 s, so a
  // variable frame rate or a frame dropped in the recording is no damage.
  std::vector<double> schritte;
  for (std::size_t i = 1; i < zeiten.size(); ++i) schritte.push_back(zeiten[i] - zeiten[i - 1]);
  double schritt = 1.0 / 30;
  if (!schritte.empty()) {
    // The median, unlike the mean, is hardly moved by one long gap. The floor of 1 ms covers
    // repeated times, whose step is 0.
    std::nth_element(schritte.begin(), schritte.begin() + schritte.size() / 2, schritte.end());
    schritt = std::max(schritte[schritte.size() / 2], 1e-3);
  }
  // At 25 fps the step is 0.04 s and the limit 0.3 s; at 5 fps it is 0.6 s.
  const double grenze = std::max(3 * schritt, 0.3);
  // An `ende` of 0 means the stream's length is unknown; the stretch's own end then applies.
  const double schluss = std::min(bis, ende > 0 ? ende : bis);
  if (zeiten.empty() || zeiten.front() > von + grenze) {
    if (schluss - von > grenze) return Luecke{von, zeiten.empty() ? std::nullopt : std::optional(zeiten.front())};
    return std::nullopt;
  }
  for (std::size_t i = 1; i < zeiten.size(); ++i) {
    // Frames may lie outside the stretch, so gaps that end before it or begin after it are passed
    // over.
    if (zeiten[i] <= von || zeiten[i - 1] >= schluss) continue;
    // The gap starts where the next frame was due: frames up to 3.36 at 25 fps and then 5.0 give
    // 3.40 to 5.0.
    if (zeiten[i] - zeiten[i - 1] > grenze) return Luecke{zeiten[i - 1] + schritt, zeiten[i]};
  }
  const double letztes = zeiten.back() + schritt;
  if (letztes < schluss - grenze) return Luecke{letztes, std::nullopt};
  return std::nullopt;
}

std::vector<std::pair<double, double>> quell_strecken(const auftrag::ClipAuftrag& auftrag) {
  std::vector<std::pair<double, double>> strecken;
  if (auftrag.folge) {
    // Parts that read another file are left out. The list may end up empty, and the search then
    // finds nothing.
    for (const auto& teil : *auftrag.folge)
      if (!auftrag::ersatz_datei(teil) && !teil.nah_pfad) strecken.emplace_back(teil.von, teil.bis);
  } else if (auftrag.stuecke) {
    for (const auto& s : *auftrag.stuecke) strecken.emplace_back(s.von, s.bis);
  } else {
    strecken.emplace_back(auftrag.start, auftrag.end);
  }
  return strecken;
}

std::optional<std::string> schaden_suchen(const std::filesystem::path& ffprobe, const std::string& pfad,
                                          const std::vector<std::pair<double, double>>& strecken, double start,
                                          std::chrono::seconds frist) {
  const auto streams = ausgabe_mit_frist(
      ffprobe, {"-v", "error", "-show_entries", "stream=codec_type,duration", "-of", "csv=p=0", kindprozess::datei_adresse(pfad)},
      frist, 1 << 20);
  if (!streams) return std::nullopt;
  // Stretches that overlap or lie close together are decoded as one.
  auto geordnet = strecken;
  std::sort(geordnet.begin(), geordnet.end());
  std::vector<std::pair<double, double>> zusammen;
  for (const auto& s : geordnet) {
    // Sorted order makes the last merged stretch the sole candidate: (0, 4) and (4.5, 6) become
    // (0, 6), while (8, 9) stays apart. The maximum keeps a stretch that encloses the next one
    // whole.
    if (!zusammen.empty() && s.first <= zusammen.back().second + 1.0)
      zusammen.back().second = std::max(zusammen.back().second, s.second);
    else
      zusammen.push_back(s);
  }
  std::optional<Luecke> erste;
  for (const auto& [von, bis] : zusammen) {
    // Stretches ascend, so the first one with damage ends the search.
    if (erste) break;
    // `frist` applies to each ffprobe run, so several stretches can together take longer.
    const auto aus = ausgabe_mit_frist(ffprobe,
                                       {"-v", "quiet", "-read_intervals", fest(von + start, 6) + "%" + fest(bis + start, 6),
                                        "-show_entries", "frame=media_type,best_effort_timestamp_time", "-of", "csv=p=0",
                                        kindprozess::datei_adresse(pfad)},
                                       frist, 256 << 20);
    if (!aus) return std::nullopt;
    for (const char* art : {"video", "audio"}) {
      const auto stroeme = zeiten_von(*streams, art);  // "video,8.000000": the stream's own length
      // Sound without a listed length, as in a file with no audio, is skipped; picture is still
      // checked, against the stretch's end.
      if (stroeme.empty() && std::string_view(art) == "audio") continue;
      const double ende = stroeme.empty() ? 0 : stroeme.front();
      // The stream's length is moved onto the container clock, but an unknown length must stay 0.
      auto l = luecke_finden(zeiten_von(*aus, art), von + start, bis + start, ende > 0 ? ende + start : 0);
      // The earlier place wins; on a tie the picture's gap stays.
      if (l && (!erste || l->ab < erste->ab)) erste = l;
    }
  }
  if (!erste) return std::nullopt;
  const std::string grund = erste->bis ? "Bild oder Ton lassen sich bis " + zeit_text(*erste->bis - start) + " nicht lesen"
                                       : std::string("die Datei bricht dort ab (unvollständig)");
  return "Quelle ab " + zeit_text(erste->ab - start) + " beschädigt: " + grund;
}

void fehlschlag_erklaeren(std::string_view fehler, const GehalteneQuelle& quelle, const auftrag::ClipAuftrag& auftrag,
                          const auftrag::QuelleInfo& info, const std::filesystem::path& ordner) {
  // The source check comes first, since a search through a replaced file would explain nothing
  // about this render.
  quelle.pruefen();
  // The disk-full text is matched in two forms, our own marker and the system's wording.
  if (fehler.find(DATENTRAEGER_VOLL) != std::string_view::npos ||
      fehler.find(std::strerror(ENOSPC)) != std::string_view::npos) {
    struct statvfs platz {};
    // Counts the blocks open to unprivileged users; a failed query reports 0 bytes.
    const std::uint64_t frei =
        ::statvfs(ordner.c_str(), &platz) == 0 ? std::uint64_t(platz.f_bavail) * platz.f_frsize : 0;
    throw Fehler(voll_text(ordner, frei));
  }
  std::optional<std::string> schaden;
  try {
    schaden = schaden_suchen(sidecar::sidecar_pfad("ffprobe"), quelle.lesepfad(), quell_strecken(auftrag), info.start);
  } catch (const std::exception& e) {
    // A search that fails is only logged, so the caller's own error is still the one reported.
    melden("[clip]", std::string("Quelle nicht nachgeprüft: ") + e.what());
  }
  // Thrown after the try block, so the handler above cannot mistake the finding for a failed
  // search.
  if (schaden) throw Fehler(*schaden);
}

}  // namespace vesk::clips
