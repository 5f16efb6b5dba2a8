#include "rechengrund/modelldatei.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "lib/fehler.hpp"
#include "lib/protokoll.hpp"
#include "lib/text.hpp"
#include "netz/netz.hpp"

namespace vesk::rechengrund {

namespace fs = std::filesystem;

void to_json(nlohmann::ordered_json& j, const ModellFortschritt& f) {
  j = nlohmann::ordered_json::object();
  j["datei"] = f.datei;
  j["geladen"] = f.geladen;
  j["gesamt"] = f.gesamt ? nlohmann::ordered_json(*f.gesamt) : nlohmann::ordered_json(nullptr);
}

fs::path teil_pfad(const fs::path& ziel) {
  fs::path teil = ziel;
  return teil.replace_extension("teil");
}

std::string modell_host() {
  const char* wert = std::getenv("VESK_MODELL_HOST");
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
  if (fehler != std::errc() || p != ende || p == wert) return standard;
  return zahl;
}

namespace {

std::string systemfehler() { return std::strerror(errno); }

// An owned C file handle.
struct Datei {
  std::FILE* f = nullptr;
  ~Datei() {
    if (f != nullptr) std::fclose(f);
  }
};

std::uint64_t laenge_oder_null(const fs::path& pfad) {
  std::error_code fehler;
  const auto n = fs::file_size(pfad, fehler);  // follows links
  return fehler ? 0 : n;
}

}  // namespace

void datei_laden(const App& app, const fs::path& ziel, const std::string& adresse, std::string_view ereignis,
                 std::uint64_t mindestgroesse) {
  const std::string name = ziel.has_filename() ? text::pfad_text(ziel.filename()) : std::string();
  const fs::path teil = teil_pfad(ziel);
  Datei datei;
  std::uint64_t empfangen = 0;
  std::uint64_t gemeldet = 0;
  std::optional<std::uint64_t> gesamt;
  std::optional<std::string> kopf_fehler;
  try {
    netz::holen(
        adresse,
        [&](const netz::Kopf& kopf) {
          if (!kopf.erfolg()) {
            kopf_fehler = "Download: HTTP " + kopf.status_text();
            return false;
          }
          gesamt = kopf.laenge;
          datei.f = std::fopen(teil.c_str(), "wb");
          if (datei.f == nullptr) throw Fehler(systemfehler());
          return true;
        },
        [&](std::string_view stueck) {
          if (std::fwrite(stueck.data(), 1, stueck.size(), datei.f) != stueck.size()) throw Fehler(systemfehler());
          empfangen += stueck.size();
          if (empfangen - gemeldet > 2'000'000) {
            gemeldet = empfangen;
            app.senden(ereignis, nlohmann::ordered_json(ModellFortschritt{name, empfangen, gesamt}));
          }
        });
  } catch (const netz::Transportfehler& e) {
    // Before the head: the request failed; after it: the body broke off (client's text alone).
    if (!e.kopf_erhalten) throw Fehler(std::string("Download: ") + e.what());
    throw;
  }
  if (kopf_fehler) throw Fehler(*kopf_fehler);
  const bool geschrieben = std::fflush(datei.f) == 0;
  const int fehlernummer = errno;
  const bool geschlossen = std::fclose(datei.f) == 0;
  datei.f = nullptr;
  if (!geschrieben || !geschlossen) throw Fehler(std::strerror(geschrieben ? errno : fehlernummer));
  if (empfangen < mindestgroesse) {
    std::error_code egal;
    fs::remove(teil, egal);
    throw Fehler(fmt::format("Download unvollständig ({} Bytes)", empfangen));
  }
  std::error_code fehler;
  fs::rename(teil, ziel, fehler);
  if (fehler) throw Fehler(fehler.message());
  app.senden(ereignis, nlohmann::ordered_json(ModellFortschritt{name, empfangen, empfangen}));
}

void datei_sicherstellen(const App& app, const fs::path& ziel, const std::vector<std::string>& adressen,
                         std::string_view ereignis, std::uint64_t mindestgroesse) {
  if (laenge_oder_null(ziel) >= mindestgroesse) return;
  // One transfer per target at a time: a second caller waits, then finds the file present.
  static std::mutex tabelle_sperre;
  static std::map<fs::path, std::shared_ptr<std::mutex>> sperren;
  std::shared_ptr<std::mutex> sperre;
  {
    std::lock_guard<std::mutex> g(tabelle_sperre);
    auto& eintrag = sperren[fs::absolute(ziel).lexically_normal()];
    if (!eintrag) eintrag = std::make_shared<std::mutex>();
    sperre = eintrag;
  }
  std::lock_guard<std::mutex> halten(*sperre);
  if (laenge_oder_null(ziel) >= mindestgroesse) return;
  std::string letzter;
  for (const auto& adresse : adressen) {
    try {
      datei_laden(app, ziel, adresse, ereignis, mindestgroesse);
      return;
    } catch (const std::exception& e) {
      letzter = e.what();
      melden("[takt]", fmt::format("{}: {}", adresse, letzter));
    }
  }
  const std::string name = ziel.has_filename() ? text::pfad_text(ziel.filename()) : std::string();
  throw Fehler(fmt::format("Modell {} nicht ladbar: {}", name, letzter));
}

}  // namespace vesk::rechengrund
