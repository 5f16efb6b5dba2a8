#include "rechengrund/modellordner.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <fmt/format.h>
#include <zip.h>

#include "lib/fehler.hpp"
#include "lib/laufzeit.hpp"
#include "lib/text.hpp"
#include "ablage/ablage.hpp"
#include "rechengrund/modelldatei.hpp"

namespace vesk::rechengrund {

namespace fs = std::filesystem;

namespace {

struct ZipZu {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct EintragZu {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
struct DateiZu {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string zip_text(zip_t* z) { return zip_strerror(z); }

// A relative path without "..", "." or empty components; else the refusal text.
fs::path sicherer_name(const std::string& name) {
  const auto abgelehnt = [&] { return Fehler(fmt::format("unsicherer Eintrag „{}“", text::gueltig(name))); };
  if (name.empty() || name.front() == '/' || name.front() == '\\' || name.find('\0') != std::string::npos ||
      name.find('\\') != std::string::npos) {
    throw abgelehnt();
  }
  fs::path pfad;
  std::size_t start = 0;
  while (start <= name.size()) {
    const auto ende = name.find('/', start);
    const std::string teil = name.substr(start, ende == std::string::npos ? std::string::npos : ende - start);
    if (teil == "..") throw abgelehnt();
    if (!teil.empty() && teil != ".") pfad /= teil;
    if (ende == std::string::npos) break;
    start = ende + 1;
  }
  if (pfad.empty()) throw abgelehnt();
  return pfad;
}

bool ist_verweis(zip_t* z, zip_uint64_t i) {
  zip_uint8_t system = 0;
  zip_uint32_t attribute = 0;
  if (zip_file_get_external_attributes(z, i, 0, &system, &attribute) != 0) return false;
  if (system != ZIP_OPSYS_UNIX) return false;
  const unsigned art = (attribute >> 16) & 0170000u;
  return art == 0120000u;  // S_IFLNK
}

}  // namespace

namespace {

void auspacken(zip_t* archiv, const fs::path& ziel, const ZipGrenzen& grenzen) {
  const zip_int64_t anzahl = zip_get_num_entries(archiv, 0);
  if (anzahl < 0 || zip_uint64_t(anzahl) > grenzen.eintraege)
    throw Fehler(fmt::format("mehr als {} Einträge im Archiv", grenzen.eintraege));
  // Check every entry before anything is written.
  std::vector<std::pair<fs::path, bool>> eintraege;  // (relative path, is folder)
  for (zip_int64_t i = 0; i < anzahl; ++i) {
    const char* roh = zip_get_name(archiv, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
    if (roh == nullptr) throw Fehler(zip_text(archiv));
    const std::string name(roh);
    if (ist_verweis(archiv, zip_uint64_t(i))) {
      throw Fehler(fmt::format("Verweis im Archiv abgelehnt: „{}“", text::gueltig(name)));
    }
    eintraege.emplace_back(sicherer_name(name), name.back() == '/');
  }
  fs::create_directories(ziel);
  std::vector<char> puffer(1 << 20);
  // The bytes actually unpacked count, not the sizes the archive claims.
  std::uint64_t gesamt = 0;
  for (zip_int64_t i = 0; i < anzahl; ++i) {
    const auto& [relativ, ordner] = eintraege[std::size_t(i)];
    const fs::path pfad = ziel / relativ;
    if (ordner) {
      fs::create_directories(pfad);
      continue;
    }
    fs::create_directories(pfad.parent_path());
    std::unique_ptr<zip_file_t, EintragZu> ein(zip_fopen_index(archiv, zip_uint64_t(i), 0));
    if (!ein) throw Fehler(zip_text(archiv));
    std::unique_ptr<std::FILE, DateiZu> aus(std::fopen(pfad.c_str(), "wb"));
    if (!aus) throw Fehler(fmt::format("{}: {}", text::pfad_text(pfad), std::strerror(errno)));
    for (;;) {
      const zip_int64_t n = zip_fread(ein.get(), puffer.data(), puffer.size());
      if (n < 0) throw Fehler(zip_file_strerror(ein.get()));
      if (n == 0) break;
      gesamt += zip_uint64_t(n);
      if (gesamt > grenzen.bytes)
        throw Fehler(fmt::format("Archiv entpackt größer als {} MiB", grenzen.bytes / (1024 * 1024)));
      if (std::fwrite(puffer.data(), 1, std::size_t(n), aus.get()) != std::size_t(n)) {
        throw Fehler(fmt::format("{}: {}", text::pfad_text(pfad), std::strerror(errno)));
      }
    }
    if (std::fclose(aus.release()) != 0) throw Fehler(std::strerror(errno));
  }
}

}  // namespace

void zip_auspacken(const fs::path& zip, const fs::path& ziel, const ZipGrenzen& grenzen) {
  int code = 0;
  std::unique_ptr<zip_t, ZipZu> archiv(zip_open(zip.c_str(), ZIP_RDONLY, &code));
  if (!archiv) {
    zip_error_t fehler;
    zip_error_init_with_code(&fehler, code);
    std::string text = zip_error_strerror(&fehler);
    zip_error_fini(&fehler);
    throw Fehler(text);
  }
  std::error_code egal;
  const bool neu = !fs::exists(fs::symlink_status(ziel, egal));
  try {
    auspacken(archiv.get(), ziel, grenzen);
  } catch (...) {
    // Nothing half-unpacked stays behind in a folder this call made.
    if (neu) fs::remove_all(ziel, egal);
    throw;
  }
}

fs::path ordner_sicherstellen(const App& app, std::string_view ordner_name, std::string_view zip_name,
                              std::string_view marke, std::uint64_t groesse) {
  const fs::path modelle = ablage::ablage_ordner(app, "modelle");
  const fs::path ordner = modelle / ordner_name;
  std::error_code egal;
  if (fs::exists(ordner / marke, egal)) return ordner;
  // One call per folder: a second caller waits and then finds the marker.
  auto sperre = ablage::sperre_fuer("modell-ordner:" + text::pfad_text(ordner));
  std::lock_guard<std::mutex> halten(*sperre);
  if (fs::exists(ordner / marke, egal)) return ordner;

  const fs::path zip = modelle / zip_name;
  rechengrund::datei_sicherstellen(app, zip, {rechengrund::modell_adresse(zip_name)}, "modell-fortschritt", groesse);

  laufzeit::blockierend([&] {
    std::error_code e;
    fs::remove_all(ordner, e);
    fs::path teil = ordner;
    teil += ".auspacken.teil";
    fs::remove_all(teil, e);
    try {
      zip_auspacken(zip, teil);
    } catch (const std::exception& x) {
      fs::remove_all(teil, e);
      throw Fehler(fmt::format("{} auspacken: {}", text::pfad_text(zip), x.what()));
    }
    const fs::path fertig = teil / ordner_name;
    if (!fs::exists(fertig / marke, e)) {
      fs::remove_all(teil, e);
      throw Fehler(fmt::format("{} auspacken: ", text::pfad_text(zip)));
    }
    fs::rename(fertig, ordner, e);
    if (e) {
      const std::string ursache = e.message();
      fs::remove_all(teil, e);
      throw Fehler(fmt::format("{} auspacken: {}", text::pfad_text(zip), ursache));
    }
    fs::remove_all(teil, e);
    fs::remove(zip, e);
  });
  return ordner;
}

}  // namespace vesk::rechengrund
