#include "projekt/dokument.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <regex>
#include <fcntl.h>
#include <unistd.h>
#include <system_error>

#include "lib/datei.hpp"
#include "lib/fd.hpp"
#include "lib/fehler.hpp"
#include "lib/json_grenzen.hpp"
#include "lib/protokoll.hpp"
#include "lib/teildatei.hpp"
#include "lib/text.hpp"
#include "ablage/ablage.hpp"

namespace vesk::projekt {

namespace {


std::string mit_praefix(const std::string& praefix, const std::string& ursache) {
  return praefix.empty() ? ursache : praefix + ": " + ursache;
}

std::string zeitstempel() {
  const std::time_t jetzt = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&jetzt, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

}  // namespace

std::string huebsch(const nlohmann::json& wert) { return wert.dump(2); }
std::string huebsch(const nlohmann::ordered_json& wert) { return wert.dump(2); }

void schreiben(const Schreiben& s, std::string_view inhalt, void (*vorher)(const fs::path& ziel)) {
  if (auto grund = json_grenzen::text_pruefen(inhalt, json_grenzen::kDokument))
    throw Fehler(mit_praefix(s.schreiben_praefix, "Dokument " + *grund));
  auto sperre = ablage::sperre_fuer("dokument:" + s.ziel.string());
  std::lock_guard lock(*sperre);
  if (vorher != nullptr) vorher(s.ziel);
  // A fresh file: whatever lies under the temporary name (a left-over, a planted link) goes
  // first, and the open never follows a link or reuses a file someone else holds.
  ganz_ablegen(s.ziel, s.teil, inhalt, s.schreiben_praefix, s.ablegen_praefix);
}

void ordner_sichern(const fs::path& ordner) {
  Fd fd(::open(ordner.empty() ? "." : ordner.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());  // best effort: the rename itself has succeeded
}

fs::path beiseite_legen(const fs::path& datei, std::string_view grund, std::string_view tag) {
  const std::string basis = datei.filename().string() + "." + std::string(grund) + "-" + zeitstempel();
  fs::path neu = datei.parent_path() / basis;
  std::error_code egal;
  for (int n = 2; fs::exists(fs::symlink_status(neu, egal)); ++n)
    neu = datei.parent_path() / (basis + "-" + std::to_string(n));
  std::error_code fehler;
  fs::rename(datei, neu, fehler);
  if (fehler) throw Fehler(fehler.message());
  melden(tag, text::pfad_text(datei.filename()) + " beiseitegelegt als " + text::pfad_text(neu.filename()));
  return neu;
}

std::optional<std::string> datei_lesen(const fs::path& datei) {
  return vesk::datei::lesen(datei, json_grenzen::kDokument);
}

}  // namespace vesk::projekt

namespace vesk::projekt {

namespace {

// "[json.exception.parse_error.101] parse error at line 2, column 1: …" → "Zeile 2, Spalte 1: kein gültiges JSON"
std::string json_fehler(const std::string& meldung) {
  static const std::regex stelle(R"(at line (\d+), column (\d+))");
  std::smatch treffer;
  if (std::regex_search(meldung, treffer, stelle))
    return "Zeile " + treffer[1].str() + ", Spalte " + treffer[2].str() + ": kein gültiges JSON";
  return "kein gültiges JSON";
}

}  // namespace

nlohmann::json parsen(const std::string& text, const std::string& lesen_praefix, const std::string& unlesbar_praefix) {
  if (text::gueltig(text) != text) throw Fehler(mit_praefix(lesen_praefix, "kein gültiges UTF-8"));
  if (auto grund = json_grenzen::text_pruefen(text, json_grenzen::kDokument))
    throw Fehler(mit_praefix(unlesbar_praefix, *grund));
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    // Also a number beyond the double range ("-2e513"), which the parser reports as out of range.
    throw Fehler(mit_praefix(unlesbar_praefix, json_fehler(e.what())));
  }
}

}  // namespace vesk::projekt
