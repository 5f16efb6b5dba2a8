// The updater: the release manifest over HTTPS, the version comparison (never a downgrade), the
// download with progress, the minisign check and the installation over the running program's
// file. Blocking; called from command tasks of the shell.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vesk::shell {

struct UpdateEinstellungen {
  std::string endpunkt;            // https address of the manifest
  std::string oeffentlicher_schluessel;  // minisign public key (Base64 of the key file)
  std::string aktuelle_version;
  std::string plattform;           // "linux-x86_64"
  std::filesystem::path ziel;      // the file the update replaces
};

// From the build settings; VESK_UPDATE_ENDPOINT, VESK_UPDATE_PUBKEY and VESK_UPDATE_ZIEL
// replace them (tests). The target defaults to the running executable.
UpdateEinstellungen update_einstellungen();

struct UpdateAngebot {
  std::string version;
  std::string aktuelle_version;
  std::string notizen;
  std::string datum;
  std::string url;
  std::string signatur;
};

// The page's view of an offer: {version, currentVersion, body, date}.
nlohmann::ordered_json als_json(const UpdateAngebot& angebot);

// -1, 0, 1 for semantic versions ("1.2.3", "v1.2.3-beta.1"); throws Fehler on a malformed text.
int version_vergleichen(std::string_view a, std::string_view b);

// Reads a manifest ({version, notes, pub_date, platforms: {<plattform>: {url, signature}}} or the
// flat form with url and signature beside version). nullopt when it offers nothing newer.
std::optional<UpdateAngebot> manifest_lesen(const nlohmann::json& manifest, const UpdateEinstellungen& e);

// Asks the endpoint; nullopt: no update (also for an answer 204).
std::optional<UpdateAngebot> update_pruefen(const UpdateEinstellungen& e);

struct UpdateFortschritt {
  std::function<void(std::uint64_t laenge)> gestartet;  // 0: unknown
  std::function<void(std::size_t stueck)> fortschritt;
  std::function<void()> fertig;
};

// Downloads, verifies and installs. Nothing is written before the signature verified.
void update_laden_und_installieren(const UpdateEinstellungen& e, const UpdateAngebot& angebot,
                                   const UpdateFortschritt& fortschritt);

// Writes `daten` over `ziel` atomically (a sibling file, then a rename), executable.
void update_installieren(const std::string& daten, const std::filesystem::path& ziel);

}  // namespace vesk::shell
