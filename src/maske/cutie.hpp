// Client of the segmentation service: the script "cutie_dienst.py" of the runtime folder, run by
// the folder's interpreter "python/bin/python3" (or the one named by PLENVIK_CUTIE_PYTHON) as
// `<python> -I <script> <folder>`. One process per mask job; standard error is shared with ours.
//
// Protocol over the service's standard input and output (integers u32 little-endian, pixels
// row-major):
//   run start  → "CUT1", width, height, parameter (1080), 30, frame count   ← "OK__"
//   frame      → flag (0/1), width × height × 3 RGB bytes, [width × height support bytes if 1]
//                                                                          ← width × height mask bytes
//   run end    → the byte 2 (no answer)
// The service ends when its input ends. Strictly one request, one answer. Every write and every
// answer has a deadline (`frist`, VESK_CUTIE_FRIST in seconds overrides the default); a missed
// one kills the service and throws. After any failed call the stream position is unknown: the
// caller drops the client (which closes the pipes, ends and reaps the process) instead of going
// on. The job's worker thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/kindprozess.hpp"
#include "rechengrund/rohr.hpp"

namespace vesk::maske {

class CutieDienst {
 public:
  static CutieDienst starten(const std::filesystem::path& laufzeit);
  static CutieDienst starten(const std::filesystem::path& laufzeit, std::chrono::milliseconds frist);
  CutieDienst(CutieDienst&&) noexcept = default;
  CutieDienst& operator=(CutieDienst&&) noexcept = default;
  // Dropped without `beenden`: buffered bytes flushed if possible, pipes closed, process reaped.
  ~CutieDienst();

  void lauf_beginnen(std::size_t breite, std::size_t hoehe, std::uint32_t parameter, std::uint32_t bilder);
  std::vector<std::uint8_t> schritt(std::span<const std::uint8_t> bild,
                                    std::optional<std::span<const std::uint8_t>> stuetze = std::nullopt);
  void lauf_beenden();
  // Closes the input and waits for the process (killed when it outlives the deadline); never fails.
  void beenden() &&;

 private:
  CutieDienst(kindprozess::Kind kind, rechengrund::RohrSchreiber schreiber, std::chrono::milliseconds frist)
      : kind_(std::move(kind)), schreiber_(std::move(schreiber)), frist_(frist) {}
  void leeren();
  void lesen(std::span<std::uint8_t> ziel, const char* schritt);
  kindprozess::Kind kind_;
  rechengrund::RohrSchreiber schreiber_;
  std::chrono::milliseconds frist_;
  std::size_t breite_ = 0;
  std::size_t hoehe_ = 0;
};

// What a value of VESK_CUTIE_FRIST means, blanks at both ends trimmed: a plain decimal number of
// seconds ("2", "0.5", ".5") from 1 ms up to below one day is the deadline; any other value is
// ignored for 120 s, and `grund` says why (empty when the value is used).
struct FristWahl {
  std::chrono::milliseconds frist;
  std::string grund;
};
FristWahl frist_lesen(std::string_view wert);

// The deadline of each call when none is given: VESK_CUTIE_FRIST as `frist_lesen` reads it, else
// 120 s, time enough for the real service's model load before its first answer. An ignored value
// is named on standard error with its reason, once for each value.
std::chrono::milliseconds cutie_frist();

// The interpreter: PLENVIK_CUTIE_PYTHON when set and valid UTF-8, else <folder>/python/bin/python3.
std::filesystem::path cutie_python(const std::filesystem::path& laufzeit);

}  // namespace vesk::maske
