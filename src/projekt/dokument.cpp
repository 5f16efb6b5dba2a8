#include "projekt/dokument.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <system_error>

#include "lib/fd.hpp"
#include "lib/fehler.hpp"
#include "lib/json_grenzen.hpp"
#include "lib/protokoll.hpp"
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
  try {
    // A fresh file: whatever lies under the temporary name (a left-over, a planted link) goes
    // first, and the open never follows a link or reuses a file someone else holds.
    if (::unlink(s.teil.c_str()) != 0 && errno != ENOENT) throw Fehler(std::strerror(errno));
    Fd aus(::open(s.teil.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (aus.get() < 0) throw Fehler(std::strerror(errno));
    while (!inhalt.empty()) {
      const ssize_t n = ::write(aus.get(), inhalt.data(), inhalt.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw Fehler(std::strerror(errno));
      inhalt.remove_prefix(static_cast<std::size_t>(n));
    }
    // On the disk before the rename: a power loss never leaves an empty document under the name.
    if (::fsync(aus.get()) != 0) throw Fehler(std::strerror(errno));
    aus.schliessen_pruefen();
  } catch (const Fehler& e) {
    ::unlink(s.teil.c_str());
    throw Fehler(mit_praefix(s.schreiben_praefix, e.what()));
  }
  std::error_code fehler;
  fs::rename(s.teil, s.ziel, fehler);
  if (fehler) throw Fehler(mit_praefix(s.ablegen_praefix, fehler.message()));
  ordner_sichern(s.ziel.parent_path());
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
  Fd ein(::open(datei.c_str(), O_RDONLY | O_CLOEXEC));
  if (ein.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw Fehler(std::strerror(errno));
  }
  std::string inhalt;
  char puffer[65536];
  for (;;) {
    const ssize_t n = ::read(ein.get(), puffer, sizeof puffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Fehler(std::strerror(errno));
    if (n == 0) break;
    inhalt.append(puffer, static_cast<std::size_t>(n));
  }
  return inhalt;
}

}  // namespace vesk::projekt

namespace vesk::projekt {

nlohmann::json parsen(const std::string& text, const std::string& lesen_praefix, const std::string& unlesbar_praefix) {
  if (text::gueltig(text) != text) throw Fehler(mit_praefix(lesen_praefix, "stream did not contain valid UTF-8"));
  if (auto grund = json_grenzen::text_pruefen(text, json_grenzen::kDokument))
    throw Fehler(mit_praefix(unlesbar_praefix, *grund));
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    // "[json.exception.parse_error.101] parse error at line 2, column 1: …" without the id
    std::string meldung = e.what();
    if (auto ende = meldung.find("] "); meldung.rfind("[json.exception", 0) == 0 && ende != std::string::npos)
      meldung.erase(0, ende + 2);
    throw Fehler(mit_praefix(unlesbar_praefix, meldung));
  }
}

}  // namespace vesk::projekt
