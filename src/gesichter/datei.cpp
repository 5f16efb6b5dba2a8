// The face file: its JSON form, reading, the validity rule and storing one block.
#include <fmt/format.h>

#include "gesichter/gesichter.hpp"
#include "lib/fehler.hpp"
#include "lib/json_datei.hpp"

namespace vesk::gesichter {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// Keeps the faces of one source in a JSON file and decides whether a stored file may still be
// used. Loading parses strictly into a record, checks that record against the current source and
// grid, and falls back to an empty record if either step fails. Storing a block repeats that load,
// replaces the block's frames, marks the block finished and writes the whole record back. This
// mutex has to cover the load and the write together, because each write replaces the complete
// file content.
std::mutex SPERRE;

// Nests three array levels: frames, the faces of a frame, and the five values of a face. A frame
// without faces stays as an empty array, so a frame's position in the list remains its frame
// number.
void to_json(ojson& j, const GesichterDatei& d) {
  ojson gesichter = ojson::array();
  for (const auto& liste : d.gesichter) {
    ojson bild = ojson::array();
    for (const auto& g : liste) {
      ojson werte = ojson::array();
      for (float v : g) werte.push_back(json_datei::kurz(v));
      bild.push_back(std::move(werte));
    }
    gesichter.push_back(std::move(bild));
  }
  j = ojson::object();
  json_datei::kopf_schreiben(j, d);
  j["gesichter"] = std::move(gesichter);
  j["quelle_breite"] = d.quelle_breite;
  j["quelle_hoehe"] = d.quelle_hoehe;
}

void to_json(ojson& j, const Fortschritt& f) {
  j = ojson::object();
  j["media_id"] = f.media_id;
  j["fertig"] = f.fertig;
  j["gesamt"] = f.gesamt;
}

namespace {

using json_datei::feld_u32;

// Parses the faces of one frame. One entry that is not an array of exactly five numbers rejects
// the whole list, so [0.1, 0.2, 0.3, 0.4] without a score gives nullopt, while an empty array is a
// valid frame without faces.
std::optional<std::vector<Gesicht>> liste(const json& j) {
  if (!j.is_array()) return std::nullopt;
  std::vector<Gesicht> aus;
  for (const auto& g : j) {
    if (!g.is_array() || g.size() != 5) return std::nullopt;
    Gesicht w{};
    for (std::size_t i = 0; i < 5; ++i) {
      if (!g[i].is_number()) return std::nullopt;
      w[i] = g[i].get<float>();
    }
    aus.push_back(w);
  }
  return aus;
}

std::optional<GesichterDatei> aus_json(const json& j) {
  if (!j.is_object()) return std::nullopt;
  GesichterDatei d;
  if (!json_datei::kopf_lesen(j, d)) return std::nullopt;
  const auto gesichter = j.find("gesichter");
  if (gesichter == j.end() || !gesichter->is_array()) return std::nullopt;
  // A missing size key is accepted and becomes 0 below; a key that is present but does not read as
  // an unsigned 32-bit number rejects the file.
  for (const char* schluessel : {"quelle_breite", "quelle_hoehe"}) {
    if (j.contains(schluessel) && !feld_u32(j, schluessel)) return std::nullopt;
  }
  d.quelle_breite = feld_u32(j, "quelle_breite").value_or(0);
  d.quelle_hoehe = feld_u32(j, "quelle_hoehe").value_or(0);
  d.gesichter.reserve(gesichter->size());
  for (const auto& g : *gesichter) {
    auto l = liste(g);
    if (!l) return std::nullopt;
    d.gesichter.push_back(std::move(*l));
  }
  return d;
}

// Sizes both lists from the frame count, which is what gilt_fuer demands of a stored file, so
// later indexing by block or frame works the same on fresh and loaded records.
GesichterDatei frisch(const std::string& media_id, const std::string& quelle_pfad, std::uint32_t bilder) {
  GesichterDatei d;
  d.media_id = media_id;
  d.quelle_pfad = quelle_pfad;
  d.bilder = bilder;
  d.bloecke_fertig.assign(rahmen::block_zahl(bilder), false);
  d.gesichter.assign(bilder, {});
  return d;
}

}  // namespace

std::optional<GesichterDatei> lesen(const fs::path& pfad) {
  const auto j = json_datei::datei_lesen(pfad);
  if (!j) return std::nullopt;
  return aus_json(*j);
}

// The two list lengths are compared as well as the header values, because callers index by block
// and frame without further checks.
bool gilt_fuer(const GesichterDatei& d, const std::string& quelle_pfad, std::uint32_t bilder) {
  return d.version == VERSION && d.quelle_pfad == quelle_pfad && d.block_bilder == rahmen::BLOCK_BILDER &&
         d.bilder == bilder && d.fps == rahmen::FPS && d.gesichter.size() == bilder &&
         d.bloecke_fertig.size() == rahmen::block_zahl(bilder);
}

fs::path datei_pfad(const fs::path& ordner, const std::string& media_id) {
  return ordner / (media_id + ".gesichter.json");
}

// Takes no lock itself: its callers already hold SPERRE, and locking the non-recursive mutex again
// here would be undefined. A fresh record exists only in memory until a block is stored.
GesichterDatei aktuell(const fs::path& ordner, const std::string& media_id, const std::string& quelle_pfad,
                       std::uint32_t bilder) {
  auto gelesen = lesen(datei_pfad(ordner, media_id));
  if (gelesen && gilt_fuer(*gelesen, quelle_pfad, bilder)) return std::move(*gelesen);
  return frisch(media_id, quelle_pfad, bilder);
}

GesichterDatei block_eintragen(const fs::path& ordner, const std::string& media_id, const std::string& quelle_pfad,
                               std::uint32_t bilder, std::uint32_t block,
                               const std::vector<std::vector<Gesicht>>& listen) {
  // Held from load to write. Otherwise two jobs storing different blocks could both load the same
  // state, and the later write would drop the other's block.
  std::lock_guard<std::mutex> sperre(SPERRE);
  GesichterDatei d = aktuell(ordner, media_id, quelle_pfad, bilder);
  if (block >= d.bloecke_fertig.size()) throw Fehler(fmt::format("Block {} liegt hinter dem Ende der Quelle", block));
  d.bloecke_fertig[block] = true;
  for (std::uint32_t i = 0; i < rahmen::BLOCK_BILDER; ++i) {
    const std::uint64_t f = std::uint64_t(block) * rahmen::BLOCK_BILDER + i;
    // The last block may be partial: with 400 frames and blocks of 150, block 2 starts at frame
    // 300 and stops at i = 100.
    if (f >= bilder) break;
    d.gesichter[f].clear();
    // Frames beyond the delivered lists stay empty, and the block still counts as finished.
    if (i < listen.size())
      for (const auto& g : listen[i]) d.gesichter[f].push_back(runden(g));
  }
  json_datei::json_ablegen(datei_pfad(ordner, media_id), ojson(d), "Gesichter schreiben", "Gesichter ablegen");
  return d;
}

}  // namespace vesk::gesichter
