/*
 * Finds a newer release, downloads it, verifies it and puts it in place of the program file.
 * update_einstellungen supplies the settings for all steps, update_pruefen fetches the manifest
 * and lets manifest_lesen turn it into an offer, and update_laden_und_installieren takes that
 * offer through download, signature check and update_installieren. Each step throws Fehler on
 * failure, which stops the ones after it. update_installieren checks no signature itself, so its
 * data must be verified before the call.
 */
#include "shell/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/fehler.hpp"
#include "lib/teildatei.hpp"
#include "shell/abruf.hpp"
#include "shell/minisign.hpp"

#ifndef VESK_UPDATE_ENDPOINT
#define VESK_UPDATE_ENDPOINT "https://downloads.tarvelo.de/plenvik/latest.json"
#endif
#ifndef VESK_UPDATE_PUBKEY
#define VESK_UPDATE_PUBKEY ""
#endif
#ifndef VESK_VERSION
#define VESK_VERSION "0.0.0"
#endif
#ifndef VESK_ARCHITEKTUR
// Completes the platform name "linux-x86_64", which must match a key under "platforms" in the
// manifest exactly.
#define VESK_ARCHITEKTUR "x86_64"
#endif

namespace vesk::shell {

namespace fs = std::filesystem;

namespace {

// A variable that is set but empty counts as not set, so it cannot blank out a build setting.
std::string umgebung_oder(const char* name, const std::string& standard) {
  const char* wert = std::getenv(name);
  return (wert != nullptr && wert[0] != '\0') ? wert : standard;
}

struct Version {
  // version_lesen returns exactly three numbers here; an empty `vor` marks a release.
  std::vector<std::uint64_t> kern;
  std::string vor;  // pre-release
};

// Takes "v1.2.3-beta.1+7" apart as follows: the "v" goes, "+7" is cut off, "beta.1" becomes `vor`
// and 1, 2, 3 become `kern`. Texts such as "1.2", "1..3" or "1.2.x" throw.
Version version_lesen(std::string_view text) {
  const std::string fehler = "Version lesen: " + std::string(text) + " ist keine Version";
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  // Build metadata goes before the search for "-", because it may contain a hyphen itself. Without
  // a "+", find gives npos and the whole text stays.
  text = text.substr(0, text.find('+'));
  Version v;
  auto strich = text.find('-');
  if (strich != std::string_view::npos) {
    v.vor = std::string(text.substr(strich + 1));
    text = text.substr(0, strich);
  }
  std::size_t start = 0;
  while (true) {
    auto punkt = text.find('.', start);
    auto teil = text.substr(start, punkt == std::string_view::npos ? std::string_view::npos : punkt - start);
    std::uint64_t zahl = 0;
    auto [ende, err] = std::from_chars(teil.data(), teil.data() + teil.size(), zahl);
    // An empty part, an overflow or leftover characters make the whole text invalid; from_chars
    // alone would accept the "3" of "3x".
    if (teil.empty() || err != std::errc() || ende != teil.data() + teil.size()) throw Fehler(fehler);
    v.kern.push_back(zahl);
    if (punkt == std::string_view::npos) break;
    start = punkt + 1;
  }
  if (v.kern.size() != 3) throw Fehler(fehler);
  return v;
}

void pruefe_https(const UrlTeile& url, const std::string& schritt) {
  if (url.schema != "https") throw Fehler(schritt + ": nur https ist erlaubt: " + ohne_abfrage(url.text));
}

void pruefe_https(const std::string& url, const std::string& schritt) {
  auto t = url_zerlegen(url);
  if (!t) throw Fehler(schritt + ": nur https ist erlaubt: " + ohne_abfrage(url));
  pruefe_https(*t, schritt);
}

}  // namespace

UpdateEinstellungen update_einstellungen() {
  UpdateEinstellungen e;
  e.endpunkt = umgebung_oder("VESK_UPDATE_ENDPOINT", VESK_UPDATE_ENDPOINT);
  e.oeffentlicher_schluessel = umgebung_oder("VESK_UPDATE_PUBKEY", VESK_UPDATE_PUBKEY);
  e.aktuelle_version = VESK_VERSION;
  e.plattform = std::string("linux-") + VESK_ARCHITEKTUR;
  std::error_code fehler;
  // If the link cannot be read, the error code keeps this from throwing and the target stays
  // empty, which update_installieren refuses later.
  e.ziel = umgebung_oder("VESK_UPDATE_ZIEL", fs::read_symlink("/proc/self/exe", fehler).string());
  return e;
}

nlohmann::ordered_json als_json(const UpdateAngebot& a) {
  return {{"version", a.version}, {"currentVersion", a.aktuelle_version}, {"body", a.notizen}, {"date", a.datum}};
}

int version_vergleichen(std::string_view a, std::string_view b) {
  Version x = version_lesen(a);
  Version y = version_lesen(b);
  // Vectors compare number by number from the left, so 1.10.0 is newer than 1.9.0, which a text
  // comparison would turn round.
  if (x.kern != y.kern) return x.kern < y.kern ? -1 : 1;
  if (x.vor == y.vor) return 0;
  if (x.vor.empty()) return 1;  // a release is newer than its pre-releases
  if (y.vor.empty()) return -1;
  return x.vor < y.vor ? -1 : 1;
}

std::optional<UpdateAngebot> manifest_lesen(const nlohmann::json& m, const UpdateEinstellungen& e) {
  const std::string kSchritt = "Update-Manifest lesen";
  // The tests run from left to right, and contains has to come first: operator[] on a const object
  // must not be given a missing key.
  if (!m.is_object() || !m.contains("version") || !m["version"].is_string()) {
    throw Fehler(kSchritt + ": keine Version");
  }
  UpdateAngebot a;
  a.version = m["version"].get<std::string>();
  a.aktuelle_version = e.aktuelle_version;
  // Decided before the platform entry is looked at, so a manifest with nothing newer counts as "no
  // update" even if this platform is missing from it.
  if (version_vergleichen(a.version, e.aktuelle_version) <= 0) return std::nullopt;
  if (auto n = m.find("notes"); n != m.end() && n->is_string()) a.notizen = n->get<std::string>();
  if (auto d = m.find("pub_date"); d != m.end() && d->is_string()) a.datum = d->get<std::string>();
  // Points into `m` without copying: at the manifest itself for the flat form, at the platform's
  // entry otherwise. Once "platforms" exists there is no way back to the flat form, and a missing
  // platform is an error.
  const nlohmann::json* eintrag = &m;
  if (auto p = m.find("platforms"); p != m.end()) {
    if (!p->is_object() || !p->contains(e.plattform)) {
      throw Fehler(kSchritt + ": kein Eintrag für " + e.plattform);
    }
    eintrag = &(*p)[e.plattform];
  }
  if (!eintrag->is_object() || !eintrag->contains("url") || !(*eintrag)["url"].is_string() ||
      !eintrag->contains("signature") || !(*eintrag)["signature"].is_string()) {
    throw Fehler(kSchritt + ": Adresse oder Signatur fehlt");
  }
  a.url = (*eintrag)["url"].get<std::string>();
  a.signatur = (*eintrag)["signature"].get<std::string>();
  return a;
}

std::optional<UpdateAngebot> update_pruefen(const UpdateEinstellungen& e) {
  const std::string kSchritt = "Update prüfen";
  pruefe_https(e.endpunkt, kSchritt);
  AbrufAnfrage anfrage;
  anfrage.url = e.endpunkt;
  anfrage.kopf = {{"Accept", "application/json"}};
  AbrufRueckmeldung rueck;
  // pruefe_https throws, so a refused address ends the request with this step's message. The
  // endpoint itself was tested above, before the request was built.
  rueck.pruefen = [&](const UrlTeile& url) { pruefe_https(url, kSchritt); };
  auto antwort = abrufen(anfrage, rueck, kSchritt);
  // Tested before the general status check, which would report 204 as an error.
  if (antwort.status == 204) return std::nullopt;
  if (antwort.status != 200) throw Fehler(kSchritt + ": HTTP " + std::to_string(antwort.status));
  // Parses without exceptions, so that broken JSON gets the step's own message below.
  auto manifest = nlohmann::json::parse(antwort.koerper, nullptr, false);
  if (manifest.is_discarded()) throw Fehler(kSchritt + ": das Manifest ist kein JSON");
  return manifest_lesen(manifest, e);
}

void update_laden_und_installieren(const UpdateEinstellungen& e, const UpdateAngebot& angebot,
                                   const UpdateFortschritt& fortschritt) {
  const std::string kSchritt = "Update laden";
  // manifest_lesen made the same comparison, but the offer is an argument here and could come from
  // elsewhere or be out of date.
  if (version_vergleichen(angebot.version, e.aktuelle_version) <= 0) {
    throw Fehler(kSchritt + ": " + angebot.version + " ist nicht neuer als " + e.aktuelle_version);
  }
  // The key is read first: without a valid key nothing is downloaded at all.
  const auto schluessel = minisign_schluessel_lesen(e.oeffentlicher_schluessel);
  pruefe_https(angebot.url, kSchritt);
  AbrufAnfrage anfrage;
  anfrage.url = angebot.url;
  AbrufRueckmeldung rueck;
  rueck.pruefen = [&](const UrlTeile& url) { pruefe_https(url, kSchritt); };
  rueck.beginn = fortschritt.gestartet;
  rueck.fortschritt = fortschritt.fortschritt;
  auto antwort = abrufen(anfrage, rueck, kSchritt);
  if (antwort.status != 200) throw Fehler(kSchritt + ": HTTP " + std::to_string(antwort.status));
  // Throws unless the body matches the signature, so the lines below run only for verified data.
  // The same bytes in memory are then installed, with no second read in between.
  minisign_pruefen(antwort.koerper, angebot.signatur, schluessel);
  // Reports the end of download and check; the installation is still to come and can fail after
  // this.
  if (fortschritt.fertig) fortschritt.fertig();
  update_installieren(antwort.koerper, e.ziel);
}

void update_installieren(const std::string& daten, const fs::path& ziel) {
  const std::string kSchritt = "Update installieren";
  if (ziel.empty()) throw Fehler(kSchritt + ": das Programm kennt seinen Ort nicht");
  // For /opt/x/prog this is /opt/x/.prog.update. It lies in the target's own folder because a
  // rename cannot cross file systems.
  const fs::path neu = ziel.parent_path() / ("." + ziel.filename().string() + ".update");
  // Declared outside the try block because the object is still needed for ablegen after it.
  std::optional<TeilDatei> teil;
  try {
    teil.emplace(neu);
    // The file must exist for chmod, so this follows emplace. Setting the mode explicitly makes it
    // independent of the umask. The bare system message thrown here gets its step and path from
    // the catch below.
    if (::chmod(neu.c_str(), 0755) != 0) throw Fehler(std::strerror(errno));
    teil->schreiben(daten);
  } catch (const Fehler& e) {
    throw Fehler(kSchritt + ": " + neu.string() + ": " + e.what());
  }
  // Stands outside the try block, so its errors carry the target's path and not that of the
  // sibling file.
  teil->ablegen(ziel, kSchritt + ": " + ziel.string());
}

}  // namespace vesk::shell
