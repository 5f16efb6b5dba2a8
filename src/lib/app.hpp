// The application handle that command handlers receive from the shell: the folders of the
// path resolver and the platform services (events, opener, dialogs, asset scope). The GTK shell
// and the command-line harness `vesk-befehl` each provide their own implementations; render and
// analysis modules only see these interfaces.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vesk {

// Events to the page ("quelle-fortschritt", …). Called from any thread. Payloads keep the key
// order of their records, hence ordered_json.
struct Sender {
  virtual ~Sender() = default;
  virtual void senden(std::string_view ereignis, const nlohmann::ordered_json& nutzlast) = 0;
};

// The system's opener: an address in the default application, a file shown in the file manager.
// Both throw `Fehler` with the opener's own text when the system refuses.
struct Oeffner {
  virtual ~Oeffner() = default;
  virtual void oeffnen(const std::string& adresse) = 0;
  virtual void zeigen(const std::filesystem::path& datei) = 0;
};

struct DialogFilter {
  std::string name;
  std::vector<std::string> endungen;  // without dots
};

struct DateiDialog {
  std::string titel;
  std::vector<DialogFilter> filter;
  std::string vorschlag;  // suggested file name, save dialogs only
};

// Native file dialogs. Blocking: called from the blocking pool, never from the GTK main thread.
// Answer nullopt when the user cancels.
struct Dialoge {
  virtual ~Dialoge() = default;
  virtual std::optional<std::filesystem::path> oeffnen(const DateiDialog& dialog) = 0;
  virtual std::optional<std::filesystem::path> sichern(const DateiDialog& dialog) = 0;
};

// The asset scope through which the page reads media files.
struct Freigabe {
  virtual ~Freigabe() = default;
  virtual void datei_freigeben(const std::filesystem::path& datei) = 0;
};

struct App {
  std::filesystem::path daten_ordner;   // $XDG_DATA_HOME/de.tarvelo.plenvik; empty: none known
  std::filesystem::path konfig_ordner;  // $XDG_CONFIG_HOME/de.tarvelo.plenvik
  Sender* sender = nullptr;
  Oeffner* oeffner = nullptr;
  Dialoge* dialoge = nullptr;
  Freigabe* freigabe = nullptr;

  void senden(std::string_view ereignis, const nlohmann::ordered_json& nutzlast) const {
    if (sender != nullptr) sender->senden(ereignis, nutzlast);
  }
};

// The folders as the path resolver gives them on Linux (XDG base directories).
std::filesystem::path daten_ordner_aus_umgebung();
std::filesystem::path konfig_ordner_aus_umgebung();

}  // namespace vesk
