// The encoder module (libvesk_bildkodierung.so): the only code that links OpenCV's imgcodecs.
// Built as a module of its own, not into the core library.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "lib/bild_kodieren.hpp"

namespace {

void melden(char* fehler, std::size_t groesse, const char* text) {
  if (fehler != nullptr && groesse > 0) std::snprintf(fehler, groesse, "%s", text);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int vesk_bild_kodieren(
    const char* endung, int zeilen, int spalten, int typ, const void* daten, std::size_t schritt,
    const int* parameter, std::size_t anzahl, vesk_bild_ziel ziel, void* kontext, char* fehler,
    std::size_t fehler_groesse) {
  try {
    const cv::Mat bild(zeilen, spalten, typ, const_cast<void*>(daten), schritt);
    const std::vector<int> werte(parameter, parameter + anzahl);
    std::vector<uchar> aus;
    if (!cv::imencode(endung, bild, aus, werte)) {
      melden(fehler, fehler_groesse, (std::string(endung) + " fehlgeschlagen").c_str());
      return 1;
    }
    ziel(kontext, aus.data(), aus.size());
    return 0;
  } catch (const std::exception& e) {
    melden(fehler, fehler_groesse, e.what());
  } catch (...) {
    melden(fehler, fehler_groesse, "unbekannter Fehler");
  }
  return 1;
}

// The loader's function pointer type and this definition must stay in step.
[[maybe_unused]] static constexpr vesk_bild_kodieren_fn kPasst = &vesk_bild_kodieren;
