/*
 * Builds a preview of the focus map from a single frame. blende_vorschau checks the size and gets
 * the model files, then job decodes the frame at preview size, scales it to the depth model's size
 * and gives that one scaled picture to both models. Depth map and person mask are combined into a
 * grey plane, and frame and plane leave as encoded images. tiefe_von and maske_von take the model
 * locks themselves, so job gives up its own lock before calling them.
 */
#include "blende/vorschau.hpp"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include <fmt/format.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "blende/bildstrom.hpp"
#include "blende/karte.hpp"
#include "blende/modell.hpp"
#include "blende/personen.hpp"
#include "lib/kindprozess.hpp"
#include "lib/bild_kodieren.hpp"
#include "lib/fehler.hpp"
#include "lib/laufzeit.hpp"
#include "maske/rohr.hpp"

namespace vesk::blende {

namespace fs = std::filesystem;

namespace {

using Uhr = std::chrono::steady_clock;

std::string data_url(std::string_view art, const std::vector<uchar>& daten) {
  // GLib allocates the text, so g_free has to release it; the owning pointer does that even when
  // formatting throws.
  std::unique_ptr<gchar, decltype(&g_free)> text(g_base64_encode(daten.data(), daten.size()), &g_free);
  return fmt::format("data:{};base64,{}", art, text.get());
}

std::vector<uchar> kodieren(const std::string& endung, const cv::Mat& bild, const std::vector<int>& parameter) {
  return vesk::bild::kodieren(endung, bild, parameter);
}

std::vector<std::uint8_t> bild_lesen(const std::string& pfad, double zeit, Masse masse) {
  const auto [w, h] = masse;
  // Room for exactly one frame at three bytes per pixel, in the size the reader is told to
  // deliver.
  std::vector<std::uint8_t> bild(std::size_t(w) * h * 3);
  Bildstrom leser({pfad, zeit, std::nullopt, w, h, std::nullopt});
  // No frame arrives when, for example, zeit lies past the end of the video.
  if (!leser.naechstes(bild)) throw Fehler(std::string("Bild lesen: ") + std::string(maske::DATENENDE));
  leser.beenden(false);  // one frame is all that is asked for; how ffmpeg ends does not matter
  return bild;
}

struct Tiefe {
  std::vector<float> karte;
  std::string beschleuniger;
};

Tiefe tiefe_von(ModellSperre& modell, const std::vector<std::uint8_t>& rgb, Masse m) {
  auto halter = modell.sperren();
  if (halter.vergiftet()) throw Fehler("Modell gesperrt");
  auto karte = halter.rechnen([&](Modell& mo) { return tiefe(mo, rgb, m.first, m.second); });
  // The text is copied while the lock is still held. The lock ends on return, before maske_von
  // asks for the other one.
  return {std::move(karte), halter->beschleuniger};
}

// m is the size of rgb, breite × hoehe that of the source. personen_maske derives the network's
// size from the source but returns the mask at m, so it fits the depth map even when the depth
// model has a fixed size.
std::vector<float> maske_von(PersonenSperre& personen, const std::vector<std::uint8_t>& rgb, Masse m,
                             std::uint32_t breite, std::uint32_t hoehe) {
  auto halter = personen.sperren();
  if (halter.vergiftet()) throw Fehler("Personen-Modell gesperrt");
  return halter.rechnen(
      [&](maske::Personen& p) { return personen_maske(p, rgb, m.first, m.second, breite, hoehe); });
}

struct Auftrag {
  fs::path tiefe, personen;
  std::string pfad;
  double zeit;
  std::uint32_t breite, hoehe;
  float band;
};

BlendeVorschau job(const Auftrag& a) {
  const auto beginn = Uhr::now();
  auto& tiefen = modell_oeffnen(a.tiefe);
  auto& personen = personen_oeffnen(a.personen);
  Masse modell_groesse;
  {
    // The block drops the lock before the slow decoding starts.
    auto halter = tiefen.sperren();
    if (halter.vergiftet()) throw Fehler("Modell gesperrt");
    modell_groesse = halter->feste_masse ? *halter->feste_masse : modell_masse(a.breite, a.hoehe);
  }
  const auto [mw, mh] = modell_groesse;
  const auto [w, h] = vorschau_masse(a.breite, a.hoehe);
  const auto bild = bild_lesen(a.pfad, a.zeit, {w, h});
  if (bild.size() < std::size_t(w) * h * 3) throw Fehler("Bildpuffer");
  const auto klein = maske::rgb_skalieren(bild, w, h, mw, mh);
  auto t = tiefe_von(tiefen, klein, modell_groesse);
  const auto m = maske_von(personen, klein, modell_groesse, a.breite, a.hoehe);
  // A single picture has no predecessor, so smoothing starts empty and nothing carries over to the
  // next preview.
  std::optional<std::vector<float>> vorige;
  Glaetter glaetter;
  const auto fokus = luma_aus_tiefe(t.karte, vorige, m, mw, glaetter, a.band);
  // The matrix below wraps a bare pointer and cannot know its length, so a plane that is too short
  // has to be stopped here.
  if (fokus.karte.size() < std::size_t(mw) * mh) throw Fehler("Spurpuffer");
  cv::Mat bgr;
  // OpenCV's encoders expect BGR. The const_cast only satisfies the constructor: the wrapped frame
  // is read, and the result goes into a matrix of its own.
  cv::cvtColor(cv::Mat(int(h), int(w), CV_8UC3, const_cast<std::uint8_t*>(bild.data())), bgr, cv::COLOR_RGB2BGR);
  const auto jpeg = kodieren(".jpg", bgr, {cv::IMWRITE_JPEG_QUALITY, 85});
  const cv::Mat grau(int(mh), int(mw), CV_8UC1, const_cast<std::uint8_t*>(fokus.karte.data()));
  const auto png = kodieren(".png", grau, {});
  BlendeVorschau v{data_url("image/jpeg", jpeg), data_url("image/png", png), w, h, mw, mh, std::move(t.beschleuniger),
                   0, fokus.personen};
  // Filled in last so that the time covers both encodings.
  v.millisekunden = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Uhr::now() - beginn).count());
  return v;
}

}  // namespace

