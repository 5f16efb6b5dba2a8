// Test helpers: a temporary application-data folder, an App whose platform services record what
// they were asked (events, opened addresses, dialogs, scope grants), and a synchronous call of the
// real dispatcher.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/app.hpp"
#include "befehle/befehle.hpp"

namespace testhilfe {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempOrdner {
 public:
  TempOrdner();
  ~TempOrdner();
  TempOrdner(const TempOrdner&) = delete;
  TempOrdner& operator=(const TempOrdner&) = delete;
  const fs::path& pfad() const { return pfad_; }

 private:
  fs::path pfad_;
};

struct Ereignis {
  std::string name;
  nlohmann::ordered_json nutzlast;
};

class TestSender : public vesk::Sender {
 public:
  void senden(std::string_view ereignis, const nlohmann::ordered_json& nutzlast) override;
  std::vector<Ereignis> alle() const;
  std::vector<Ereignis> namens(std::string_view name) const;

 private:
  mutable std::mutex sperre_;
  std::vector<Ereignis> ereignisse_;
};

class TestOeffner : public vesk::Oeffner {
 public:
  void oeffnen(const std::string& adresse) override;
  void zeigen(const fs::path& datei) override;
  std::vector<std::string> geoeffnet;
  std::vector<fs::path> gezeigt;
  std::optional<std::string> verweigern;  // when set, both calls fail with this text
};

class TestDialoge : public vesk::Dialoge {
 public:
  std::optional<fs::path> oeffnen(const vesk::DateiDialog& dialog) override;
  std::optional<fs::path> sichern(const vesk::DateiDialog& dialog) override;
  std::optional<fs::path> antwort;  // what every dialog answers; nullopt: cancelled
  std::vector<vesk::DateiDialog> gezeigt;

 private:
  std::mutex sperre_;
};

class TestFreigabe : public vesk::Freigabe {
 public:
  void datei_freigeben(const fs::path& datei) override;
  std::vector<fs::path> freigegeben;
};

// An App over a temporary data and configuration folder with recording services.
struct TestApp {
  TestApp();
  TempOrdner ordner;
  TestSender sender;
  TestOeffner oeffner;
  TestDialoge dialoge;
  TestFreigabe freigabe;
  vesk::App app;
};

// Runs one command through the dispatcher and waits for its answer (async commands too).
// An unknown name answers {ok=false, fehler=<the shell's not-found text>}.
vesk::Antwort befehl(const vesk::App& app, const std::string& name, const nlohmann::json& argumente);

// The compact JSON text of an ok answer (tests compare whole answers as text).
std::string als_text(const vesk::Antwort& antwort);

}  // namespace testhilfe
