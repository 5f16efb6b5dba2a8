/*
 * Finds out whether ffmpeg has the rubberband filter by running it once with its filter listing
 * and scanning the text. The answer goes into a mutex-guarded slot that later calls read first, so
 * a filled slot skips both the program lookup and the probe.
 */
#include "sidecar/verfahren.hpp"

#include <string>

#include "lib/fehler.hpp"
#include "lib/kindprozess.hpp"
#include "lib/laufzeit.hpp"
#include "lib/text.hpp"
#include "sidecar/sidecar.hpp"

namespace vesk::sidecar {

void to_json(nlohmann::ordered_json& j, const TaktVerfahren& v) { j = {{"rubberband", v.rubberband}}; }

bool rubberband_in_filterliste(std::string_view liste) {
  const auto leer = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!liste.empty()) {
    std::size_t lf = liste.find('\n');
    std::string_view zeile = liste.substr(0, lf);
    // The last line may lack a newline; the rest then becomes empty and ends the loop.
    liste = lf == std::string_view::npos ? std::string_view() : liste.substr(lf + 1);
    // Columns: capability flags, name, further text.
    std::size_t stelle = 0;
    // Walks to the second column only, so a description mentioning rubberband does not count. For
    // " .. rubberband A->A" the first pass takes "..", the second "rubberband".
    for (int spalte = 0; spalte < 2; ++spalte) {
      while (stelle < zeile.size() && leer(zeile[stelle])) ++stelle;
      std::size_t anfang = stelle;
      while (stelle < zeile.size() && !leer(zeile[stelle])) ++stelle;
      if (anfang == stelle) break;
      if (spalte == 1 && zeile.substr(anfang, stelle - anfang) == "rubberband") return true;
    }
  }
  return false;
}

TaktVerfahren takt_verfahren_mit(VerfahrenSpeicher& speicher,
                                 const std::function<std::filesystem::path()>& programm) {
  {
    std::lock_guard lock(speicher.sperre);
    if (speicher.wert) return *speicher.wert;
  }
  const std::filesystem::path ffmpeg = programm();
  // Held only around the slot, never across the probe: two first calls may both probe.
  const bool hat = laufzeit::blockierend([&] {
    kindprozess::Ergebnis e;
    try {
      e = kindprozess::ausfuehren(ffmpeg, {"-hide_banner", "-filters"});
    } catch (const kindprozess::StartFehler& f) {
      // The slot stays empty when the probe throws, so the next call tries again.
      throw Fehler(std::string("ffmpeg: ") + f.what());
    }
    return rubberband_in_filterliste(text::gueltig(e.aus));
  });
  std::lock_guard lock(speicher.sperre);
  // If another caller filled the slot meanwhile, its value stays and this caller returns its own
  // result.
  if (!speicher.wert) speicher.wert = TaktVerfahren{hat};
  return TaktVerfahren{hat};
}

TaktVerfahren takt_verfahren() {
  static VerfahrenSpeicher VERFAHREN;
  return takt_verfahren_mit(VERFAHREN, [] { return sidecar::sidecar_pfad("ffmpeg"); });
}

}  // namespace vesk::sidecar
