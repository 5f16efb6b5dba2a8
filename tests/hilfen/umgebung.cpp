/*
 * Gives a test an isolated app whose outside contacts are replaced by recorders. TestApp wires
 * them and a temporary folder into one vesk::App; befehl runs a command on it and blocks until the
 * answer comes; the test then compares als_text and the recorded lists.
 */
#include "hilfen/umgebung.hpp"

#include <future>
#include <random>

#include "lib/fehler.hpp"

namespace testhilfe {

TempOrdner::TempOrdner() {
  std::random_device zufall;
  for (;;) {
    pfad_ = fs::temp_directory_path() / ("vesk-test-" + std::to_string(zufall()));
    // create_directory returns false for a folder that already exists, so two processes drawing
    // the same number cannot share one.
    if (fs::create_directory(pfad_)) break;
  }
}

TempOrdner::~TempOrdner() {
  std::error_code egal;
  // Restores the owner's rights in case a test took them away, else the contents could not be
  // deleted. The error code keeps the destructor from throwing.
  fs::permissions(pfad_, fs::perms::owner_all, fs::perm_options::add, egal);
  fs::remove_all(pfad_, egal);
}

void TestSender::senden(std::string_view ereignis, const nlohmann::ordered_json& nutzlast) {
  std::lock_guard lock(sperre_);
  ereignisse_.push_back({std::string(ereignis), nutzlast});
}

std::vector<Ereignis> TestSender::alle() const {
  std::lock_guard lock(sperre_);
  return ereignisse_;
}

std::vector<Ereignis> TestSender::namens(std::string_view name) const {
  std::vector<Ereignis> aus;
  for (auto& e : alle())
    if (e.name == name) aus.push_back(e);
  return aus;
}

void TestOeffner::oeffnen(const std::string& adresse) {
  // A refused call throws before the push_back and is therefore not recorded.
  if (verweigern) throw vesk::Fehler(*verweigern);
  geoeffnet.push_back(adresse);
}

void TestOeffner::zeigen(const fs::path& datei) {
  if (verweigern) throw vesk::Fehler(*verweigern);
  gezeigt.push_back(datei);
}

std::optional<fs::path> TestDialoge::oeffnen(const vesk::DateiDialog& dialog) {
  std::lock_guard lock(sperre_);
  gezeigt.push_back(dialog);
  return antwort;
}

std::optional<fs::path> TestDialoge::sichern(const vesk::DateiDialog& dialog) {
  std::lock_guard lock(sperre_);
  gezeigt.push_back(dialog);
  return antwort;
}

void TestFreigabe::datei_freigeben(const fs::path& datei) { freigegeben.push_back(datei); }

TestApp::TestApp() {
  app.daten_ordner = ordner.pfad() / "daten" / "de.tarvelo.plenvik";
  app.konfig_ordner = ordner.pfad() / "konfig" / "de.tarvelo.plenvik";
  app.sender = &sender;
  app.oeffner = &oeffner;
  app.dialoge = &dialoge;
  app.freigabe = &freigabe;
}

vesk::Antwort befehl(const vesk::App& app, const std::string& name, const nlohmann::json& argumente) {
  auto versprechen = std::make_shared<std::promise<vesk::Antwort>>();
  auto zukunft = versprechen->get_future();
  bool gefunden = vesk::ausfuehren(app, name, argumente,
                                   [versprechen](vesk::Antwort a) { versprechen->set_value(std::move(a)); });
  // Returns without touching the future: with no command found, waiting for an answer could block
  // forever.
  if (!gefunden) return {false, vesk::ojson(nullptr), vesk::unbekannter_befehl(name)};
  return zukunft.get();
}

std::string als_text(const vesk::Antwort& antwort) {
  if (!antwort.ok) return "fehler: " + antwort.fehler;
  if (const auto* j = std::get_if<vesk::ojson>(&antwort.wert)) return j->dump();
  return "<bytes>";
}

}  // namespace testhilfe
