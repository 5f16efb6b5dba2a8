#include "projekt/projekt.hpp"

#include "lib/fehler.hpp"
#include "projekt/dokument.hpp"
#include "ablage/ablage.hpp"

namespace vesk::projekt {

namespace {

using json = nlohmann::json;

struct Art {
  const char* ordner;
  const char* endung;  // after the id
  const char* form;    // the value is not an object
  const char* lesen;
  const char* unlesbar;
  const char* schreiben;
  const char* ablegen;
};

constexpr Art kProjekt{"clips", ".projekt.json", "Projekt muss ein Objekt sein", "Projektdatei lesen",
                       "Projektdatei unlesbar", "Projektdatei schreiben", "Projektdatei ablegen"};
constexpr Art kEffekte{"quellen", ".effekte.json", "Effekte müssen ein Objekt sein", "Effekte der Quelle lesen",
                       "Effekte der Quelle unlesbar", "Effekte schreiben", "Effekte ablegen"};

// The document versions this build writes.
bool bekannte_version(const json& wert) {
  if (!wert.is_object()) return false;
  auto version = wert.find("version");
  return version != wert.end() && version->is_number() && *version == 1;
}

// Before a save: a stored file that this build would not read back as its own is kept aside.
void fremdes_beiseite(const fs::path& ziel) {
  std::optional<std::string> text;
  try {
    text = datei_lesen(ziel);
  } catch (const Fehler&) {
    beiseite_legen(ziel, "unlesbar", "[projekt]");
    return;
  }
  if (!text) return;
  json wert;
  try {
    wert = parsen(*text, "", "");
  } catch (const Fehler&) {
    beiseite_legen(ziel, "unlesbar", "[projekt]");
    return;
  }
  if (!bekannte_version(wert)) beiseite_legen(ziel, "version", "[projekt]");
}

json laden(const App& app, const Art& art, const std::string& id) {
  const fs::path ordner = ablage::ablage_ordner(app, art.ordner);
  ablage::nur_uuid(id);
  std::optional<std::string> text;
  try {
    text = datei_lesen(ordner / (id + art.endung));
  } catch (const Fehler& e) {
    throw Fehler(std::string(art.lesen) + ": " + e.what());
  }
  if (!text) return nullptr;
  return parsen(*text, art.lesen, art.unlesbar);
}

// Before a save the page asked to keep the stored document whatever it holds (a version-1 document
// the page could not use): it is kept aside as unusable.
void alles_beiseite(const fs::path& ziel) {
  std::error_code egal;
  if (fs::exists(fs::symlink_status(ziel, egal))) beiseite_legen(ziel, "unlesbar", "[projekt]");
}

void speichern(const App& app, const Art& art, const std::string& id, const json& wert, bool beiseite = false) {
  const fs::path ordner = ablage::ablage_ordner(app, art.ordner);
  ablage::nur_uuid(id);
  if (!wert.is_object()) throw Fehler(art.form);
  const std::string text = huebsch(wert);
  const fs::path ziel = ordner / (id + art.endung);
  schreiben({ziel, ordner / (id + art.endung + ".teil"), art.schreiben, art.ablegen}, text,
            beiseite ? alles_beiseite : fremdes_beiseite);
}

}  // namespace

json projekt_laden(const App& app, const std::string& mark_id) { return laden(app, kProjekt, mark_id); }

void projekt_speichern(const App& app, const std::string& mark_id, const json& projekt, bool beiseite) {
  speichern(app, kProjekt, mark_id, projekt, beiseite);
}

json quelle_effekte_laden(const App& app, const std::string& media_id) { return laden(app, kEffekte, media_id); }

void quelle_effekte_speichern(const App& app, const std::string& media_id, const json& effekte) {
  speichern(app, kEffekte, media_id, effekte);
}

}  // namespace vesk::projekt
