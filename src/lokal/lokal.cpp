/*
 * Keeps the list of opened files in one JSON file: an operation reads the whole list, works on it
 * in memory and, if it changes entries, writes everything back. New entries come in through
 * aufnehmen with an id hashed from path, time and a random key; bereitstellen and wieder later
 * find the file by that id and pass over hidden entries. Reading is all or nothing, because a
 * partly read list would lose the other entries at the next write.
 */
#include "lokal/lokal.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <random>
#include <set>
#include <system_error>

#include "lib/fehler.hpp"
#include "lib/json_grenzen.hpp"
#include "lib/text.hpp"
#include "projekt/dokument.hpp"
#include "ablage/ablage.hpp"
#include "lokal/oeffnen.hpp"

namespace vesk::lokal {

namespace {

using json = nlohmann::json;

// --- the strict reader of lokal.json ---------------------------------------------------------

// Parses `text` as one JSON value; nullopt for invalid JSON and for a key given twice in one
// object (the standard reader would silently keep the last one).
std::optional<json> ohne_doppelte_schluessel(const std::string& text) {
  if (json_grenzen::text_pruefen(text, json_grenzen::kDokument)) return std::nullopt;
  // One key set for each object still open, innermost last. {"a":{"a":1}} passes because the two
  // keys land in different sets; {"a":1,"a":2} fails at the second insert.
  std::vector<std::set<std::string>> offen;
  bool doppelt = false;
  json::parser_callback_t pruefen = [&](int, json::parse_event_t ereignis, json& wert) {
    switch (ereignis) {
      case json::parse_event_t::object_start: offen.emplace_back(); break;
      case json::parse_event_t::object_end:
        if (!offen.empty()) offen.pop_back();
        break;
      case json::parse_event_t::key:
        if (!offen.empty() && !offen.back().insert(wert.get<std::string>()).second) doppelt = true;
        break;
      default: break;
    }
    return true;
  };
  // The false makes invalid JSON come back as a discarded value instead of an exception.
  json wert = json::parse(text, pruefen, false);
  if (wert.is_discarded() || doppelt) return std::nullopt;
  return wert;
}

// Accepts an entry in two forms: an array of exactly five values in the order id, pfad, name, art,
// zuletzt, or an object with these keys. Further keys of an object are ignored, so a stored
// "vorhanden" is not trusted and starts as false.
std::optional<LokaleDatei> eintrag_lesen(const json& j) {
  const json *id, *pfad, *name, *art, *zuletzt;
  if (j.is_array()) {
    if (j.size() != 5) return std::nullopt;
    id = &j[0], pfad = &j[1], name = &j[2], art = &j[3], zuletzt = &j[4];
  } else if (j.is_object()) {
    auto feld = [&](const char* k) -> const json* {
      auto it = j.find(k);
      return it == j.end() ? nullptr : &*it;
    };
    id = feld("id"), pfad = feld("pfad"), name = feld("name"), art = feld("art"), zuletzt = feld("zuletzt");
    if (!id || !pfad || !name || !art || !zuletzt) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // A time that is negative or has a fraction, such as -1 or 1.5, makes the entry unreadable.
  if (!id->is_string() || !pfad->is_string() || !name->is_string() || !art->is_string() ||
      !zuletzt->is_number_unsigned())
    return std::nullopt;
  // Only an object can carry the hidden flag, and only a literal true sets it; an absent key or
  // the number 1 means false.
  const auto vergessen = j.is_object() ? j.find("vergessen") : j.end();
  return LokaleDatei{id->get<std::string>(),  pfad->get<std::string>(),      name->get<std::string>(),
                     art->get<std::string>(), zuletzt->get<std::uint64_t>(), false,
                     vergessen != j.end() && *vergessen == true};
}

// nullopt when the file exists but cannot be read as a registry (or cannot be read at all).
std::optional<std::vector<LokaleDatei>> streng_lesen(const fs::path& pfad, bool& fehlt) {
  fehlt = false;
  std::optional<std::string> text;
  try {
    text = projekt::datei_lesen(pfad);
  } catch (const Fehler&) {
    return std::nullopt;
  }
  if (!text) {
    // A missing file is an empty list and not nullopt, so a first write finds nothing to put
    // aside.
    fehlt = true;
    return std::vector<LokaleDatei>{};
  }
  auto wert = ohne_doppelte_schluessel(*text);
  if (!wert || !wert->is_array()) return std::nullopt;
  std::vector<LokaleDatei> liste;
  for (const auto& element : *wert) {
    auto eintrag = eintrag_lesen(element);
    // One bad entry rejects the whole file. Skipping it would let the next write drop it without a
    // copy being kept.
    if (!eintrag) return std::nullopt;
    liste.push_back(std::move(*eintrag));
  }
  return liste;
}

// A file in the way that does not read as a registry is kept, not overwritten.
void unlesbares_beiseite(const fs::path& pfad) {
  bool fehlt = false;
  if (!streng_lesen(pfad, fehlt)) projekt::beiseite_legen(pfad, "unlesbar", "[lokal]");
}

// --- SipHash-1-3 for the ids ------------------------------------------------------------------

struct SipHash13 {
  std::uint64_t v0, v1, v2, v3;
  SipHash13(std::uint64_t k0, std::uint64_t k1)
      : v0(k0 ^ 0x736f6d6570736575ULL), v1(k1 ^ 0x646f72616e646f6dULL),
        v2(k0 ^ 0x6c7967656e657261ULL), v3(k1 ^ 0x7465646279746573ULL) {}
  // One SipHash round on the four state words; the shifts and their order are fixed by the
  // algorithm.
  void runde() {
    v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
    v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
  }
  void wort(std::uint64_t m) {
    v3 ^= m;
    runde();
    v0 ^= m;
  }
  std::uint64_t rechnen(std::string_view daten) {
    const std::size_t ganze = daten.size() / 8 * 8;
    for (std::size_t i = 0; i < ganze; i += 8) wort(le64(daten.data() + i));
    // The last word holds the low byte of the length on top and the up to seven leftover bytes
    // below, lowest first. With 11 bytes, ganze is 8, bytes 8 to 10 fill bits 0 to 23 and 0x0B
    // sits in bits 56 to 63.
    std::uint64_t letztes = static_cast<std::uint64_t>(daten.size() & 0xff) << 56;
    for (std::size_t i = ganze; i < daten.size(); ++i)
      letztes |= static_cast<std::uint64_t>(static_cast<unsigned char>(daten[i])) << (8 * (i - ganze));
    wort(letztes);
    // Marks the end of the input; three closing rounds follow, against one for each message word.
    v2 ^= 0xff;
    runde();
    runde();
    runde();
    return v0 ^ v1 ^ v2 ^ v3;
  }
  // Builds the word from its highest byte down, so the result is the same on any byte order.
  static std::uint64_t le64(const char* p) {
    std::uint64_t w = 0;
    for (int i = 7; i >= 0; --i) w = (w << 8) | static_cast<unsigned char>(p[i]);
    return w;
  }
};

void le_anhaengen(std::string& ziel, std::uint64_t wert) {
  for (int i = 0; i < 8; ++i) ziel.push_back(static_cast<char>((wert >> (8 * i)) & 0xff));
}

// Each thread draws one random key; every new hasher takes it and then raises its first half.
std::pair<std::uint64_t, std::uint64_t> naechster_schluessel() {
  thread_local std::pair<std::uint64_t, std::uint64_t> schluessel = [] {
    std::random_device zufall;
    auto ziehen = [&] { return (static_cast<std::uint64_t>(zufall()) << 32) | zufall(); };
    return std::pair{ziehen(), ziehen()};
  }();
  // The copy is taken before the increment, so successive calls on one thread get different keys
  // without drawing new random numbers.
  auto jetzt = schluessel;
  ++schluessel.first;
  return jetzt;
}

// Hashes the path bytes, then the time and `salz` as eight bytes each. Because the key changes
// with each call, the same path in the same millisecond still gives a different value.
std::uint64_t id_haelfte(std::string_view pfad, std::uint64_t salz) {
  std::string nachricht(pfad);
  le_anhaengen(nachricht, jetzt_ms());
  le_anhaengen(nachricht, salz);
  auto [k0, k1] = naechster_schluessel();
  return SipHash13(k0, k1).rechnen(nachricht);
}

// Drops the folder and the last extension: "/a/film.tar.gz" gives "film.tar". A path ending in a
// slash has no file name and gets the fallback.
std::string anzeigename(const std::string& pfad) {
  const fs::path datei = fs::path(pfad).filename();
  if (datei.empty() || datei == "." || datei == "..") return "Datei";
  return text::pfad_text(datei.stem());
}

std::string nicht_mehr_da(const LokaleDatei& d) {
  return "Die Datei „" + d.name + "“ liegt nicht mehr unter " + d.pfad;
}

}  // namespace

// The error_code overload turns a failed lookup, such as a missing folder or denied access, into
// false instead of an exception.
bool regulaere_datei(const std::string& pfad) {
  std::error_code egal;
  return fs::is_regular_file(fs::path(pfad), egal);
}

void to_json(nlohmann::ordered_json& j, const LokaleDatei& d) {
  j = nlohmann::ordered_json{{"id", d.id},       {"pfad", d.pfad},         {"name", d.name},
                             {"art", d.art},     {"zuletzt", d.zuletzt}, {"vorhanden", d.vorhanden}};
  if (d.vergessen) j["vergessen"] = true;
}

std::mutex& SPERRE() {
  static std::mutex sperre;
  return sperre;
}

fs::path verzeichnis_pfad(const App& app) {
  if (app.daten_ordner.empty()) throw Fehler("Kein Ordner für Programmdaten (HOME ist nicht gesetzt)");
  std::error_code fehler;
  fs::create_directories(app.daten_ordner, fehler);
  if (fehler) throw Fehler(fehler.message());
  return app.daten_ordner / "lokal.json";
}

std::vector<LokaleDatei> lesen_aus(const fs::path& pfad) {
  bool fehlt = false;
  return streng_lesen(pfad, fehlt).value_or(std::vector<LokaleDatei>{});
}

// Writing replaces the whole list, so `liste` must come from a read made under the same hold of
// `SPERRE()`; otherwise entries added in between are lost.
void schreiben_nach(const fs::path& pfad, const std::vector<LokaleDatei>& liste) {
  const std::string text = projekt::huebsch(nlohmann::ordered_json(liste));
  fs::path teil = pfad;
  teil.replace_extension("json.teil");
  projekt::schreiben({pfad, teil, "", ""}, text, unlesbares_beiseite);
}

std::uint64_t jetzt_ms() {
  const auto seit = std::chrono::system_clock::now().time_since_epoch();
  if (seit.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(seit).count());
}

std::string neue_id(std::string_view pfad) {
  std::string b;
  le_anhaengen(b, id_haelfte(pfad, 1));
  le_anhaengen(b, id_haelfte(pfad, 2));
  // Sets the version and variant bits of a version 4 UUID: the high half of byte 6 becomes 4 (0xC7
  // to 0x47), the top two bits of byte 8 become 10 (0xFF to 0xBF).
  b[6] = static_cast<char>((static_cast<unsigned char>(b[6]) & 0x0F) | 0x40);
  b[8] = static_cast<char>((static_cast<unsigned char>(b[8]) & 0x3F) | 0x80);
  static constexpr char ziffern[] = "0123456789abcdef";
  std::string id;
  for (std::size_t i = 0; i < 16; ++i) {
    // Dashes before these bytes give the 8-4-4-4-12 grouping.
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += ziffern[static_cast<unsigned char>(b[i]) >> 4];
    id += ziffern[static_cast<unsigned char>(b[i]) & 0x0F];
  }
  return id;
}

// Path and `art` must both match exactly, so one file opened as video and as music has two entries
// and two ids. Only the list in memory changes; the caller has to write it.
LokaleDatei aufnehmen(std::vector<LokaleDatei>& liste, const std::string& pfad, const std::string& art,
                      std::uint64_t zeit_ms) {
  for (auto& eintrag : liste) {
    if (eintrag.pfad == pfad && eintrag.art == art) {
      eintrag.zuletzt = zeit_ms;
      // Brings a hidden entry back under its old id.
      eintrag.vergessen = false;
      LokaleDatei kopie = eintrag;
      kopie.vorhanden = true;
      return kopie;
    }
  }
  liste.push_back({neue_id(pfad), pfad, anzeigename(pfad), art, zeit_ms, true});
  return liste.back();
}

void freigeben(const App& app, const fs::path& pfad) {
  if (app.freigabe != nullptr) app.freigabe->datei_freigeben(pfad);
}

// An unknown or hidden id gives nullopt, while a known one whose file is gone throws. Access is
// granted only after stat has succeeded.
std::optional<Bereit> bereitstellen(const App& app, const std::string& media_id) {
  const auto liste = lesen_aus(verzeichnis_pfad(app));
  auto eintrag = std::find_if(liste.begin(), liste.end(),
                              [&](const LokaleDatei& d) { return d.id == media_id && !d.vergessen; });
  if (eintrag == liste.end()) return std::nullopt;
  struct stat info {};
  if (::stat(eintrag->pfad.c_str(), &info) != 0) throw Fehler(nicht_mehr_da(*eintrag));
  freigeben(app, eintrag->pfad);
  return Bereit{eintrag->pfad, static_cast<std::uint64_t>(info.st_size)};
}

std::vector<LokaleDatei> liste(const App& app, const std::string& art) {
  std::vector<LokaleDatei> aus;
  for (auto& eintrag : lesen_aus(verzeichnis_pfad(app))) {
    if (eintrag.art != art || eintrag.vergessen) continue;
    eintrag.vorhanden = regulaere_datei(eintrag.pfad);
    aus.push_back(std::move(eintrag));
  }
  // Newest first; entries with equal times keep their order in the file.
  std::stable_sort(aus.begin(), aus.end(), [](const LokaleDatei& a, const LokaleDatei& b) { return a.zuletzt > b.zuletzt; });
  return aus;
}

LokaleDatei wieder(const App& app, const std::string& media_id) {
  ablage::nur_uuid(media_id);
  // Taken before the read and held past the write, so no other change to the list can fall between
  // the two.
  std::lock_guard lock(SPERRE());
  const fs::path pfad = verzeichnis_pfad(app);
  auto liste = lesen_aus(pfad);
  auto eintrag = std::find_if(liste.begin(), liste.end(),
                              [&](const LokaleDatei& d) { return d.id == media_id && !d.vergessen; });
  if (eintrag == liste.end()) throw Fehler("Diese Datei kennt Vesk nicht mehr");
  // Checked before the time is touched: a file that is gone keeps its place in the list.
  if (!regulaere_datei(eintrag->pfad)) throw Fehler(nicht_mehr_da(*eintrag));
  eintrag->zuletzt = jetzt_ms();
  schreiben_nach(pfad, liste);
  freigeben(app, eintrag->pfad);
  LokaleDatei kopie = *eintrag;
  kopie.vorhanden = true;
  return kopie;
}

void vergessen(const App& app, const std::string& media_id) {
  ablage::nur_uuid(media_id);
  std::lock_guard lock(SPERRE());
  const fs::path pfad = verzeichnis_pfad(app);
  auto liste = lesen_aus(pfad);
  // The entry stays behind, hidden: its marks and projects hang on its id, and opening the same
  // file again must find them.
  for (auto& d : liste)
    if (d.id == media_id) d.vergessen = true;
  schreiben_nach(pfad, liste);
  // Takes a second lock while `SPERRE()` is held, so code holding that one must not ask for
  // `SPERRE()`.
  nicht_mehr_gewaehlt(media_id);
}

}  // namespace vesk::lokal
