#pragma once

// JPEG/PNG encoding. The encoder (OpenCV's imgcodecs and the many libraries it pulls in) lives in a
// small shared module next to the executables, opened on the first encode, so that starting the
// program does not have to load and relocate them.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

extern "C" {
// Called with the encoded bytes (once, on success).
typedef void (*vesk_bild_ziel)(void* kontext, const unsigned char* daten, std::size_t groesse);
// The module's one entry point: 0 on success; otherwise the cause is in `fehler` (zero-terminated).
typedef int (*vesk_bild_kodieren_fn)(const char* endung, int zeilen, int spalten, int typ, const void* daten,
                                     std::size_t schritt, const int* parameter, std::size_t anzahl,
                                     vesk_bild_ziel ziel, void* kontext, char* fehler, std::size_t fehler_groesse);
}

namespace vesk::bild {

inline constexpr const char* MODUL_NAME = "libvesk_bildkodierung.so";
inline constexpr const char* EINSTIEG = "vesk_bild_kodieren";

// An opened encoder module.
class Kodierer {
 public:
  // Throws Fehler "Bild kodieren: <cause>" when the module cannot be opened or lacks its entry point.
  explicit Kodierer(const std::filesystem::path& modul);
  ~Kodierer();
  Kodierer(const Kodierer&) = delete;
  Kodierer& operator=(const Kodierer&) = delete;

  // `endung` as OpenCV names the format (".jpg", ".png"); `parameter` its IMWRITE_* pairs.
  std::vector<std::uint8_t> kodieren(const std::string& endung, const cv::Mat& bild,
                                     const std::vector<int>& parameter) const;

 private:
  void* griff_ = nullptr;
  vesk_bild_kodieren_fn einstieg_ = nullptr;
};

// The module next to the running executable.
std::filesystem::path modul_pfad();

// Encodes with the module next to the executable, opened once on first use (thread-safe).
std::vector<std::uint8_t> kodieren(const std::string& endung, const cv::Mat& bild, const std::vector<int>& parameter);

}  // namespace vesk::bild
