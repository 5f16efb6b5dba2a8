// The framing file: its JSON form, reading, the validity rule and storing one block.
#include <fmt/format.h>

#include "lib/fehler.hpp"
#include "lib/json_datei.hpp"
#include "rahmen/rahmen.hpp"

namespace vesk::rahmen {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// Held by a job for its whole run, so one job computes at a time. Where both mutexes are needed,
// this one is taken first and SPERRE inside it.
std::mutex RECHNEN;
// Guards the read, change and write of a framing file, and is held only briefly. block_eintragen
// locks it itself and std::mutex is not recursive, so a caller must not hold it already.
std::mutex SPERRE;

void to_json(ojson& j, const RahmenDatei& d) {
  ojson rahmen = ojson::array();
  for (const auto& k : d.rahmen) {
    // A frame without a box is written as null rather than left out, because the position in the
    // array is the frame number.
    if (!k) {
      rahmen.push_back(nullptr);
      continue;
    }
    rahmen.push_back(ojson::array({json_datei::kurz((*k)[0]), json_datei::kurz((*k)[1]), json_datei::kurz((*k)[2]),
                                   json_datei::kurz((*k)[3])}));
  }
  j = ojson::object();
  json_datei::kopf_schreiben(j, d);
  j["rahmen"] = std::move(rahmen);
}

void to_json(ojson& j, const Fortschritt& f) {
  j = ojson::object();
  j["media_id"] = f.media_id;
  j["fertig"] = f.fertig;
  j["gesamt"] = f.gesamt;
  j["bild"] = f.bild;
  j["bilder"] = f.bilder;
}

namespace {

// Two layers of optional: the outer one is empty for a malformed entry, the inner one for a valid
// frame without a box. So null gives a filled outer with an empty inner, and an array of three
// numbers gives an empty outer.
std::optional<std::optional<Kasten>> kasten(const json& j) {
  if (j.is_null()) return std::optional<Kasten>{};
  if (!j.is_array() || j.size() != 4) return std::nullopt;
  Kasten k{};
  for (std::size_t i = 0; i < 4; ++i) {
    if (!j[i].is_number()) return std::nullopt;
    k[i] = j[i].get<float>();
  }
  return std::optional<Kasten>{k};
}

std::optional<RahmenDatei> aus_json(const json& j) {
  if (!j.is_object()) return std::nullopt;
  RahmenDatei d;
  if (!json_datei::kopf_lesen(j, d)) return std::nullopt;
  const auto rahmen = j.find("rahmen");
  if (rahmen == j.end() || !rahmen->is_array()) return std::nullopt;
  d.rahmen.reserve(rahmen->size());
  for (const auto& r : *rahmen) {
    auto k = kasten(r);
    // One malformed entry rejects the whole document, and aktuell then starts from an empty one.
    if (!k) return std::nullopt;
    d.rahmen.push_back(*k);
  }
  return d;
}

// Frames not yet computed and frames without a box look the same in `rahmen`; only
// `bloecke_fertig` tells them apart.
RahmenDatei frisch(const std::string& media_id, const std::string& quelle_pfad, std::uint32_t bilder) {
  RahmenDatei d;
  d.media_id = media_id;
  d.quelle_pfad = quelle_pfad;
  d.bilder = bilder;
  d.bloecke_fertig.assign(block_zahl(bilder), false);
  d.rahmen.assign(bilder, std::nullopt);
  return d;
}

}  // namespace

std::optional<RahmenDatei> lesen(const fs::path& pfad) {
  const auto j = json_datei::datei_lesen(pfad);
  if (!j) return std::nullopt;
  return aus_json(*j);
}

// The two size checks at the end are what lets callers index `rahmen` by frame and
// `bloecke_fertig` by block without a check of their own. A different frame count, rate or block
// length discards all stored blocks.
bool gilt_fuer(const RahmenDatei& d, const std::string& quelle_pfad, std::uint32_t bilder) {
  return d.version == VERSION && d.quelle_pfad == quelle_pfad && d.block_bilder == BLOCK_BILDER &&
         d.bilder == bilder && d.fps == FPS && d.rahmen.size() == bilder &&
         d.bloecke_fertig.size() == block_zahl(bilder);
}

fs::path datei_pfad(const fs::path& ordner, const std::string& media_id) {
  return ordner / (media_id + ".rahmen.json");
}

RahmenDatei aktuell(const fs::path& ordner, const std::string& media_id, const std::string& quelle_pfad,
                    std::uint32_t bilder) {
  auto gelesen = lesen(datei_pfad(ordner, media_id));
  // The move avoids a copy of the whole frame list, which returning the dereferenced optional
  // would make.
  if (gelesen && gilt_fuer(*gelesen, quelle_pfad, bilder)) return std::move(*gelesen);
  return frisch(media_id, quelle_pfad, bilder);
}

RahmenDatei block_eintragen(const fs::path& ordner, const std::string& media_id, const std::string& quelle_pfad,
                            std::uint32_t bilder, std::uint32_t block,
                            const std::vector<std::optional<Kasten>>& kaesten) {
  std::lock_guard<std::mutex> sperre(SPERRE);
  // The file is read again under the lock, so blocks that others stored since the caller last
  // looked are kept.
  RahmenDatei d = aktuell(ordner, media_id, quelle_pfad, bilder);
  if (block >= d.bloecke_fertig.size()) throw Fehler(fmt::format("Block {} liegt hinter dem Ende der Quelle", block));
  d.bloecke_fertig[block] = true;
  for (std::uint32_t i = 0; i < BLOCK_BILDER; ++i) {
    // Computed in 64 bits so the product cannot wrap. The last block may be short: with 2 *
    // BLOCK_BILDER + 5 frames, block 2 writes five entries and stops.
    const std::uint64_t f = std::uint64_t(block) * BLOCK_BILDER + i;
    if (f >= bilder) break;
    // Frames beyond the end of `kaesten` are cleared, so nothing from an earlier result of this
    // block remains.
    d.rahmen[f] = (i < kaesten.size() && kaesten[i]) ? std::optional<Kasten>(runden(*kaesten[i])) : std::nullopt;
  }
  json_datei::json_ablegen(datei_pfad(ordner, media_id), ojson(d), "Rahmen schreiben", "Rahmen ablegen");
  return d;
}

}  // namespace vesk::rahmen
