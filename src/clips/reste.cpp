/*
 * Finds abandoned render files by name and removes them. ist_render_rest peels a name from its
 * end, extension first, then the random part, then for some kinds a sound key, until only a mark
 * id may remain. reste_entfernen applies that test to a folder's entries and leaves the decision
 * whether a file is orphaned to verwaist_entfernen.
 */
#include "clips/reste.hpp"

#include <fmt/format.h>

#include "lib/protokoll.hpp"
#include "lib/teildatei.hpp"

namespace vesk::clips {

namespace {

bool hex(std::string_view s) {
  for (const char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  // An empty text has no wrong digit but is still refused.
  return !s.empty();
}

// 8-4-4-4-12 hex digits.
bool uuid(std::string_view s) {
  // The length comes first, as the fixed positions below are only valid for 36 characters.
  if (s.size() != 36) return false;
  for (const std::size_t strich : {8u, 13u, 18u, 23u})
    if (s[strich] != '-') return false;
  return hex(s.substr(0, 8)) && hex(s.substr(9, 4)) && hex(s.substr(14, 4)) && hex(s.substr(19, 4)) && hex(s.substr(24));
}

// Removes ".<wort><16 hex digits>" from the end of `rest`; false (and `rest` unchanged) when it is not there.
bool abtrennen(std::string_view& rest, std::string_view wort) {
  // Dot, word and 16 digits: 22 characters for "teil-".
  const std::size_t n = 1 + wort.size() + 16;
  if (rest.size() < n || rest[rest.size() - n] != '.' || rest.substr(rest.size() - n + 1, wort.size()) != wort ||
      !hex(rest.substr(rest.size() - 16)))
    return false;
  rest.remove_suffix(n);
  return true;
}

}  // namespace

bool ist_render_rest(std::string_view name) {
  std::string_view endung;
  for (const std::string_view e : {".mp4", ".roh", ".graph", ".marken"})
    if (name.ends_with(e)) endung = e;
  if (endung.empty()) return false;
  std::string_view rest = name.substr(0, name.size() - endung.size());
  if (!abtrennen(rest, "teil-")) return false;
  // The sound preview's clip and graph carry its key before their random part.
  if ((endung == ".mp4" || endung == ".graph") && rest.size() > 36) abtrennen(rest, "ton-");
  return uuid(rest);
}

int reste_entfernen(const std::filesystem::path& ordner) {
  int entfernt = 0;
  std::error_code fehler;
  // The error code keeps a listing failure from throwing; it ends the loop, and what was removed
  // so far still counts.
  for (std::filesystem::directory_iterator it(ordner, fehler), ende; !fehler && it != ende; it.increment(fehler)) {
    // The name test must stay in front, so that no other file is ever offered for removal.
    if (ist_render_rest(it->path().filename().string()) && verwaist_entfernen(it->path())) ++entfernt;
  }
  if (entfernt > 0) melden("[clips]", fmt::format("{} Rest(e) abgebrochener Renders gelöscht", entfernt));
  return entfernt;
}

}  // namespace vesk::clips
