/*
 * Turns a message from the page into a Nachricht, and results into script calls on the page's
 * window.__VESK_INTERN__ object. nachricht_lesen checks the limits before it parses, so that a
 * message over a limit still yields the id an error answer needs. On the way back, each value that
 * is not a number or a constant goes through js_wert, which quotes and escapes it.
 */
#include "shell/nachricht.hpp"

#include "lib/json_grenzen.hpp"

namespace vesk::shell {

std::optional<Nachricht> nachricht_lesen(std::string_view text) {
  namespace g = json_grenzen;
  auto grund = g::text_pruefen(text, g::kNachricht);
  // Too large or too deep: read the envelope only (the parser itself does not recurse).
  const int grenze = grund ? 1 : static_cast<int>(g::kTiefe);
  // Depth 0 is the outer object and depth 1 its direct members, so `id` and `cmd` stay while
  // everything inside `args` (depth 2 and more) is dropped during parsing.
  nlohmann::json::parser_callback_t huelle = [&](int tiefe, nlohmann::json::parse_event_t, nlohmann::json&) {
    return tiefe <= grenze;
  };
  // The last argument turns exceptions off: broken JSON gives a discarded value.
  auto j = nlohmann::json::parse(text, grund ? huelle : nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto id = j.find("id");
  auto cmd = j.find("cmd");
  if (id == j.end() || !id->is_number_integer() || cmd == j.end() || !cmd->is_string()) return std::nullopt;
  Nachricht n;
  n.id = id->get<std::int64_t>();
  n.befehl = cmd->get<std::string>();
  auto args = j.find("args");
  n.args = args == j.end() || grund ? nlohmann::json::object() : std::move(*args);
  if (grund) n.fehler = "Nachricht lesen: " + *grund;
  return n;
}

std::string js_wert(const nlohmann::ordered_json& wert) {
  const std::string text = wert.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::string aus;
  aus.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Plain char may be signed, and a negative value would never equal 0xE2.
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    // U+2028 and U+2029 are E2 80 A8 and E2 80 A9 in UTF-8. In JSON they can stand only inside
    // strings, where the escape means the same character.
    if (i + 2 < text.size() && b(i) == 0xE2 && b(i + 1) == 0x80 && (b(i + 2) == 0xA8 || b(i + 2) == 0xA9)) {
      aus += b(i + 2) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      aus += text[i];
    }
  }
  return aus;
}

std::string antwort_skript(std::int64_t id, const nlohmann::ordered_json& wert) {
  return "window.__VESK_INTERN__.antwort(" + std::to_string(id) + ",true," + js_wert(wert) + ")";
}

std::string fehler_skript(std::int64_t id, const std::string& text) {
  return "window.__VESK_INTERN__.antwort(" + std::to_string(id) + ",false," + js_wert(text) + ")";
}

std::string bytes_skript(std::int64_t id, const std::string& marke) {
  // The value is null and the marker follows as a fourth argument, which the other answers do not
  // have.
  return "window.__VESK_INTERN__.antwort(" + std::to_string(id) + ",true,null," + js_wert(marke) + ")";
}

std::string ereignis_skript(std::string_view name, const nlohmann::ordered_json& nutzlast) {
  return "window.__VESK_INTERN__.ereignis(" + js_wert(std::string(name)) + "," + js_wert(nutzlast) + ")";
}

}  // namespace vesk::shell
