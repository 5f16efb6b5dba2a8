/*
 * Runs a Python child process and trades frames for masks over its pipes, one request at a time.
 * After `starten`, `lauf_beginnen` announces a run and stores the frame size that `schritt` checks
 * its input against; `lauf_beenden` closes the run and `beenden` the process. Requests collect in
 * a buffered writer, so each one is flushed before its answer is read, or both sides would wait
 * for each other. A missed deadline kills the child and surfaces as `Fehler`.
 */
#include "maske/cutie.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "lib/fehler.hpp"
#include "lib/protokoll.hpp"
#include "lib/text.hpp"
#include "rechengrund/rohr.hpp"

namespace vesk::maske {

namespace fs = std::filesystem;

namespace {

using Uhr = std::chrono::steady_clock;

constexpr std::size_t SCHREIBPUFFER = 4 * 1024 * 1024;
constexpr std::chrono::seconds STANDARD_FRIST{120};

// Lowest byte first, whatever the host's byte order: 1080 becomes 56, 4, 0, 0.
void u32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

// A value as one line of valid UTF-8: control characters and invalid bytes become U+FFFD.
std::string zeigbar(std::string_view wert) {
  auto zeichen = text::dekodieren(wert);
  for (auto& c : zeichen)
    if (text::ist_steuerzeichen(c)) c = U'\uFFFD';
  return text::kodieren(zeichen);
}

}  // namespace

fs::path cutie_python(const fs::path& laufzeit) {
  if (const char* wert = std::getenv("PLENVIK_CUTIE_PYTHON")) {
    const std::string text(wert);
    if (text::gueltig(text) == text) return text;
  }
  return laufzeit / "python" / "bin" / "python3";
}

FristWahl frist_lesen(std::string_view wert) {
  const std::string t = text::trimmen(wert);
  const auto ignoriert = [](std::string grund) { return FristWahl{STANDARD_FRIST, std::move(grund)}; };
  if (t.empty()) return ignoriert("leer");
  // Digits and a point only: no sign, exponent, hexadecimal form, "inf" or "nan"; read alike in
  // every locale.
  const bool ziffern = std::all_of(t.begin(), t.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
  double s = 0;
  // Parsing stops at the first character that does not fit, so "1.2.3" is caught by comparing
  // `ende` with the end of the text, while signs and words are caught by `ziffern`.
  const auto [ende, fehler] = std::from_chars(t.data(), t.data() + t.size(), s, std::chars_format::fixed);
  if (!ziffern || fehler != std::errc() || ende != t.data() + t.size())
    return ignoriert("keine Dezimalzahl in Sekunden (etwa 2 oder 0.5)");
  const long long ms = std::llround(s * 1000);
  // Tested after rounding: 0.0004 s rounds to 0 ms and would leave no time at all.
  if (ms < 1) return ignoriert("kürzer als 1 ms");
  if (s >= 86400) return ignoriert("ein Tag oder länger");
  return {std::chrono::milliseconds(ms), {}};
}

std::chrono::milliseconds cutie_frist() {
  const char* wert = std::getenv("VESK_CUTIE_FRIST");
  if (wert == nullptr) return STANDARD_FRIST;
  const FristWahl wahl = frist_lesen(wert);
  if (!wahl.grund.empty()) {
    // Every mask job asks again: one line for each value, not one for each job.
    static std::mutex sperre;
    // Shared by all threads of the program, hence the lock; `insert` reports true only the first
    // time a value is seen.
    static std::set<std::string> gesagt;
    const std::lock_guard halter(sperre);
    if (gesagt.insert(wert).second)
      melden("[maske]", fmt::format("VESK_CUTIE_FRIST „{}“ nicht verwendet: {} — es gelten {} s", zeigbar(wert),
                                    wahl.grund, STANDARD_FRIST.count()));
  }
  return wahl.frist;
}

CutieDienst CutieDienst::starten(const fs::path& laufzeit) { return starten(laufzeit, cutie_frist()); }

CutieDienst CutieDienst::starten(const fs::path& laufzeit, std::chrono::milliseconds frist) {
  // Writing to a pipe whose reader has gone raises SIGPIPE, which by default ends the whole
  // program rather than failing the one write.
  rechengrund::sigpipe_aus();
  const fs::path python = cutie_python(laufzeit);
  const fs::path skript = laufzeit / "cutie_dienst.py";
  struct stat info {};
  // Checked up front because the interpreter would start even without the script, and the failure
  // would only show later as a missing answer.
  if (::stat(skript.c_str(), &info) != 0) throw Fehler(fmt::format("Cutie-Dienst fehlt: {}", text::pfad_text(skript)));
  kindprozess::Kind kind = [&] {
    try {
      // `-I` is Python's isolated mode: PYTHON* environment variables and the user's own site
      // packages are ignored.
      return kindprozess::starten(python, {"-I", skript.string(), laufzeit.string()},
                                  {.eingabe = true, .ausgabe = true, .fehler = false, .fehler_erben = true});
    } catch (const kindprozess::StartFehler& e) {
      throw Fehler(fmt::format("Cutie-Dienst starten ({}): {}", text::pfad_text(python), e.what()));
    }
  }();
  if (!kind.eingabe().offen()) throw Fehler("Cutie-Dienst ohne Eingang");
  if (!kind.ausgabe().offen()) throw Fehler("Cutie-Dienst ohne Ausgabe");
  // The writer takes over the descriptor from `kind`, so the service sees the end of its input
  // when the writer lets go of it.
  rechengrund::RohrSchreiber schreiber(Fd(kind.eingabe().freigeben()), SCHREIBPUFFER);
  schreiber.frist_setzen(frist);
  return CutieDienst(std::move(kind), std::move(schreiber), frist);
}

CutieDienst::~CutieDienst() {
  schreiber_.aufgeben();
  // `kind_` ends and reaps the process (if it still runs) as it goes.
}

void CutieDienst::leeren() {
  try {
    // Pushes out everything buffered. The timeout handler stands before the general one, because
    // only a missed deadline kills the process here.
    schreiber_.leeren();
  } catch (const rechengrund::FristVerpasst& e) {
    kind_.toeten();  // a service that takes nothing in is stuck: nothing it says can be trusted
    throw Fehler(fmt::format("Cutie-Dienst: {}", e.what()));
  } catch (const std::exception& e) {
    throw Fehler(fmt::format("Cutie-Dienst: {}", e.what()));
  }
}

// Fills `ziel` completely or throws; `schritt` becomes the start of the error message. An early
// end of the stream counts as an error too.
void CutieDienst::lesen(std::span<std::uint8_t> ziel, const char* schritt) {
  try {
    if (!rechengrund::genau_lesen_bis(kind_.ausgabe().get(), ziel, frist_)) throw Fehler(std::string(rechengrund::DATENENDE));
  } catch (const rechengrund::FristVerpasst& e) {
    kind_.toeten();
    throw Fehler(fmt::format("{}: {}", schritt, e.what()));
  } catch (const std::exception& e) {
    throw Fehler(fmt::format("{}: {}", schritt, e.what()));
  }
}

void CutieDienst::lauf_beginnen(std::size_t breite, std::size_t hoehe, std::uint32_t parameter, std::uint32_t bilder) {
  breite_ = breite;
  hoehe_ = hoehe;
  // The header is 24 bytes: four letters, then five integers at offsets 4, 8, 12, 16 and 20.
  std::array<std::uint8_t, 24> kopf{'C', 'U', 'T', '1'};
  u32(&kopf[4], std::uint32_t(breite));
  u32(&kopf[8], std::uint32_t(hoehe));
  u32(&kopf[12], parameter);
  u32(&kopf[16], 30);
  u32(&kopf[20], bilder);
  schreiber_.schreiben(kopf);
  leeren();
  // Waiting for the answer here means no frame is sent before the service has accepted the run.
  std::array<std::uint8_t, 4> antwort{};
  lesen(antwort, "Cutie-Dienst antwortet nicht");
  if (antwort != std::array<std::uint8_t, 4>{'O', 'K', '_', '_'})
    throw Fehler(fmt::format("Cutie-Dienst: unerwartete Antwort [{}]", fmt::join(antwort, ", ")));
}

std::vector<std::uint8_t> CutieDienst::schritt(std::span<const std::uint8_t> bild,
                                               std::optional<std::span<const std::uint8_t>> stuetze) {
  const std::size_t n = breite_ * hoehe_;
  // Sizes are checked before the first byte goes out, so a wrong buffer cannot leave the service
  // in the middle of a frame. For 1080 × 608 the image must have 1,969,920 bytes and the support
  // 656,640.
  if (bild.size() != 3 * n) throw Fehler(fmt::format("Cutie-Dienst: Bild mit {} statt {} Bytes", bild.size(), 3 * n));
  if (stuetze && stuetze->size() != n) throw Fehler("Cutie-Dienst: Stütze mit falscher Größe");
  const std::uint8_t flagge = stuetze ? 1 : 0;
  // A frame can be larger than the write buffer (1920 × 1080 × 3 = 6,220,800 bytes against
  // 4,194,304), so the deadline may already pass here and is handled as in `leeren`.
  try {
    schreiber_.schreiben({&flagge, 1});
    schreiber_.schreiben(bild);
    if (stuetze) schreiber_.schreiben(*stuetze);
  } catch (const rechengrund::FristVerpasst& e) {
    kind_.toeten();
    throw Fehler(fmt::format("Cutie-Dienst: {}", e.what()));
  }
  leeren();
  std::vector<std::uint8_t> maske(n, 0);
  lesen(maske, "Cutie-Dienst liefert keine Maske");
  return maske;
}

void CutieDienst::lauf_beenden() {
  const std::uint8_t ende = 2;
  schreiber_.schreiben({&ende, 1});
  // Without the flush this single byte could stay in the buffer, and no answer follows that would
  // reveal it.
  leeren();
}

// Callable only on an rvalue, since the client cannot be used afterwards.
void CutieDienst::beenden() && {
  // Has to come first: the service stops on its own only once its input has ended.
  schreiber_.aufgeben();
  // The service ends when its input ends; one that stays is killed at the deadline.
  const auto bis = Uhr::now() + frist_;
  while (!kind_.abgeholt() && Uhr::now() < bis) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Asked again because the loop ends either way, by the process finishing or by the time running
  // out.
  if (!kind_.abgeholt()) kind_.toeten();
  kind_.warten();
  kind_.ausgabe().schliessen();
}

}  // namespace vesk::maske
