/*
 * Makes a before-and-after pair for one moment of a source. Framing and model are fetched first;
 * then, on the blocking pool, ffmpeg decodes a single frame, the network sharpens the window
 * around the persons, and the result is blended into a copy, since the decoded frame is still
 * needed as the "before" picture. Both pictures are encoded after the network's lock is released,
 * so other users of the network do not wait for the JPEG work.
 */
#include "nachschaerfen/standbild.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <tuple>

#include <fmt/format.h>
#include <glib.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "clips/quelle_info.hpp"
#include "clips/pruefen.hpp"
#include "lib/bild_kodieren.hpp"
#include "lib/fehler.hpp"
#include "lib/kindprozess.hpp"
#include "lib/laufzeit.hpp"
#include "lib/text.hpp"
#include "lib/zahlen.hpp"
#include "nachschaerfen/fenster.hpp"
#include "nachschaerfen/stufe.hpp"
#include "quellen/ablage.hpp"
#include "rahmen/rahmen.hpp"
#include "sidecar/sidecar.hpp"

namespace vesk::nachschaerfen {

namespace {

// Owner of the text from `g_base64_encode`, which has to be released with `g_free`; the destructor
// does so even when building the URL string throws.
struct Base64 {
  gchar* text;
  ~Base64() { g_free(text); }
};

}  // namespace

void to_json(nlohmann::ordered_json& j, const Standbild& s) {
  j = nlohmann::ordered_json::object();
  j["original"] = s.original;
  j["scharf"] = s.scharf;
  j["breite"] = s.breite;
  j["hoehe"] = s.hoehe;
  j["kasten"] = nullptr;
  if (s.kasten) {
    // Each value as the shortest text of its 32-bit float (0.1, not 0.10000000149011612).
    j["kasten"] = nlohmann::ordered_json::array();
    for (float v : *s.kasten) j["kasten"].push_back(std::stod(fmt::format("{}", v)));
  }
  j["millisekunden"] = s.millisekunden;
}

std::vector<std::uint8_t> standbild_lesen(const std::string& quelle_pfad, std::uint32_t breite, std::uint32_t hoehe,
                                          const zwischenbilder::Farbe& farbe, double zeit) {
  const auto ffmpeg = sidecar::sidecar_pfad("ffmpeg");
  // With `-ss` before `-i` ffmpeg seeks in the input instead of decoding everything up to the
  // time. The first scale sets size and yuv420p, the second converts to RGB with the source's
  // matrix and range.
  const std::vector<std::string> args{
      "-loglevel", "error", "-nostdin", "-ss", fest(std::max(zeit, 0.0), 4), "-i",
      kindprozess::datei_adresse(quelle_pfad), "-an", "-vf",
      fmt::format("scale={}:{},format=yuv420p,scale=in_color_matrix={}:in_range={}:flags=accurate_rnd+full_chroma_int,"
                  "format=rgb24",
                  breite, hoehe, farbe.matrix, farbe.bereich),
      "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"};
  kindprozess::Ergebnis e;
  try {
    e = kindprozess::ausfuehren(ffmpeg, args);
  } catch (const kindprozess::StartFehler& x) {
    throw Fehler(fmt::format("ffmpeg (Standbild): {}", x.what()));
  }
  const std::size_t groesse = std::size_t(breite) * hoehe * 3;
  // Exit code 0 alone is not enough: ffmpeg can succeed without delivering a picture, for instance
  // when the time lies past the end. A 1920×1080 frame needs 6,220,800 bytes.
  if (!e.code || *e.code != 0 || e.aus.size() < groesse)
    throw Fehler(fmt::format("Standbild lesen: {}", text::trimmen(text::gueltig(e.err))));
  return {e.aus.begin(), e.aus.begin() + std::ptrdiff_t(groesse)};
}

std::string jpeg_url(std::span<const std::uint8_t> rgb, std::uint32_t breite, std::uint32_t hoehe) {
  std::size_t groesse = 0;
  // Has to come before the `cv::Mat` below, which wraps the pointer without knowing how long the
  // buffer is; the checked products keep a wrapped-around size from passing the comparison.
  if (__builtin_mul_overflow(std::size_t(breite), std::size_t(hoehe), &groesse) ||
      __builtin_mul_overflow(groesse, std::size_t(3), &groesse) || groesse > rgb.size() || breite == 0 || hoehe == 0)
    throw Fehler("Standbild-Puffer");
  std::vector<uchar> jpeg;
  try {
    // No copy is made; the cast is there because the constructor takes a mutable pointer, and the
    // pixels are only read. OpenCV encodes from BGR order, hence the swap.
    const cv::Mat bild(int(hoehe), int(breite), CV_8UC3, const_cast<std::uint8_t*>(rgb.data()));
    cv::Mat bgr;
    cv::cvtColor(bild, bgr, cv::COLOR_RGB2BGR);
    jpeg = vesk::bild::kodieren(".jpg", bgr, {cv::IMWRITE_JPEG_QUALITY, 90});
  } catch (const cv::Exception& e) {
    throw Fehler(e.what());
  }
  const Base64 b64{g_base64_encode(jpeg.data(), jpeg.size())};
  return std::string("data:image/jpeg;base64,") + b64.text;
}

Standbild schaerfen_standbild(const App& app, const std::string& media_id, const std::string& quelle_pfad, double zeit,
                              double staerke_wunsch) {
  quellen::nur_uuid(media_id);
  // Negated so that NaN is refused as well: every ordered comparison with NaN is false, and a
  // plain `>` would let it through.
  if (!(zeit <= clips::HOECHSTE_ZEIT)) throw Fehler("Standbild: ungültige Zeit");
  zeit = std::max(zeit, 0.0);
  const clips::QuelleInfo quelle = clips::quelle_info(app, quelle_pfad);
  // Asks for framing one second to either side, the distance within which `kaesten` looks for a
  // person box; at 0.4 s that is 0 to 1.4 s.
  const rahmen::RahmenDatei rahmen = rahmen::rahmen_bereitstellen(app, media_id, quelle_pfad, quelle.breite,
                                                                  quelle.hoehe, {{std::max(zeit - 1, 0.0), zeit + 1}});
  const auto modell = modell_sicherstellen(app);
  // NaN is handled first because `std::clamp` would hand it back; otherwise 0.5 becomes 1 and 3
  // becomes 2.
  const double staerke = std::isnan(staerke_wunsch) ? 1.0 : std::clamp(staerke_wunsch, 1.0, 2.0);

  return laufzeit::blockierend([&] {
    const auto start = std::chrono::steady_clock::now();
    const auto farbe = zwischenbilder::farbe_der_quelle(quelle_pfad);
    Standbild s;
    std::tie(s.breite, s.hoehe) = arbeitsmass(quelle, 1920);
    const auto bild = standbild_lesen(quelle_pfad, s.breite, s.hoehe, farbe, zeit);
    // A run of one frame that starts at `zeit`, so a result holds exactly one window and `front()`
    // is valid.
    const auto fenster = kaesten(rahmen.rahmen, 1, s.breite, s.hoehe, double(rahmen.fps), zeit,
                                 quelle.fps > 0 ? quelle.fps : 30.0);
    auto kopie = bild;
    if (fenster) {
      const Kasten& f = fenster->front();
      NetzSperre& sperre = netz(modell);
      auto halter = sperre.sperren();
      if (halter.vergiftet()) throw Fehler("Nachschärfen-Modell gesperrt");
      const auto scharf = halter.rechnen([&](auto& netz) { return kasten_schaerfen(*netz, bild, s.breite, f); });
      einmischen(kopie, s.breite, s.hoehe, f, scharf, staerke);
      halter.loslassen();
      // Corners, not sizes: x 480 and width 768 in a 1920-pixel picture give 0.25 and 0.65.
      s.kasten = std::array<float, 4>{float(double(f.x) / s.breite), float(double(f.y) / s.hoehe),
                                      float(double(f.x + f.breite) / s.breite), float(double(f.y + f.hoehe) / s.hoehe)};
    }
    s.original = jpeg_url(bild, s.breite, s.hoehe);
    s.scharf = jpeg_url(kopie, s.breite, s.hoehe);
    s.millisekunden = std::uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    return s;
  });
}

}  // namespace vesk::nachschaerfen
