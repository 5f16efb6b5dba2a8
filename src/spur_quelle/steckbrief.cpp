// The profile's JSON form, reading, writing, the locked updates and the doubt-list operations.
#include "spur_quelle/steckbrief.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "lib/fehler.hpp"
#include "lib/json_datei.hpp"
#include "lib/lesen.hpp"

namespace vesk::spur_quelle {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ojson = nlohmann::ordered_json;
using blende::Zweifel;

// Covers each read-change-write of a profile, so that two updates cannot overwrite each other's
// result. It is not recursive: code that holds it must use `aktuell_ohne_sperre` instead of
// `steckbrief_aktuell`.
std::mutex STECKBRIEF_SPERRE;

Pfade pfade(const fs::path& ordner, const std::string& media_id) {
  return {ordner / (media_id + ".spur.json"), ordner / (media_id + ".spur.y"), ordner / (media_id + ".spur-klein.y")};
}

std::uint32_t block_zahl(std::uint32_t bilder) {
  // Rounds up, so a partly filled last block counts. The sum is taken in 64 bits because a frame
  // count near the u32 limit would wrap.
  return static_cast<std::uint32_t>((std::uint64_t(bilder) + BLOCK_BILDER - 1) / BLOCK_BILDER);
}

// ---- JSON ------------------------------------------------------------------------------------

ojson zweifel_json(const std::vector<Zweifel>& zweifel) {
  // Starting from an explicit array makes an empty list come out as [] and not as null.
  ojson liste = ojson::array();
  for (const auto& z : zweifel) {
    ojson e = ojson::object();
    e["von_bild"] = z.von_bild;
    e["bis_bild"] = z.bis_bild;
    e["grund"] = z.grund;
    liste.push_back(std::move(e));
  }
  return liste;
}

void to_json(ojson& j, const SpurHinweis& h) {
  j = ojson::object();
  j["von_bild"] = h.von_bild;
  j["bis_bild"] = h.bis_bild;
  j["bild"] = h.bild;
  j["x"] = json_datei::kurz(h.x);
  j["y"] = json_datei::kurz(h.y);
}

namespace {

ojson fehler_json(const std::optional<std::string>& f) { return f ? ojson(*f) : ojson(nullptr); }

}  // namespace

void to_json(ojson& j, const SpurQuelleStand& s) {
  // The ordered JSON type keeps insertion order, so the order of these assignments is the order of
  // the keys in the output.
  j = ojson::object();
  j["media_id"] = s.media_id;
  j["quelle_pfad"] = s.quelle_pfad;
  j["breite"] = s.breite;
  j["hoehe"] = s.hoehe;
  j["klein_breite"] = s.klein_breite;
  j["klein_hoehe"] = s.klein_hoehe;
  j["fps"] = s.fps;
  j["bilder"] = s.bilder;
  j["block_bilder"] = s.block_bilder;
  j["bloecke_fertig"] = s.bloecke_fertig;
  j["laeuft"] = s.laeuft;
  j["zweifel"] = zweifel_json(s.zweifel);
  j["beschleuniger"] = s.beschleuniger;
  j["sekunden_je_block"] = s.sekunden_je_block;
  j["fehler"] = fehler_json(s.fehler);
  j["hinweise"] = s.hinweise;
  j["laufender_block"] = s.laufender_block ? ojson(*s.laufender_block) : ojson(nullptr);
  j["laufender_block_bilder"] = s.laufender_block_bilder;
}

void to_json(ojson& j, const QuellSteckbrief& p) {
  // Unlike the status, the stored form has no `laeuft` and no running block: those belong to the
  // live control and would be stale after a restart.
  j = ojson::object();
  j["media_id"] = p.media_id;
  j["quelle_pfad"] = p.quelle_pfad;
  j["quelle_breite"] = p.quelle_breite;
  j["quelle_hoehe"] = p.quelle_hoehe;
  j["breite"] = p.breite;
  j["hoehe"] = p.hoehe;
  j["klein_breite"] = p.klein_breite;
  j["klein_hoehe"] = p.klein_hoehe;
  j["fps"] = p.fps;
  j["bilder"] = p.bilder;
  j["block_bilder"] = p.block_bilder;
  j["bloecke_fertig"] = p.bloecke_fertig;
  j["zweifel"] = zweifel_json(p.zweifel);
  j["beschleuniger"] = p.beschleuniger;
  j["sekunden_je_block"] = p.sekunden_je_block;
  j["ableitung"] = p.ableitung;
  j["fehler"] = fehler_json(p.fehler);
  j["hinweise"] = p.hinweise;
}

SpurQuelleStand QuellSteckbrief::stand(bool laeuft) const {
  // Filled by position, so these values must follow the member order of `SpurQuelleStand`. The
  // last two say that no block is running; `im_block_eintragen` overwrites them for a live job.
  return {media_id, quelle_pfad,    breite,         hoehe,         klein_breite,      klein_hoehe,
          fps,      bilder,         block_bilder,   bloecke_fertig, laeuft,           zweifel,
          beschleuniger, sekunden_je_block, fehler, hinweise, std::nullopt, 0};
}

namespace {

using lesen::Art;
using lesen::feld;

// Builds a field whose value goes through a reader of its own, here for the lists of records. The
// member pointer says where in the record the result is stored.
template <class R, class T>
lesen::Feld<R> mit(std::string_view name, T R::*mitglied, T (*leser)(const json&), Art art = Art::Pflicht) {
  return {name, art, [mitglied, leser](R& satz, const json& j) { satz.*mitglied = leser(j); }};
}

Zweifel zweifel_lesen(const json& j) {
  return lesen::satz_lesen<Zweifel>(j, "Zweifel",
                                    {feld("von_bild", &Zweifel::von_bild), feld("bis_bild", &Zweifel::bis_bild),
                                     feld("grund", &Zweifel::grund)});
}

SpurHinweis hinweis_lesen(const json& j) {
  return lesen::satz_lesen<SpurHinweis>(
      j, "SpurHinweis",
      {feld("von_bild", &SpurHinweis::von_bild), feld("bis_bild", &SpurHinweis::bis_bild),
       feld("bild", &SpurHinweis::bild), feld("x", &SpurHinweis::x), feld("y", &SpurHinweis::y)});
}

// The element reader is a template argument, so each instance is a plain function of the JSON
// value, the shape `mit` takes as its reader.
template <class T, T (*leser)(const json&)>
std::vector<T> liste(const json& j) {
  if (!j.is_array()) lesen::falscher_typ(j, "a sequence");
  std::vector<T> aus;
  for (const auto& e : j) aus.push_back(leser(e));
  return aus;
}

QuellSteckbrief steckbrief_aus_json(const json& j) {
  using P = QuellSteckbrief;
  return lesen::satz_lesen<P>(
      j, "QuellSteckbrief",
      {feld("media_id", &P::media_id), feld("quelle_pfad", &P::quelle_pfad),
       feld("quelle_breite", &P::quelle_breite), feld("quelle_hoehe", &P::quelle_hoehe), feld("breite", &P::breite),
       feld("hoehe", &P::hoehe), feld("klein_breite", &P::klein_breite), feld("klein_hoehe", &P::klein_hoehe),
       feld("fps", &P::fps), feld("bilder", &P::bilder), feld("block_bilder", &P::block_bilder),
       feld("bloecke_fertig", &P::bloecke_fertig), mit("zweifel", &P::zweifel, &liste<Zweifel, zweifel_lesen>),
       feld("beschleuniger", &P::beschleuniger), feld("sekunden_je_block", &P::sekunden_je_block),
       feld("ableitung", &P::ableitung), feld("fehler", &P::fehler, Art::Frei),
       mit("hinweise", &P::hinweise, &liste<SpurHinweis, hinweis_lesen>, Art::Frei)});
}

// Must round as `klein_bild` does, or valid profiles would be refused: a side of 10 gives 3. The
// 64-bit sum keeps sides near the u32 limit from wrapping.
std::uint32_t viertel(std::uint32_t n) { return static_cast<std::uint32_t>((std::uint64_t(n) + 3) / 4); }

// The sizes every reader allocates by: sane plane sides, the quarter plane derived from them and
// one flag per block.
bool masse_stimmig(const QuellSteckbrief& p) {
  const auto seite = [](std::uint32_t n) { return n >= 1 && n <= EBENE_MAX; };
  // Divides by the profile's own grid, so `block_bilder` must be checked for 0 before this is
  // called. 100 frames at 40 per block need exactly 3 flags.
  const std::uint64_t bloecke = (std::uint64_t(p.bilder) + p.block_bilder - 1) / p.block_bilder;
  return seite(p.breite) && seite(p.hoehe) && p.klein_breite == viertel(p.breite) &&
         p.klein_hoehe == viertel(p.hoehe) && p.bloecke_fertig.size() == bloecke;
}

}  // namespace

void ebene_pruefen(const fs::path& pfad, std::uint64_t bild_bytes, std::uint32_t bilder) {
  std::error_code fehler;
  const bool regulaer = fs::is_regular_file(pfad, fehler);
  const auto laenge = regulaer ? fs::file_size(pfad, fehler) : 0;
  // The length must match exactly: 10 frames of 6 bytes need 60, and a longer file is refused like
  // a shorter one. A failed size query counts as a mismatch.
  if (!regulaer || fehler || laenge != bild_bytes * bilder)
    throw Fehler("Schärfe-Spur passt nicht zu ihren Dateien — bitte neu rechnen");
}

// Turns text into a profile whose sizes agree with each other. Broken JSON, a record that does not
// fit and inconsistent sizes all give none, so callers handle a damaged profile like an absent
// one.
std::optional<QuellSteckbrief> steckbrief_aus_text(std::string_view text) {
  const auto j = json_datei::streng_parsen(text);
  if (!j) return std::nullopt;
  try {
    auto p = steckbrief_aus_json(*j);
    // A grid of 0 frames per block cannot locate any block.
    if (p.block_bilder == 0) return std::nullopt;
    if (!masse_stimmig(p)) return std::nullopt;
    return p;
  } catch (const lesen::Fehlbild&) {
    return std::nullopt;
  }
}

std::optional<QuellSteckbrief> steckbrief_lesen(const fs::path& pfad) {
  const auto text = json_datei::text_lesen(pfad);
  if (!text) return std::nullopt;
  return steckbrief_aus_text(*text);
}

// Takes no lock itself; the update functions below call it while they hold `STECKBRIEF_SPERRE`.
void steckbrief_schreiben(const fs::path& pfad, const QuellSteckbrief& profil) {
  json_datei::json_ablegen(pfad, ojson(profil), "Steckbrief schreiben", "Steckbrief ablegen", json_datei::Utf8::ersetzen);
}

// ---- locked updates ----------------------------------------------------------------------------

bool gleiche_spur(const QuellSteckbrief& a, const QuellSteckbrief& b) {
  // Compares what identifies a track and leaves out what changes while it is computed, such as
  // finished blocks, doubts and the error. A different `ableitung` makes it another track even for
  // the same source.
  return a.media_id == b.media_id && a.quelle_pfad == b.quelle_pfad && a.breite == b.breite &&
         a.hoehe == b.hoehe && a.bilder == b.bilder && a.block_bilder == b.block_bilder &&
         a.ableitung == b.ableitung;
}

namespace {

// The caller must hold `STECKBRIEF_SPERRE`. Without a readable profile of the same track the
// caller's own copy stands.
QuellSteckbrief aktuell_ohne_sperre(const fs::path& pfad, const QuellSteckbrief& bisher) {
  auto gespeichert = steckbrief_lesen(pfad);
  if (gespeichert && gleiche_spur(*gespeichert, bisher)) return std::move(*gespeichert);
  return bisher;
}

}  // namespace

// The block loop calls this before it picks a block, so flags written by others since its last
// look count. The result may be outdated once the lock is released, which is why the updates read
// the file again.
QuellSteckbrief steckbrief_aktuell(const fs::path& pfad, const QuellSteckbrief& bisher) {
  std::lock_guard lock(STECKBRIEF_SPERRE);
  return aktuell_ohne_sperre(pfad, bisher);
}

QuellSteckbrief steckbrief_aendern(const fs::path& pfad, const QuellSteckbrief& bisher,
                                   const std::function<void(QuellSteckbrief&)>& aenderung) {
  std::lock_guard lock(STECKBRIEF_SPERRE);
  auto gespeichert = steckbrief_lesen(pfad);
  // Three cases: a stored profile of the same track is changed and written; with none readable,
  // the caller's copy is changed and written; if another track is stored, the change goes into the
  // returned copy and the file stays untouched.
  const bool andere = gespeichert && !gleiche_spur(*gespeichert, bisher);
  auto profil = gespeichert && !andere ? std::move(*gespeichert) : bisher;
  aenderung(profil);
  if (!andere) steckbrief_schreiben(pfad, profil);
  return profil;
}

bool gleiche_datei(const fs::path& pfad, int fd) {
  struct stat offen {}, dort {};
  if (::fstat(fd, &offen) != 0 || ::stat(pfad.c_str(), &dort) != 0) return false;
  // A file replaced under the same name has another inode, while the old descriptor still works on
  // the old one. Comparing device and inode tells them apart; if either query fails, the files
  // count as different.
  return offen.st_dev == dort.st_dev && offen.st_ino == dort.st_ino;
}

QuellSteckbrief steckbrief_fortschreiben(const Pfade& pf, const QuellSteckbrief& bisher, int spur,
                                         const std::function<void(QuellSteckbrief&)>& aenderung) {
  std::lock_guard lock(STECKBRIEF_SPERRE);
  auto profil = steckbrief_lesen(pf.steckbrief);
  // Stricter than `steckbrief_aendern`, with no fallback to the caller's copy: a block must not be
  // marked finished if its pixels went into a replaced file. The descriptor check catches a track
  // re-created with identical key data. `job` recognises this error by its text and then stores no
  // error in the new profile.
  if (!profil || !gleiche_spur(*profil, bisher) || !gleiche_datei(pf.spur, spur)) throw Fehler(std::string(SPUR_ERNEUERT));
  aenderung(*profil);
  steckbrief_schreiben(pf.steckbrief, *profil);
  return std::move(*profil);
}

// ---- doubts ------------------------------------------------------------------------------------

std::vector<Zweifel> zweifel_zusammenziehen(std::vector<Zweifel> liste) {
  // Merging looks just at the last entry kept, so the list must be sorted by start first. The
  // stable sort keeps equal ranges with different reasons in their given order.
  std::stable_sort(liste.begin(), liste.end(), [](const Zweifel& a, const Zweifel& b) {
    return a.von_bild != b.von_bild ? a.von_bild < b.von_bild : a.bis_bild < b.bis_bild;
  });
  std::vector<Zweifel> aus;
  for (auto& z : liste) {
    if (!aus.empty()) {
      auto& letzte = aus.back();
      // Adjacent ranges join as well as overlapping ones: 0–9 and 10–19 with one reason become
      // 0–19, while 11–19 stays apart. The sum is widened and capped so that an end at the u32
      // limit does not wrap to 0.
      const std::uint64_t grenze = std::min<std::uint64_t>(std::uint64_t(letzte.bis_bild) + 1, 0xFFFFFFFFu);
      if (letzte.grund == z.grund && z.von_bild <= grenze) {
        // The later range may lie inside the earlier one: 0–20 followed by 5–8 must keep 20.
        letzte.bis_bild = std::max(letzte.bis_bild, z.bis_bild);
        continue;
      }
    }
    aus.push_back(std::move(z));
  }
  return aus;
}

// Replaces the doubts within von_bild to bis_bild, both inclusive, and keeps what old ones say
// outside it. An empty `neu` just clears the range.
std::vector<Zweifel> zweifel_ersetzen(const std::vector<Zweifel>& alt, std::uint32_t von_bild, std::uint32_t bis_bild,
                                      const std::vector<Zweifel>& neu) {
  std::vector<Zweifel> liste;
  for (const auto& z : alt) {
    if (z.bis_bild < von_bild || z.von_bild > bis_bild) {
      liste.push_back(z);
      continue;
    }
    // An old doubt can leave a piece on both sides: 10–50 with 20–29 replaced leaves 10–19 and
    // 30–50. Each comparison also guarantees that the - 1 or + 1 behind it cannot wrap.
    if (z.von_bild < von_bild) liste.push_back({z.von_bild, von_bild - 1, z.grund});
    if (z.bis_bild > bis_bild) liste.push_back({bis_bild + 1, z.bis_bild, z.grund});
  }
  liste.insert(liste.end(), neu.begin(), neu.end());
  // Merging closes the cuts again where the reason is unchanged: a new 20–29 between 10–19 and
  // 30–50 restores 10–50.
  return zweifel_zusammenziehen(std::move(liste));
}

}  // namespace vesk::spur_quelle
