/*
 * Makes WAV files with ffmpeg and reuses them while they are up to date. quelle_ton and
 * musik_ziehen take the same path: check the input, derive the target name, ask frisch() whether
 * the existing file will do, and otherwise let rechnen() produce it. The argument builders only
 * assemble option lists, which ffmpeg() runs. The shared state is the atomic counter behind the
 * temporary names.
 */
#include "ton/ton.hpp"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <system_error>

#include "lib/fehler.hpp"
#include "lib/laufzeit.hpp"
#include "lib/teildatei.hpp"
#include "lib/text.hpp"
#include "lib/zahlen.hpp"
#include "quellen/ablage.hpp"
#include "sidecar/sidecar.hpp"
#include "ton/kind.hpp"

namespace vesk::ton {

namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> ZAEHLER{0};
constexpr std::size_t FEHLER_GRENZE = 3000;
constexpr double ZIEH_GRENZE = 0.12;

// Produces `ziel` through a temporary file; errors carry the caller's prefix.
void rechnen(const fs::path& ziel, const std::function<std::vector<std::string>(const fs::path&)>& argumente,
             const std::string& vorsatz) {
  try {
    const fs::path pfad = teil_pfad(ziel);
    auto args = argumente(pfad);
    TeilDatei teil(pfad, Uebernehmen{});
    // ffmpeg() throws on failure, so the file gets its final name only after a successful run and
    // a half-written WAV does not appear under the target name.
    laufzeit::blockierend([&] { ffmpeg(args); });
    teil.ablegen(ziel, "Ton ablegen");
  } catch (const Fehler& f) {
    throw Fehler(vorsatz + f.what());
  }
}

}  // namespace

// False means compute again: a file is missing, a status or size lookup failed, the target is
// under 45 bytes or it is older than its input. Equal times count as fresh.
bool frisch(const fs::path& ziel, const fs::path& eingabe) {
  std::error_code f1, f2;
  auto status_ziel = fs::status(ziel, f1);
  auto status_ein = fs::status(eingabe, f2);
  if (f1 || f2 || !fs::exists(status_ziel) || !fs::exists(status_ein)) return false;
  std::error_code f3;
  auto groesse = fs::file_size(ziel, f3);
  if (f3 || groesse < 45) return false;
  std::error_code z1, z2;
  auto zeit_ziel = fs::last_write_time(ziel, z1);
  auto zeit_ein = fs::last_write_time(eingabe, z2);
  // When a time cannot be read, the existing file stays in use.
  if (z1 || z2) return true;
  return zeit_ziel >= zeit_ein;
}

// The process id keeps processes apart and the counter keeps calls within one process apart. In
// process 812 the first call turns lied.wav into lied.wav.teil-812-0.
fs::path teil_pfad(const fs::path& ziel) {
  const std::uint64_t n = ZAEHLER.fetch_add(1);
  fs::path teil = ziel;
  teil.replace_extension("wav.teil-" + std::to_string(::getpid()) + "-" + std::to_string(n));
  return teil;
}

std::string gezogen_name(const fs::path& titel, double speed, const std::string& method) {
  std::string stamm = titel.has_filename() ? text::pfad_text(titel.stem()) : "titel";
  if (stamm.empty()) stamm = "titel";
  return stamm + ".gezogen-" + fest(speed, 6) + "-" + method + ".wav";
}

// The format is named with -f because the temporary file name does not end in .wav, so ffmpeg
// could not pick it from the extension.
std::vector<std::string> quelle_ton_args(const std::string& quelle, const fs::path& ausgabe) {
  return {"-y", "-hide_banner", "-nostats", "-i", kindprozess::datei_adresse(quelle), "-map", "0:a:0", "-vn", "-ac", "2",
          "-ar", "48000", "-c:a", "pcm_s16le", "-f", "wav", ausgabe.string()};
}

