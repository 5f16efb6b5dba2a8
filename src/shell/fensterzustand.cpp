/*
 * Converts the window state to and from the JSON object "main". Reading is lenient: an unusable
 * file gives nullopt, an unusable single value gives its default. Writing never replaces the
 * target directly but fills a ".teil" file beside it and then puts that in place, so a failed
 * write leaves the previous state readable.
 */
#include "shell/fensterzustand.hpp"

#include <algorithm>
#include <fstream>

#include <nlohmann/json.hpp>

#include "lib/datei.hpp"
#include "lib/fehler.hpp"
#include "lib/json_grenzen.hpp"
#include "lib/protokoll.hpp"
#include "lib/teildatei.hpp"

namespace vesk::shell {

namespace fs = std::filesystem;

fs::path fensterzustand_datei(const fs::path& konfig_ordner) { return konfig_ordner / ".window-state.json"; }

std::optional<FensterZustand> fensterzustand_lesen(const fs::path& datei) {
  std::optional<std::string> text;
  try {
    text = vesk::datei::lesen(datei, 1024 * 1024);
  } catch (const Fehler&) {
    return std::nullopt;
  }
  // Size and limits are checked before the parser sees the text; the parser then reports bad JSON
  // as a discarded value instead of throwing.
  if (!text || json_grenzen::text_pruefen(*text, 1024 * 1024)) return std::nullopt;
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("main") || !j["main"].is_object()) return std::nullopt;
  const auto& m = j["main"];
  FensterZustand z;
  auto ganz = [&](const char* k) -> std::optional<int> {
    // contains() has to come first: operator[] on a const object is undefined for a missing key.
    if (m.contains(k) && m[k].is_number_integer()) return m[k].get<int>();
    return std::nullopt;
  };
  auto wahr = [&](const char* k, bool standard) {
    return m.contains(k) && m[k].is_boolean() ? m[k].get<bool>() : standard;
  };
  // A missing width becomes 1280, a stored 500 becomes 960. The position has no default, so x and
  // y stay empty.
  z.breite_px = std::max(960, ganz("width").value_or(1280));
  z.hoehe_px = std::max(600, ganz("height").value_or(820));
  z.x_px = ganz("x");
  z.y_px = ganz("y");
  z.maximiert = wahr("maximized", false);
  z.sichtbar = wahr("visible", true);
  z.dekoriert = wahr("decorated", true);
  z.vollbild = wahr("fullscreen", false);
  return z;
}

void fensterzustand_schreiben(const fs::path& datei, const FensterZustand& z) {
  nlohmann::ordered_json m = {{"width", z.breite_px}, {"height", z.hoehe_px}};
  if (z.x_px) m["x"] = *z.x_px;
  if (z.y_px) m["y"] = *z.y_px;
  m["maximized"] = z.maximiert;
  m["visible"] = z.sichtbar;
  m["decorated"] = z.dekoriert;
  m["fullscreen"] = z.vollbild;
  m["flags"] = kZustandsFlaggen;
  std::error_code fehler;
  // A failure is not reported here; it shows when the temporary file can't be opened below.
  fs::create_directories(datei.parent_path(), fehler);
  const fs::path pfad = datei.string() + ".teil";
  const std::string text = nlohmann::ordered_json{{"main", m}}.dump(2) + "\n";
  std::optional<TeilDatei> teil;
  try {
    teil.emplace(pfad);
    // The text must be completely written before ablegen() is reached; on an error the function
    // returns and the target stays untouched.
    teil->schreiben(text);
  } catch (const Fehler&) {
    melden("[fenster]", "Fensterzustand sichern: " + pfad.string() + " ist nicht schreibbar");
    return;
  }
  try {
    teil->ablegen(datei);
  } catch (const Fehler& e) {
    melden("[fenster]", std::string("Fensterzustand sichern: ") + e.what());
  }
}

}  // namespace vesk::shell
