/*
 * Makes sure a model file of sufficient size is on disk, trying addresses in order until one
 * delivers. datei_sicherstellen decides under a lock whether a transfer is needed, and datei_laden
 * runs one attempt through netz::in_datei_laden and turns its progress into events. The
 * environment is read anew on each call of the host and minimum-size functions.
 */
#include "rechengrund/modelldatei.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "lib/fehler.hpp"
#include "lib/protokoll.hpp"
#include "lib/text.hpp"
#include "netz/laden.hpp"
#include "ablage/ablage.hpp"

namespace vesk::rechengrund {

namespace fs = std::filesystem;

void to_json(nlohmann::ordered_json& j, const ModellFortschritt& f) {
  j = nlohmann::ordered_json::object();
  j["datei"] = f.datei;
  j["geladen"] = f.geladen;
  // An unknown total is sent as an explicit null, so the key is present in every event.
  j["gesamt"] = f.gesamt ? nlohmann::ordered_json(*f.gesamt) : nlohmann::ordered_json(nullptr);
}

fs::path teil_pfad(const fs::path& ziel) {
  fs::path teil = ziel;
  // Only the last extension is replaced: "x.mlmodelc.zip" becomes "x.mlmodelc.teil".
  return teil.replace_extension("teil");
}

std::string modell_host() {
  const char* wert = std::getenv("VESK_MODELL_HOST");
  // A variable that is set but empty counts as unset.
  std::string host = (wert != nullptr && *wert != '\0') ? wert : "https://modelle.tarvelo.de";
  while (!host.empty() && host.back() == '/') host.pop_back();
  return host;
}

std::string modell_adresse(std::string_view datei_name) {
  return modell_host() + "/plenvik/" + std::string(datei_name);
}

std::uint64_t mindestgroesse(std::uint64_t standard) {
  const char* wert = std::getenv("VESK_MODELL_MINDEST");
  if (wert == nullptr) return standard;
  std::uint64_t zahl = 0;
  const char* ende = wert + std::strlen(wert);
  auto [p, fehler] = std::from_chars(wert, ende, zahl);
  // The whole text must be a number: "12k", " 12", an empty value or one too large for 64 bits
  // leaves `standard` in force. "0" is accepted, and then datei_sicherstellen returns without any
  // transfer, even for a missing file.
  if (fehler != std::errc() || p != ende || p == wert) return standard;
  return zahl;
}

namespace {

std::uint64_t laenge_oder_null(const fs::path& pfad) {
  std::error_code fehler;
  const auto n = fs::file_size(pfad, fehler);  // follows links
  // A missing or unreadable file counts as 0 bytes and so falls below any minimum above zero.
  return fehler ? 0 : n;
}

}  // namespace

void datei_laden(const App& app, const fs::path& ziel, const std::string& adresse, std::string_view ereignis,
                 std::uint64_t mindestgroesse) {
  const std::string name = ziel.has_filename() ? text::pfad_text(ziel.filename()) : std::string();
  netz::Laden auftrag;
  auftrag.adresse = adresse;
  auftrag.teil = teil_pfad(ziel);
  auftrag.ziel = ziel;
  auftrag.vor_kopf = "Download: ";  // after the head a broken body says the client's text alone
  auftrag.mindestgroesse = mindestgroesse;
  // Captures locals by reference, so the job must not outlive this call.
  auftrag.fortschritt = [&](std::uint64_t geladen, std::optional<std::uint64_t> gesamt) {
    app.senden(ereignis, nlohmann::ordered_json(ModellFortschritt{name, geladen, gesamt}));
  };
  const std::uint64_t empfangen = netz::in_datei_laden(auftrag);
  // The closing event uses the received size as the total too, so it reads as complete even when
  // no total was known before.
  app.senden(ereignis, nlohmann::ordered_json(ModellFortschritt{name, empfangen, empfangen}));
}

void datei_sicherstellen(const App& app, const fs::path& ziel, const std::vector<std::string>& adressen,
                         std::string_view ereignis, std::uint64_t mindestgroesse) {
  if (laenge_oder_null(ziel) >= mindestgroesse) return;
  // One transfer per target at a time: a second caller waits, then finds the file present.
  const auto sperre = ablage::sperre_fuer("datei:" + fs::absolute(ziel).lexically_normal().string());
  std::lock_guard<std::mutex> halten(*sperre);
  // Repeated under the lock, since another caller may have finished the file after the first
  // check. The lock's key is the absolute, normalized path, so different spellings such as
  // "m/../m/x" and "m/x" meet at one lock.
  if (laenge_oder_null(ziel) >= mindestgroesse) return;
  const std::string name = ziel.has_filename() ? text::pfad_text(ziel.filename()) : std::string();
  std::string letzter;
  for (const auto& adresse : adressen) {
    try {
      datei_laden(app, ziel, adresse, ereignis, mindestgroesse);
      return;
    } catch (const std::exception& e) {
      // A failed address only moves on to the next. Each error is logged, but the final exception
      // carries just the last one.
      letzter = e.what();
      melden("[modell]", fmt::format("{} von {}: {}", name, adresse, letzter));
    }
  }
  throw Fehler(fmt::format("Modell {} nicht ladbar: {}", name, letzter));
}

}  // namespace vesk::rechengrund
