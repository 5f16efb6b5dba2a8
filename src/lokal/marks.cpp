#include "lokal/marks.hpp"

#include "lib/fehler.hpp"
#include "projekt/dokument.hpp"
#include "quellen/ablage.hpp"

namespace vesk::lokal {

std::filesystem::path marks_pfad(const App& app, const std::string& media_id) {
  quellen::nur_uuid(media_id);
  return quellen::ablage_ordner(app, "lokal") / (media_id + ".marks.json");
}

nlohmann::json marks_laden(const App& app, const std::string& media_id) {
  auto text = projekt::datei_lesen(marks_pfad(app, media_id));
  if (!text) return nlohmann::json::array();
  return projekt::parsen(*text, "", "Markierungen unlesbar");
}

void marks_speichern(const App& app, const std::string& media_id, const nlohmann::json& marks) {
  if (!marks.is_array()) throw Fehler("Markierungen müssen eine Liste sein");
  const auto ziel = marks_pfad(app, media_id);
  auto teil = ziel;
  teil.replace_extension("json.teil");
  projekt::schreiben({ziel, teil, "", ""}, projekt::huebsch(marks));
}

}  // namespace vesk::lokal
