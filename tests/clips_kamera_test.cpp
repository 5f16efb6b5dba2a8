// The following camera at a cut: a part's framing starts on its own first frame and ends on its
// last, and the file holds the frames its parts call for, checked on a frame-coded picture. Its
// left half is dark and its right half light, each carrying the frame's number (mod 20) in its
// grey level; a window on the left half (factor 2 at x = 0.25) shows only dark grey, one on the
// right half (x = 0.75) only light grey, so every frame of the clip tells which framing it got and
// which source frame it shows.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "auftrag/auftrag.hpp"
#include "auftrag/stufen.hpp"
#include "auftrag/zeitachse.hpp"
#include "clips/args.hpp"
#include "clips/erzeugen.hpp"
#include "clips/zoom_kette.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/zahlen.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vesk::clips;
using vesk::auftrag::ClipAuftrag;
using vesk::auftrag::FolgeTeil;
using vesk::auftrag::Uebergang;
using vesk::auftrag::ZoomPunkt;

constexpr int FPS = 30;

// 8 s at 30 fps, 320×180, lossless: grey 30 + 4·(n mod 20) on the left half, 225 − 4·(n mod 20)
// on the right.
fs::path kodiertes_video(const fs::path& ordner) {
  const fs::path ziel = ordner / "kodiert.mp4";
  const auto lauf = testhilfe::starten(
      {testhilfe::bin("ffmpeg"), "-v", "error", "-f", "lavfi", "-i",
       "color=c=gray:s=320x180:r=30:d=8,format=yuv420p,"
       "geq=lum='if(lt(X,W/2),30+4*mod(N,20),225-4*mod(N,20))':cb=128:cr=128",
       "-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p", ziel.string()});
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  return ziel;
}

enum class Fenster { links, rechts, ganz, unklar };

struct Bild {
  Fenster fenster;
  int nummer;  // the source frame's number mod 20
};

// Mean luma of a 20×20 square at (x, 80) of a 320×180 frame.
double grau_bei(const std::string& bild, int x) {
  double s = 0;
  for (int y = 80; y < 100; ++y)
    for (int i = x; i < x + 20; ++i) s += static_cast<unsigned char>(bild[static_cast<std::size_t>(y * 320 + i)]);
  return s / 400.0;
}

std::vector<Bild> bilder_von(const fs::path& clip) {
  // The luma plane as coded (a conversion to grey would stretch the video range).
  const auto lauf = testhilfe::starten({testhilfe::bin("ffmpeg"), "-v", "error", "-i", clip.string(), "-f", "rawvideo",
                                        "-pix_fmt", "yuv420p", "-s", "320x180", "pipe:1"});
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  std::vector<Bild> aus;
  for (std::size_t pos = 0; pos + 320 * 180 * 3 / 2 <= lauf.aus.size(); pos += 320 * 180 * 3 / 2) {
    const std::string bild = lauf.aus.substr(pos, 320 * 180);
    const double l = grau_bei(bild, 40), r = grau_bei(bild, 260);
    Bild b{Fenster::unklar, -1};
    if (l < 128 && r < 128) b = {Fenster::links, static_cast<int>(std::lround((l - 30) / 4))};
    else if (l > 128 && r > 128) b = {Fenster::rechts, static_cast<int>(std::lround((225 - r) / 4))};
    else if (l < 128 && r > 128) b = {Fenster::ganz, static_cast<int>(std::lround((l - 30) / 4))};
    aus.push_back(b);
  }
  return aus;
}

const char* name(Fenster f) {
  return f == Fenster::links ? "links" : f == Fenster::rechts ? "rechts" : f == Fenster::ganz ? "ganz" : "unklar";
}

FolgeTeil teil(double von, double bis, std::vector<ZoomPunkt> zoom, Uebergang u = Uebergang::hart) {
  FolgeTeil t;
  t.von = von;
  t.bis = bis;
  t.zoom = std::move(zoom);
  t.uebergang = u;
  return t;
}