namespace {

void zieh_pruefen(double speed, const std::string& method) {
  // NaN fails every comparison and would slip past the limit test, so finiteness is checked first.
  // A rate of 1.1 passes, 1.13 throws.
  if (!std::isfinite(speed) || std::fabs(speed - 1.0) > ZIEH_GRENZE) {
    throw Fehler("Zieh-Rate " + kurz(speed) + " liegt außerhalb von ±12 %");
  }
  if (method != "rubberband" && method != "asetrate" && method != "none") {
    throw Fehler("Unbekanntes Verfahren „" + method + "\"");
  }
}

}  // namespace

// rubberband changes the tempo and keeps the pitch, asetrate moves the pitch along with the tempo,
// and none only applies the format and loudness steps.
std::vector<std::string> musik_ziehen_args(const std::string& titel, const std::string& method, double speed,
                                           const fs::path& ausgabe) {
  zieh_pruefen(speed, method);
  std::vector<std::string> glieder{"aformat=sample_fmts=fltp:sample_rates=48000:channel_layouts=stereo"};
  if (method == "rubberband") {
    glieder.push_back("rubberband=tempo=" + fest(speed, 6) +
                      ":transients=crisp:detector=percussive:phase=laminar:channels=together");
  } else if (method == "asetrate") {
    // The first filter has brought the samples to 48000 Hz, so a speed of 1.05 relabels them as
    // 50400 Hz and they play 5 % faster. The resampling after it returns to 48000 Hz.
    glieder.push_back("asetrate=" + std::to_string(static_cast<long long>(std::round(speed * 48000.0))));
    glieder.push_back("aresample=48000");
  }
  glieder.push_back("loudnorm=I=-14:TP=-1.5:LRA=11");
  // loudnorm can put out 192 kHz, so the rate is set back after it.
  glieder.push_back("aresample=48000");
  std::string kette;
  for (const auto& g : glieder) kette += (kette.empty() ? "" : ",") + g;
  return {"-y", "-hide_banner", "-nostats", "-i", kindprozess::datei_adresse(titel), "-vn", "-af", kette, "-ac", "2",
          "-c:a", "pcm_s16le", "-f", "wav", ausgabe.string()};
}

void ffmpeg(const std::vector<std::string>& argumente) {
  const auto programm = sidecar::sidecar_pfad("ffmpeg");
  KindErgebnis e;
  try {
    e = kind_ausfuehren(programm, argumente, false, FEHLER_GRENZE);
  } catch (const StartFehler& f) {
    throw Fehler(std::string("ffmpeg starten: ") + f.what());
  }
  // A run ended by a signal has no code, which also compares unequal to 0 and counts as a failure.
  if (e.code != 0) throw Fehler("ffmpeg: " + text::werkzeug_ursache(e.err));
}

std::string quelle_ton(const App& app, const std::string& media_id, const std::string& quelle_pfad) {
  // The id becomes a file name below, so it is checked before the path is built.
  quellen::nur_uuid(media_id);
  kindprozess::nur_regulaere_datei(quelle_pfad, "Ton der Quelle");
  const fs::path ziel = quellen::ablage_ordner(app, "ton") / (media_id + ".wav");
  if (!frisch(ziel, quelle_pfad)) {
    rechnen(ziel, [&](const fs::path& teil) { return quelle_ton_args(quelle_pfad, teil); }, "Ton der Quelle: ");
  }
  return text::pfad_text(ziel);
}

std::string musik_ziehen(const App& app, const std::string& titel_pfad, double speed, const std::string& method) {
  // The method becomes part of a file name: it is checked before any path is built from it.
  try {
    zieh_pruefen(speed, method);
  } catch (const Fehler& f) {
    throw Fehler(std::string("Musik ziehen: ") + f.what());
  }
  kindprozess::nur_regulaere_datei(titel_pfad, "Musik ziehen");
  const fs::path ziel = quellen::ablage_ordner(app, "musik") / gezogen_name(titel_pfad, speed, method);
  if (!frisch(ziel, titel_pfad)) {
    rechnen(ziel, [&](const fs::path& teil) { return musik_ziehen_args(titel_pfad, method, speed, teil); },
            "Musik ziehen: ");
  }
  return text::pfad_text(ziel);
}

}  // namespace vesk::ton
