/*
 * Encodes images through a shared module that is loaded at run time. The free kodieren opens it on
 * first use and keeps one Kodierer for the rest of the process; that object passes the raw pixels
 * across a C interface and receives the bytes through a callback. Failures surface as Fehler.
 */
#include "lib/bild_kodieren.hpp"

#include <dlfcn.h>

#include <array>
#include <memory>
#include <mutex>

#include "lib/fehler.hpp"

namespace vesk::bild {

namespace fs = std::filesystem;

namespace {

const char* letzter_dl_fehler() {
  const char* text = ::dlerror();
  return text != nullptr ? text : "unbekannter Fehler";
}

// Runs during the module's call and copies the bytes, since the module's own buffer ends with that
// call.
void anhaengen(void* kontext, const unsigned char* daten, std::size_t groesse) {
  static_cast<std::vector<std::uint8_t>*>(kontext)->assign(daten, daten + groesse);
}

}  // namespace

Kodierer::Kodierer(const fs::path& modul) {
  griff_ = ::dlopen(modul.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (griff_ == nullptr) throw Fehler(std::string("Bild kodieren: ") + letzter_dl_fehler());
  einstieg_ = reinterpret_cast<vesk_bild_kodieren_fn>(::dlsym(griff_, EINSTIEG));
  if (einstieg_ == nullptr) {
    // Copied before dlclose, which may overwrite the loader's message.
    const std::string ursache = letzter_dl_fehler();
    ::dlclose(griff_);
    throw Fehler("Bild kodieren: " + ursache);
  }
}

Kodierer::~Kodierer() { ::dlclose(griff_); }

std::vector<std::uint8_t> Kodierer::kodieren(const std::string& endung, const cv::Mat& bild,
                                             const std::vector<int>& parameter) const {
  // Only rows, columns and a single row step cross the interface, so a matrix with more dimensions
  // could not be described.
  if (bild.empty() || bild.dims != 2) throw Fehler("Bild kodieren: leeres Bild");
  std::vector<std::uint8_t> aus;
  std::array<char, 512> fehler{};
  const int ergebnis = einstieg_(endung.c_str(), bild.rows, bild.cols, bild.type(), bild.data, bild.step[0],
                                 parameter.data(), parameter.size(), &anhaengen, &aus, fehler.data(), fehler.size());
  fehler.back() = '\0';
  if (ergebnis != 0) throw Fehler(std::string("Bild kodieren: ") + fehler.data());
  return aus;
}

fs::path modul_pfad() {
  std::error_code fehler;
  const fs::path programm = fs::read_symlink("/proc/self/exe", fehler);
  if (fehler) throw Fehler("Bild kodieren: " + fehler.message());
  return programm.parent_path() / MODUL_NAME;
}

std::vector<std::uint8_t> kodieren(const std::string& endung, const cv::Mat& bild, const std::vector<int>& parameter) {
  static std::mutex sperre;
  static std::unique_ptr<Kodierer> kodierer;
  // The lock covers only opening. Encoding runs outside it, so threads do not wait for each other;
  // the pointer stays valid because kodierer is never replaced once set.
  const Kodierer* k = nullptr;
  {
    const std::lock_guard halter(sperre);
    if (!kodierer) kodierer = std::make_unique<Kodierer>(modul_pfad());  // a failed open is retried next time
    k = kodierer.get();
  }
  return k->kodieren(endung, bild, parameter);
}

}  // namespace vesk::bild
