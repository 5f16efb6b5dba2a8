/*
 * Chooses a depth-model file for a source size, fetches it when it is absent and works out the
 * input size that goes with it. `modell_sicherstellen` walks from the orientation-specific file to
 * the square one to the dynamic one, and a failed download moves it one step on. The choice and
 * the fixed sizes rest on the same name constants, so `feste_masse_der_datei` reads back from a
 * name what `seitenrichtige_datei` decided. One process-wide flag remembers a failed orientation
 * download.
 */
#include "blende/modelldateien.hpp"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

#include <fmt/format.h>

#include "lib/fehler.hpp"
#include "lib/protokoll.hpp"
#include "netz/laden.hpp"
#include "quellen/ablage.hpp"
#include "takt/datei.hpp"

namespace vesk::blende {

namespace fs = std::filesystem;

namespace {

constexpr const char* QUER = "depth-anything-v2-small-518x294.onnx";
constexpr const char* HOCH = "depth-anything-v2-small-294x518.onnx";
constexpr const char* QUADRAT = "depth-anything-v2-small-518.onnx";
constexpr const char* DYNAMISCH = "depth-anything-v2-small.onnx";

std::atomic<bool> SEITENRICHTIG_FEHLT{false};

// Judges by size alone. The error-code overload turns a missing or unreadable file into "absent"
// instead of an exception.
bool vorhanden(const fs::path& pfad) {
  std::error_code fehler;
  const auto n = fs::file_size(pfad, fehler);
  return !fehler && n > takt::mindestgroesse(50'000'000);
}

// max(round(kurz × kante / lang / 14), 1) × 14 in 32-bit float arithmetic, halves away from zero.
std::uint32_t kurze_seite(float kurz, float lang, float kante) {
  // The floor of one step keeps an extremely narrow source at 14 pixels instead of 0.
  const float s = std::round(kurz * kante / lang / 14.0f);
  return static_cast<std::uint32_t>(std::max(s, 1.0f)) * 14;
}

std::string hub() {
  const char* wert = std::getenv("VESK_MODELL_HUB");
  // An empty variable counts as unset. Trailing slashes go because the path appended in
  // `modell_sicherstellen` starts with one.
  std::string h = (wert != nullptr && *wert != '\0') ? wert : "https://huggingface.co";
  while (!h.empty() && h.back() == '/') h.pop_back();
  return h;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const ModellFortschritt& f) {
  j = nlohmann::ordered_json::object();
  j["geladen"] = f.geladen;
  j["gesamt"] = f.gesamt ? nlohmann::ordered_json(*f.gesamt) : nlohmann::ordered_json(nullptr);
}

bool seitenrichtig_fehlt() { return SEITENRICHTIG_FEHLT.load(); }

void seitenrichtig_vergessen() { SEITENRICHTIG_FEHLT.store(false); }

std::string seitenrichtige_datei(std::uint32_t breite, std::uint32_t hoehe) {
  const float w = static_cast<float>(std::max<std::uint32_t>(breite, 1));
  const float h = static_cast<float>(std::max<std::uint32_t>(hoehe, 1));
  const bool quer = w >= h;
  // 1920×1080 gives 1080 × 518 / 1920 = 291.4, or 20.8 steps of 14, rounded to 21 and so 294.
  // 1440×1080 gives 392 and takes the square file, as does an unknown 0×0, which is raised to 1×1.
  const std::uint32_t s = quer ? kurze_seite(h, w, 518.0f) : kurze_seite(w, h, 518.0f);
  if (s != 294) return QUADRAT;
  return quer ? QUER : HOCH;
}

void datei_laden(const App& app, const std::string& url, const fs::path& ziel) {
  if (vorhanden(ziel)) return;
  // One transfer per file at a time; the second caller finds it present.
  const auto sperre = quellen::sperre_fuer("datei:" + fs::absolute(ziel).lexically_normal().string());
  // The lock's key is the absolute, normalised path, so different spellings of one target meet at
  // the same lock.
  std::lock_guard<std::mutex> halten(*sperre);
  if (vorhanden(ziel)) return;

  netz::Laden auftrag;
  auftrag.adresse = url;
  auftrag.teil = takt::teil_pfad(ziel);
  auftrag.ziel = ziel;
  auftrag.vor_kopf = "Modell-Download: ";
  auftrag.fortschritt = [&](std::uint64_t geladen, std::optional<std::uint64_t> gesamt) {
    app.senden("modell-fortschritt", nlohmann::ordered_json(ModellFortschritt{geladen, gesamt}));
  };
  netz::in_datei_laden(auftrag);
}

fs::path modell_sicherstellen(const App& app, std::uint32_t breite, std::uint32_t hoehe) {
  const fs::path modelle = quellen::ablage_ordner(app, "modelle");
  const std::string erste = seitenrichtige_datei(breite, hoehe);
  if (erste != QUADRAT) {
    const fs::path pfad = modelle / erste;
    if (vorhanden(pfad)) return pfad;
    // Tested after the presence check, so a file already on disk is still used once the flag is
    // set. The flag covers both orientations: a failed landscape download also stops the attempt
    // for portrait.
    if (!SEITENRICHTIG_FEHLT.load()) {
      try {
        datei_laden(app, takt::modell_adresse(erste), pfad);
        return pfad;
      } catch (const std::exception& e) {
        melden("[blende]", fmt::format("{} nicht ladbar ({}), Rückfall 518×518", erste, e.what()));
        SEITENRICHTIG_FEHLT.store(true);
      }
    }
  }
  const fs::path quadrat = modelle / QUADRAT;
  if (vorhanden(quadrat)) return quadrat;
  try {
    datei_laden(app, takt::modell_adresse(QUADRAT), quadrat);
    return quadrat;
  } catch (const std::exception& e) {
    melden("[blende]", fmt::format("statisches Modell nicht ladbar ({}), Rückfall Hugging Face", e.what()));
  }
  const fs::path dynamisch = modelle / DYNAMISCH;
  // Last step of the chain, with no catch around it: a failure here reaches the caller.
  datei_laden(app, hub() + "/onnx-community/depth-anything-v2-small/resolve/main/onnx/model.onnx", dynamisch);
  return dynamisch;
}

std::optional<Masse> feste_masse_der_datei(const fs::path& pfad) {
  if (!pfad.has_filename()) return std::nullopt;
  const std::string name = pfad.filename().string();
  if (name == HOCH) return Masse{294, 518};
  if (name == QUER) return Masse{518, 294};
  if (name == QUADRAT) return Masse{518, 518};
  // The dynamic file's name ends here too; its size has to come from `modell_masse`.
  return std::nullopt;
}

namespace {

std::uint32_t kante() {
  const char* wert = std::getenv("PLENVIK_KANTE");
  if (wert == nullptr) return 518;
  std::string_view t(wert);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  // At most ten digits keep the sum far inside 64 bits, so the range test below sees the true
  // number. "+700" yields 700, while "700px" falls back to 518.
  if (t.empty() || t.size() > 10) return 518;
  std::uint64_t zahl = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 518;
    zahl = zahl * 10 + std::uint64_t(c - '0');
  }
  if (zahl > 0xffffffffull) return 518;
  return static_cast<std::uint32_t>(zahl);
}

}  // namespace

Masse modell_masse(std::uint32_t breite, std::uint32_t hoehe) {
  const std::uint32_t k = kante();
  const float w = static_cast<float>(std::max<std::uint32_t>(breite, 1));
  const float h = static_cast<float>(std::max<std::uint32_t>(hoehe, 1));
  const float kf = static_cast<float>(k);
  // The long edge is k itself and only the short side is rounded: with k = 518, 1920×1080 becomes
  // 518×294 and 1080×1920 becomes 294×518.
  if (w >= h) return {k, kurze_seite(h, w, kf)};
  return {kurze_seite(w, h, kf), k};
}

}  // namespace vesk::blende