Masse vorschau_masse(std::uint32_t breite, std::uint32_t hoehe) {
  // The 1 keeps the division below defined for a size of 0 × 0.
  const float lang = static_cast<float>(std::max({breite, hoehe, 1u}));
  const float s = std::min(1080.0f / lang, 1.0f);
  // 1920 × 1080 gives s = 0.5625 and so 1080 × 607.5; dropping the fraction and then the lowest
  // bit leaves 1080 × 606.
  const auto seite = [s](std::uint32_t n) { return static_cast<std::uint32_t>(s * static_cast<float>(n)) & ~1u; };
  return {seite(breite), seite(hoehe)};
}

BlendeVorschau blende_vorschau(const App& app, const std::string& pfad, double zeit, std::uint32_t breite,
                               std::uint32_t hoehe, std::optional<float> band) {
  const auto [w, h] = vorschau_masse(breite, hoehe);
  // A very flat source can lose a side: 5000 × 3 is scaled by 0.216, which turns 3 rows into 0.
  // The check comes before the file and the models are touched.
  if (breite < 2 || hoehe < 2 || w == 0 || h == 0)
    throw Fehler(fmt::format("Vorschau: Quelle {}×{} ist zu klein für ein Vorschaubild", breite, hoehe));
  kindprozess::nur_regulaere_datei(pfad, "Quelle lesen");
  Auftrag a{modell_sicherstellen(app, breite, hoehe), {}, pfad, zeit, breite, hoehe, band.value_or(STANDARD_BAND)};
  a.personen = personen_sicherstellen(app);
  return laufzeit::blockierend([&] { return job(a); });
}

void to_json(nlohmann::ordered_json& j, const BlendeVorschau& v) {
  j = nlohmann::ordered_json{{"bild", v.bild},
                             {"spur", v.spur},
                             {"breite", v.breite},
                             {"hoehe", v.hoehe},
                             {"spur_breite", v.spur_breite},
                             {"spur_hoehe", v.spur_hoehe},
                             {"beschleuniger", v.beschleuniger},
                             {"millisekunden", v.millisekunden},
                             {"personen", v.personen}};
}

}  // namespace vesk::blende
