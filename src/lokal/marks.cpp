/*
 * Loads and saves one JSON list for each media id, checking only that a saved value is an array.
 * Saving hands projekt::schreiben a callback that examines the file already in place and puts it
 * aside if it is not a list.
 */
#include "lokal/marks.hpp"

#include "lib/fehler.hpp"
#include "projekt/dokument.hpp"
#include "quellen/ablage.hpp"

namespace vesk::lokal {

std::filesystem::path marks_pfad(const App& app, const std::string& media_id) {
  // The id becomes part of a file name, so it is checked before the path is built.
  quellen::nur_uuid(media_id);
  return quellen::ablage_ordner(app, "lokal") / (media_id + ".marks.json");
}

nlohmann::json marks_laden(const App& app, const std::string& media_id) {
  const auto pfad = marks_pfad(app, media_id);
  std::optional<std::string> text;
  try {
    text = projekt::datei_lesen(pfad);
  } catch (const Fehler& e) {
    throw Fehler(std::string("Markierungen lesen: ") + e.what());
  }
  if (!text) return nlohmann::json::array();
  return projekt::parsen(*text, "Markierungen lesen", "Markierungen unlesbar");
}

namespace {

// A marks file in the way that does not read back as a list is kept, not overwritten.
void unlesbares_beiseite(const std::filesystem::path& ziel) {
  bool lesbar = true;
  try {
    auto text = projekt::datei_lesen(ziel);
    if (!text) return;
    // Valid JSON of another kind, such as {}, counts as unreadable too.
    lesbar = projekt::parsen(*text, "", "").is_array();
  } catch (const Fehler&) {
    lesbar = false;
  }
  if (!lesbar) projekt::beiseite_legen(ziel, "unlesbar", "[lokal]");
}

}  // namespace

void marks_speichern(const App& app, const std::string& media_id, const nlohmann::json& marks) {
  if (!marks.is_array()) throw Fehler("Markierungen müssen eine Liste sein");
  const auto ziel = marks_pfad(app, media_id);
  auto teil = ziel;
  // Replaces only the last extension: "x.marks.json" becomes "x.marks.json.teil".
  teil.replace_extension("json.teil");
  projekt::schreiben({ziel, teil, "", ""}, projekt::huebsch(marks), unlesbares_beiseite);
}

}  // namespace vesk::lokal
