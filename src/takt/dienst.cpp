/*
 * Answers beat requests from earlier results where it can: a whole source from its JSON file on
 * disk, a range from a map in memory. On a miss both paths first make sure the two model files are
 * in place, then run `messen` on the blocking pool and store what it returns. The path is checked
 * before either lookup, so a stored result does not bypass that check. The two stores are
 * separate: a range is not looked up in the source's file, and a source's result does not enter
 * the map.
 */
#include "takt/dienst.hpp"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>

#include "lib/json_datei.hpp"
#include "lib/fehler.hpp"
#include "lib/kindprozess.hpp"
#include "lib/laufzeit.hpp"
#include "lib/protokoll.hpp"
#include "lib/vorrang.hpp"
#include "lib/teildatei.hpp"
#include "lib/zahlen.hpp"
#include "ablage/ablage.hpp"
#include "clips/dauer.hpp"
#include "rechengrund/modelldatei.hpp"

namespace vesk::takt {

namespace fs = std::filesystem;

namespace {

// Public fallbacks after the maker's model host: the beat package's own repository. The setting
// VESK_TAKT_AUSWEICH replaces both with <base>/<file name>.
std::pair<std::string, std::string> ausweich_adressen() {
  const char* basis = std::getenv("VESK_TAKT_AUSWEICH");
  // An empty variable counts as unset. Trailing slashes are dropped, so `base//` still gives
  // `base/mel_spectrogram.onnx`.
  if (basis != nullptr && *basis != '\0') {
    std::string b = basis;
    while (!b.empty() && b.back() == '/') b.pop_back();
    return {b + "/" + MEL_DATEI, b + "/" + TAKT_DATEI};
  }
  return {"https://raw.githubusercontent.com/tarvelo/tamrola/main/models/mel_spectrogram.onnx",
          "https://github.com/tarvelo/tamrola/releases/download/model-large/tamrola.onnx"};
}

// Guards `CACHE`; held for the lookup and the insert, not while measuring.
std::mutex memo_sperre;
std::map<std::string, TaktMessung> CACHE;

// Progress is only a courtesy to the page: whatever sending throws is swallowed, so it cannot end
// a measurement.
void fortschritt(const App& app, const std::string& media_id, const char* text) {
  try {
    app.senden("takt-fortschritt", nlohmann::ordered_json{{"media_id", media_id}, {"text", text}});
  } catch (...) {
  }
}

bool mindestens(const fs::path& datei, std::uint64_t groesse) {
  std::error_code fehler;
  auto n = fs::file_size(datei, fehler);
  // The error must be tested as well: on failure `file_size` returns the largest possible value,
  // which would pass as big enough.
  return !fehler && n >= groesse;
}

}  // namespace

std::pair<fs::path, fs::path> modelle_sicherstellen(const App& app) {
  const fs::path ordner = ablage::ablage_ordner(app, "modelle");
  const fs::path mel = ordner / MEL_DATEI;
  const fs::path takt = ordner / TAKT_DATEI;
  const auto [mel_ausweich, takt_ausweich] = ausweich_adressen();
  rechengrund::datei_sicherstellen(app, mel, {rechengrund::modell_adresse(MEL_DATEI), mel_ausweich}, "takt-modell-fortschritt",
                      rechengrund::mindestgroesse(MEL_MINDESTENS));
  rechengrund::datei_sicherstellen(app, takt, {rechengrund::modell_adresse(TAKT_DATEI), takt_ausweich}, "takt-modell-fortschritt",
                      rechengrund::mindestgroesse(TAKT_MINDESTENS));
  return {mel, takt};
}

// Judges by file size alone, with the minimums `modelle_sicherstellen` uses, and downloads
// nothing.
bool takt_modell_vorhanden(const App& app) {
  const fs::path ordner = ablage::ablage_ordner(app, "modelle");
  return mindestens(ordner / MEL_DATEI, rechengrund::mindestgroesse(MEL_MINDESTENS)) &&
         mindestens(ordner / TAKT_DATEI, rechengrund::mindestgroesse(TAKT_MINDESTENS));
}

std::optional<TaktMessung> takt_cache_lesen(const fs::path& cache, const std::string& quelle_pfad) {
  const auto j = json_datei::datei_lesen(cache);
  if (!j) return std::nullopt;
  // A missing key or a wrong type throws and counts as a miss, so the source is measured again and
  // the file replaced.
  try {
    if (j->at("quelle_pfad").get<std::string>() != quelle_pfad) return std::nullopt;
    return messung_aus(j->at("messung"));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void takt_cache_schreiben(const fs::path& cache, const std::string& quelle_pfad, const TaktMessung& m) {
  nlohmann::ordered_json j{{"quelle_pfad", quelle_pfad}, {"messung", m}};
  fs::path teil = cache;
  // `+=` extends the file name (`x.takt.json.teil`) where `/=` would start a subfolder.
  teil += ".teil";
  ganz_ablegen(cache, teil, j.dump(), "Takt-Cache schreiben", "Takt-Cache ablegen");
}

TaktMessung takt_quelle(const App& app, const std::string& media_id, const std::string& quelle_pfad) {
  vorrang::faden_senken();  // an analysis in the background: below the window
  // Must precede the path below, where the id becomes part of a file name.
  ablage::nur_uuid(media_id);
  kindprozess::nur_regulaere_datei(quelle_pfad, "Takt messen");
  const fs::path cache = ablage::ablage_ordner(app, "quellen") / (media_id + ".takt.json");
  if (auto m = takt_cache_lesen(cache, quelle_pfad)) {
    fortschritt(app, media_id, "fertig");
    return *m;
  }
  fortschritt(app, media_id, "Takt-Modelle werden geladen …");
  auto [mel, takt] = modelle_sicherstellen(app);
  fortschritt(app, media_id, "Takt der Quelle wird gemessen …");
  auto m = laufzeit::blockierend([&] {
    double dauer = clips::quelle_dauer(quelle_pfad);
    return messen(mel, takt, quelle_pfad, 0.0, dauer);
  });
  // A failed write costs only the cache: the result is still returned, and the next call measures
  // again.
  try {
    takt_cache_schreiben(cache, quelle_pfad, m);
  } catch (const Fehler& f) {
    melden("[takt]", std::string("Cache nicht geschrieben: ") + f.what());
  }
  fortschritt(app, media_id, "fertig");
  return m;
}

// Ranges that agree to the millisecond share an entry: starts 1.2341 and 1.2344 both give `1.234`.
std::string memo_schluessel(const std::string& quelle_pfad, double start, double end) {
  return quelle_pfad + "|" + fest(start, 3) + "|" + fest(end, 3);
}

TaktMessung takt_messen(const App& app, const std::string& quelle_pfad, double start, double end) {
  vorrang::faden_senken();
  // Negated so that NaN in either bound is refused too; a start of minus infinity passes here and
  // fails the next check.
  if (!(start < end) || !std::isfinite(end)) throw Fehler("Ende muss hinter dem Anfang liegen");
  if (start < 0) throw Fehler("Anfang darf nicht negativ sein");
  kindprozess::nur_regulaere_datei(quelle_pfad, "Takt messen");
  const std::string schluessel = memo_schluessel(quelle_pfad, start, end);
  {
    std::lock_guard lock(memo_sperre);
    auto it = CACHE.find(schluessel);
    if (it != CACHE.end()) return it->second;
  }
  auto [mel, takt] = modelle_sicherstellen(app);
  auto m = laufzeit::blockierend([&] { return messen(mel, takt, quelle_pfad, start, end); });
  // Two simultaneous calls for one range can both miss and measure; the later one overwrites the
  // entry.
  std::lock_guard lock(memo_sperre);
  CACHE[schluessel] = m;
  return m;
}

}  // namespace vesk::takt
