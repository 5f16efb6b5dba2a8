#include "clips/reste.hpp"

#include <fmt/format.h>

#include "lib/protokoll.hpp"
#include "lib/teildatei.hpp"

namespace vesk::clips {

namespace {

bool hex(std::string_view s, bool mit_strich) {
  for (const char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (mit_strich && c == '-')))
      return false;
  return !s.empty();
}

}  // namespace

bool ist_render_rest(std::string_view name) {
  if (name.size() < 36 || !hex(name.substr(0, 36), true)) return false;
  std::string_view rest = name.substr(36);
  std::string_view endung;
  for (const std::string_view e : {".mp4", ".roh", ".graph"})
    if (rest.ends_with(e)) endung = e;
  if (endung.empty()) return false;
  rest.remove_suffix(endung.size());
  // ".teil-<16 hex>", after ".ton-<key>" for a sound preview's graph.
  if (rest.size() < 22 || rest.substr(rest.size() - 22, 6) != ".teil-" || !hex(rest.substr(rest.size() - 16), false))
    return false;
  rest.remove_suffix(22);
  if (rest.empty()) return true;
  return endung == ".graph" && rest.starts_with(".ton-") && hex(rest.substr(5), false);
}

int reste_entfernen(const std::filesystem::path& ordner) {
  int entfernt = 0;
  std::error_code fehler;
  for (std::filesystem::directory_iterator it(ordner, fehler), ende; !fehler && it != ende; it.increment(fehler)) {
    if (ist_render_rest(it->path().filename().string()) && verwaist_entfernen(it->path())) ++entfernt;
  }
  if (entfernt > 0) melden("[clips]", fmt::format("{} Rest(e) abgebrochener Renders gelöscht", entfernt));
  return entfernt;
}

}  // namespace vesk::clips