// A framing on the left or right half, optionally moving a little within it.
std::vector<ZoomPunkt> links(double laenge) { return {{0, 2, 0.25, 0.5}, {laenge, 2, 0.3, 0.5}}; }
std::vector<ZoomPunkt> rechts() { return {{0, 2, 0.75, 0.5}}; }

// Cuts between source frames (ranges off the frame grid), a key point on a part's last instant,
// a part without key points, the camera runs through depth of field: every frame's framing is
// its own part's, every frame shows the source frame its part calls for, and the clip holds the
// planned frames.
TEST(KameraAmSchnitt, RahmungAbDemErstenBildDesTeils) {
  struct Fall {
    const char* name;
    std::vector<FolgeTeil> teile;
    bool tiefe = false;
  };
  const std::vector<Fall> faelle = {
      {"Schnitte auf Bildern", {teil(1.0, 2.0, links(1.0)), teil(4.0, 5.0, rechts()), teil(6.0, 7.0, links(1.0))}},
      {"Schnitte zwischen Bildern",
       {teil(1.01, 2.02, links(1.01)), teil(4.0, 5.01, rechts()), teil(6.02, 7.04, links(0.5)), teil(2.5, 3.49, rechts())}},
      {"Teil ohne Kamera", {teil(1.0, 2.0, rechts()), teil(4.01, 5.0, {}), teil(6.0, 7.0, links(1.0))}},
      {"mit Tiefenschärfe", {teil(1.01, 2.02, links(1.01)), teil(4.0, 5.01, rechts())}, true},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.name);
    testhilfe::TestApp t;
    ClipAuftrag a;
    a.mark_id = "6d4f8b02-3c5e-4a7b-9c9d-1e2f3a4b5c6d";
    a.quelle_pfad = kodiertes_video(t.ordner.pfad()).string();
    a.folge = fall.teile;
    a.start = fall.teile.front().von;
    a.end = fall.teile.back().bis;
    if (fall.tiefe) {
      vesk::auftrag::BlendeAuftrag bl;
      const fs::path spur = t.app.daten_ordner / "clips" / "scharf.spur.y";
      fs::create_directories(spur.parent_path());
      std::ofstream(spur, std::ios::binary) << std::string(64 * 36 * 100, static_cast<char>(255));
      bl.spur_pfad = spur.string();
      bl.breite = 64;
      bl.hoehe = 36;
      bl.fps = 15;
      bl.staerke_px = 10;
      a.blende = bl;
    }
    vesk::auftrag::Stufen stufen;
    stufen.masken_laeufe = [](const vesk::auftrag::StufenKontext&) { return vesk::auftrag::MaskenLaeufe{}; };
    const auto r = clip_erzeugen_mit(t.app, a, {ENCODER_SOFTWARE, &stufen});
    const auto bilder = bilder_von(r.pfad);
    // The planned frames: the parts' lengths at the clip's rate.
    EXPECT_EQ(static_cast<long>(bilder.size()), std::lround(vesk::auftrag::dauer(vesk::auftrag::plenvik(a)) * FPS));
    std::size_t j = 0;
    for (std::size_t i = 0; i < fall.teile.size() && j < bilder.size(); ++i) {
      const auto& tl = fall.teile[i];
      const Fenster soll = tl.zoom.empty() ? Fenster::ganz : tl.zoom.front().x < 0.5 ? Fenster::links : Fenster::rechts;
      const auto erstes = static_cast<long>(std::ceil(tl.von * FPS - 0.5));
      for (std::uint64_t k = 0; k < teil_bilder(tl, FPS) && j < bilder.size(); ++k, ++j) {
        EXPECT_EQ(name(bilder[j].fenster), std::string(name(soll))) << "Bild " << j << ", Teil " << i + 1 << ", Bild " << k;
        EXPECT_EQ(bilder[j].nummer, (erstes + static_cast<long>(k)) % 20) << "Bild " << j << ", Teil " << i + 1;
      }
    }
  }
}

}  // namespace
