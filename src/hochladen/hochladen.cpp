#include "hochladen/hochladen.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "lib/datei.hpp"
#include "lib/fd.hpp"
#include "lib/fehler.hpp"
#include "lib/kindprozess.hpp"
#include "lib/teildatei.hpp"
#include "lib/laufzeit.hpp"
#include "lib/text.hpp"
#include "lib/zahlen.hpp"
#include "netz/netz.hpp"
#include "quellen/ablage.hpp"
#include "quellen/pfade.hpp"
#include "sidecar/sidecar.hpp"

namespace vesk::hochladen {

namespace {

namespace fs = std::filesystem;

std::string systemtext() { return std::strerror(errno); }


// The canonical path of `pfad` when it names a regular file inside `clips`; nullopt otherwise.
std::optional<fs::path> in_clips(const App& app, const std::string& pfad) {
  std::error_code fehler;
  const fs::path clips = fs::canonical(quellen::ablage_ordner(app, "clips"), fehler);
  if (fehler) throw Fehler(fehler.message());
  const fs::path datei = fs::canonical(fs::path(pfad), fehler);
  if (fehler || !fs::is_regular_file(datei, fehler) || !quellen::liegt_in(datei, clips)) return std::nullopt;
  return datei;
}

// The charset parameter of a Content-Type, in small letters; empty when none.
std::string zeichensatz(const std::string& inhaltstyp) {
  std::string klein;
  for (char c : inhaltstyp) klein += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto pos = klein.find("charset=");
  if (pos == std::string::npos) return {};
  std::string wert = klein.substr(pos + 8);
  wert = wert.substr(0, wert.find(';'));
  std::erase(wert, '"');
  std::erase(wert, ' ');
  return wert;
}

// The first `anzahl` characters of an error body, decoded by its charset (UTF-8 by default).
std::string koerper_anfang(const std::string& koerper, const std::string& inhaltstyp, std::size_t anzahl) {
  const std::string satz = zeichensatz(inhaltstyp);
  std::vector<char32_t> zeichen;
  if (satz == "iso-8859-1" || satz == "latin1" || satz == "us-ascii" || satz == "windows-1252") {
    for (unsigned char c : koerper) zeichen.push_back(c);
  } else {
    zeichen = text::dekodieren(koerper);
  }
  if (zeichen.size() > anzahl) zeichen.resize(anzahl);
  return text::kodieren(zeichen);
}

void melden_fortschritt(const App& app, const std::string& schluessel, std::uint64_t geladen, std::uint64_t gesamt) {
  try {
    app.senden("hochladen-fortschritt", {{"schluessel", schluessel}, {"geladen", geladen}, {"gesamt", gesamt}});
  } catch (...) {
    // the upload goes on when the page cannot be told
  }
}

}  // namespace

std::uint64_t datei_groesse(const App& app, const std::string& pfad) {
  // Only what the page itself made (clips, posters): the sizes of other files are none of its
  // business, nor whether they exist.
  std::error_code fehler;
  const fs::path daten = fs::canonical(app.daten_ordner, fehler);
  const bool drinnen = !fehler && !daten.empty() && quellen::liegt_in(fs::weakly_canonical(fs::path(pfad), fehler), daten);
  if (fehler || !drinnen) throw Fehler("Dateigröße: nur Dateien im Datenordner");
  struct stat info {};
  if (::stat(pfad.c_str(), &info) != 0) {
    if (errno == ENOENT) throw Fehler("Dateigröße: „" + text::gueltig(pfad) + "“ gibt es nicht");
    throw Fehler("Dateigröße: " + systemtext());
  }
  // A link inside the folder may still lead out of it.
  const fs::path datei = fs::canonical(fs::path(pfad), fehler);
  if (fehler || !quellen::liegt_in(datei, daten)) throw Fehler("Dateigröße: nur Dateien im Datenordner");
  return static_cast<std::uint64_t>(info.st_size);
}

std::uint64_t datei_hochladen(const App& app, const std::string& pfad, const std::string& adresse,
                              const std::string& content_type, const std::string& schluessel) {
  // Refused before the file is even looked at: only finished clips and their posters leave the machine.
  const auto clip = in_clips(app, pfad);
  if (!clip) throw Fehler("Hochladen: nur fertige Clips und ihre Poster aus dem Ordner „clips“");
  Fd datei = vesk::datei::oeffnen(*clip, "Hochladen");
  struct stat info {};
  if (::fstat(datei.get(), &info) != 0) throw Fehler(systemtext());
  const auto gesamt = static_cast<std::uint64_t>(info.st_size);

  std::uint64_t letzte = 0;
  netz::Hochladen auftrag;
  auftrag.adresse = adresse;
  auftrag.inhaltstyp = content_type;
  auftrag.laenge = gesamt;
  auftrag.lese_groesse = 1024 * 1024;
  auftrag.lesen = [&](char* puffer, std::size_t groesse) -> std::size_t {
    for (;;) {
      const ssize_t n = ::read(datei.get(), puffer, groesse);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) throw Fehler(systemtext());
    }
  };
  auftrag.fortschritt = [&](std::uint64_t geladen) {
    if (geladen - letzte >= kFortschrittSchritt || geladen == gesamt) {
      letzte = geladen;
      melden_fortschritt(app, schluessel, geladen, gesamt);
    }
  };
  netz::HochladenAntwort antwort;
  try {
    antwort = netz::senden(auftrag);
  } catch (const Fehler& e) {
    throw Fehler(std::string("Hochladen: ") + e.what());
  }
  if (!antwort.kopf.erfolg()) {
    throw Fehler("Hochladen: HTTP " + antwort.kopf.status_text() + " " +
                 koerper_anfang(antwort.koerper, antwort.kopf.inhaltstyp, 200));
  }
  melden_fortschritt(app, schluessel, gesamt, gesamt);
  return gesamt;
}

