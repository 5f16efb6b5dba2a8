/*
 * Turns a media id and an address into a local file by trying up to three places in order: the
 * registry, the target path in the folder, then the network. The target path is computed from the
 * id and the address alone, so the lookup and the download have to build it through the same
 * helper to find each other's files. The lookup-only command stops after the first two places and
 * takes no lock, while the downloading path repeats the second one under a lock.
 */
#include "quellen/holen.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "lib/fehler.hpp"
#include "lib/text.hpp"
#include "lokal/lokal.hpp"
#include "netz/laden.hpp"
#include "quellen/ablage.hpp"

namespace vesk::quellen {

namespace {

namespace fs = std::filesystem;

// The extension of the target file. `endung_aus_url` already limits it to five ASCII letters
// and digits; an empty one (address ending in a dot) and "teil" (the partial file's own name)
// would give a target that collides with the partial file or has no extension, so both take
// the default.
std::string ziel_endung(const std::string& adresse, std::string_view standard) {
  std::string endung = endung_aus_url(adresse, standard);
  if (endung.empty() || endung == "teil") return std::string(standard);
  return endung;
}

// The extension is part of the name: an id stored from an address ending in ".webm" is not found
// again when asked for with one ending in ".mov".
fs::path ziel_pfad(const fs::path& ordner, const std::string& media_id, const std::string& adresse,
                   std::string_view standard) {
  return ordner / (media_id + "." + ziel_endung(adresse, standard));
}

void fortschritt(const App& app, const std::string& media_id, std::uint64_t geladen, std::optional<std::uint64_t> gesamt) {
  // "gesamt" starts as null so that the member is present even while the total size is unknown.
  nlohmann::ordered_json nutzlast{{"media_id", media_id}, {"geladen", geladen}, {"gesamt", nullptr}};
  if (gesamt) nutzlast["gesamt"] = *gesamt;
  try {
    app.senden("quelle-fortschritt", nutzlast);
  } catch (...) {
    // a page that cannot be told is no reason to stop the download
  }
}

std::optional<Quelle> aus_registry(const App& app, const std::string& media_id) {
  if (auto lokal = lokal::bereitstellen(app, media_id)) return Quelle{media_id, lokal->pfad, lokal->groesse};
  return std::nullopt;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const Quelle& q) {
  j = nlohmann::ordered_json{{"media_id", q.media_id}, {"pfad", q.pfad}, {"groesse", q.groesse}};
}

std::optional<Quelle> vorhanden(const App& app, std::string_view ordner, const std::string& media_id,
                                const std::string& adresse, std::string_view standard_endung) {
  const fs::path ziel = ziel_pfad(ablage_ordner(app, ordner), media_id, adresse, standard_endung);
  struct stat info {};
  // A failing stat and an empty file both count as absent, so a file of 0 bytes is loaded again.
  // The id is not checked here; callers do that before it becomes part of a path.
  if (::stat(ziel.c_str(), &info) != 0 || info.st_size <= 0) return std::nullopt;
  return Quelle{media_id, text::pfad_text(ziel), static_cast<std::uint64_t>(info.st_size)};
}

Quelle datei_holen(const App& app, const std::string& media_id, const std::string& adresse,
                   std::string_view ordner, std::string_view standard_endung) {
  nur_uuid(media_id);
  if (auto lokal = aus_registry(app, media_id)) return *lokal;

  // The key leaves out the extension because the partial file's name does too: two addresses with
  // different endings for one id would otherwise write the same ".teil" at once.
  auto sperre = sperre_fuer(std::string(ordner) + "/" + media_id);
  std::lock_guard lock(*sperre);
  // The look has to come after the lock, since another caller may have finished this file while
  // this one waited.
  if (auto da = vorhanden(app, ordner, media_id, adresse, standard_endung)) return *da;

  const fs::path verzeichnis = ablage_ordner(app, ordner);
  const fs::path ziel = ziel_pfad(verzeichnis, media_id, adresse, standard_endung);

  netz::Laden auftrag;
  auftrag.adresse = adresse;
  auftrag.teil = verzeichnis / (media_id + ".teil");
  auftrag.ziel = ziel;
  auftrag.vor_kopf = "Download fehlgeschlagen: ";
  auftrag.nach_kopf = "Download abgebrochen: ";
  auftrag.schritt = kFortschrittSchritt - 1;  // one event at every full step
  auftrag.fortschritt = [&](std::uint64_t geladen, std::optional<std::uint64_t> gesamt) {
    fortschritt(app, media_id, geladen, gesamt);
  };
  const std::uint64_t geladen = netz::in_datei_laden(auftrag);
  // The closing event passes the loaded size as the total too, so both numbers agree even if no
  // total was known on the way.
  fortschritt(app, media_id, geladen, geladen);
  return Quelle{media_id, text::pfad_text(ziel), geladen};
}

Quelle quelle_laden(const App& app, const std::string& media_id, const std::string& adresse) {
  return datei_holen(app, media_id, adresse, "quellen", "mp4");
}

Quelle musik_laden(const App& app, const std::string& media_id, const std::string& adresse) {
  return datei_holen(app, media_id, adresse, "musik", "mp3");
}

std::optional<Quelle> quelle_vorhanden(const App& app, const std::string& media_id, const std::string& adresse) {
  nur_uuid(media_id);
  if (auto lokal = aus_registry(app, media_id)) return lokal;
  return vorhanden(app, "quellen", media_id, adresse, "mp4");
}

}  // namespace vesk::quellen