std::string poster_pfad(const std::string& clip_pfad) {
  std::string_view stamm = clip_pfad;
  while (stamm.size() >= 4 && stamm.substr(stamm.size() - 4) == ".mp4") stamm.remove_suffix(4);
  return std::string(stamm) + ".jpg";
}

double poster_zeit(double dauer_s) {
  if (!std::isfinite(dauer_s)) return 0.0;
  const double zeit = dauer_s * 0.1;
  return std::isfinite(zeit) && zeit > 0.0 ? zeit : 0.0;
}

std::string poster_erzeugen(const App& app, const std::string& clip_pfad, double dauer_s) {
  const auto clip = in_clips(app, clip_pfad);
  if (!clip || clip->extension() != ".mp4") throw Fehler("Poster: nur für fertige Clips (.mp4 im Ordner „clips“)");
  const std::string poster = poster_pfad(clip->string());
  const fs::path ffmpeg = sidecar::sidecar_pfad("ffmpeg");
  // ffmpeg writes a fresh file of this run's own, renamed over the poster when complete: a link
  // planted under the poster's name is replaced, never written through, and a kill leaves no
  // partial poster.
  std::optional<TeilDatei> teil;
  try {
    teil.emplace(fs::path(poster), ".jpg");
  } catch (const Fehler& e) {
    throw Fehler(std::string("ffmpeg (Poster): ") + e.what());
  }
  // Paths go to ffmpeg with the "file:" protocol, so a name can never be read as another protocol.
  const std::vector<std::string> argumente{
      "-y",  "-hide_banner", "-loglevel", "error", "-nostdin", "-ss", fest(poster_zeit(dauer_s), 3),
      "-i",  kindprozess::datei_adresse(clip->string()), "-frames:v", "1", "-vf",
      "scale=w='min(1280,iw)':h='min(1280,ih)':force_original_aspect_ratio=decrease", "-q:v", "3",
      "-f", "image2", "-update", "1", kindprozess::datei_adresse(teil->pfad().string())};
  const auto ergebnis = laufzeit::blockierend([&] {
    try {
      return kindprozess::ausfuehren(ffmpeg, argumente);
    } catch (const kindprozess::StartFehler& e) {
      throw Fehler(std::string("ffmpeg (Poster): ") + e.what());
    }
  });
  if (ergebnis.code != 0) throw Fehler("Poster konnte nicht erzeugt werden");
  try {
    teil->ablegen(poster);
  } catch (const Fehler& e) {
    throw Fehler(std::string("ffmpeg (Poster): ") + e.what());
  }
  return text::pfad_text(poster);
}

}  // namespace vesk::hochladen
