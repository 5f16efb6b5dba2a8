// The sharpening of a part as a band: the three steps overlap yet keep their order, an error ends
// the band with the earliest frame's error, and a part file computed through the band is the one
// a frame-by-frame run gives; a failing network, writer or source leaves no file behind.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "hilfen/fixturen.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/fd.hpp"
#include "lib/fehler.hpp"
#include "lib/kindlauf.hpp"
#include "rechengrund/rohr.hpp"
#include "nachschaerfen/band.hpp"
#include "nachschaerfen/fenster.hpp"
#include "nachschaerfen/schreiben.hpp"
#include "nachschaerfen/stufe.hpp"
#include "zwischenbilder/farbe.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vesk::nachschaerfen;
using namespace std::chrono_literals;

enum Art { VOR, MITTE, NACH };

// What the steps did, in the order they did it: (step, frame, ended).
struct Protokoll {
  using Eintrag = std::tuple<Art, std::size_t, bool>;
  std::mutex m;
  std::condition_variable cv;
  std::vector<Eintrag> ereignisse;

  void melden(Art a, std::size_t i, bool ende) {
    std::lock_guard l(m);
    ereignisse.emplace_back(a, i, ende);
    cv.notify_all();
  }
  std::size_t stelle(Art a, std::size_t i, bool ende) const {
    return std::size_t(std::find(ereignisse.begin(), ereignisse.end(), Eintrag(a, i, ende)) - ereignisse.begin());
  }
  // Waits (bounded) until step a of frame i has begun.
  bool warten_auf(Art a, std::size_t i) {
    std::unique_lock l(m);
    return cv.wait_for(l, 5s, [&] { return stelle(a, i, false) < ereignisse.size(); });
  }
  // The frames step a began (or ended), in order.
  std::vector<std::size_t> bilder(Art a, bool ende) const {
    std::vector<std::size_t> v;
    for (const auto& [art, i, e] : ereignisse)
      if (art == a && e == ende) v.push_back(i);
    return v;
  }
};

TEST(NachschaerfenBand, SchritteUeberlappenUndBleibenInReihe) {
  constexpr std::size_t N = 6;
  Protokoll p;
  bool vor_daneben = true, nach_daneben = true;
  const auto einfach = [&](Art a) {
    return [&p, a](std::size_t i) {
      p.melden(a, i, false);
      p.melden(a, i, true);
    };
  };
  band(N, einfach(VOR),
       [&](std::size_t i) {
         p.melden(MITTE, i, false);
         // The next frame's first step and the previous frame's last step run beside this one:
         // a band that ran them one after the other would wait here in vain.
         if (i + 1 < N) vor_daneben = p.warten_auf(VOR, i + 1) && vor_daneben;
         if (i > 0) nach_daneben = p.warten_auf(NACH, i - 1) && nach_daneben;
         p.melden(MITTE, i, true);
       },
       einfach(NACH));
  EXPECT_TRUE(vor_daneben);
  EXPECT_TRUE(nach_daneben);
  const std::vector<std::size_t> alle{0, 1, 2, 3, 4, 5};
  for (Art a : {VOR, MITTE, NACH}) EXPECT_EQ(p.bilder(a, true), alle) << a;
  for (std::size_t i = 0; i < N; ++i) {
    // Within a frame a step begins only after the one before has ended.
    EXPECT_LT(p.stelle(VOR, i, true), p.stelle(MITTE, i, false)) << i;
    EXPECT_LT(p.stelle(MITTE, i, true), p.stelle(NACH, i, false)) << i;
  }
}

TEST(NachschaerfenBand, FehlerDesFruehestenBildes) {
  struct Fall {
    const char* name;
    std::set<std::pair<Art, std::size_t>> fehler;
    std::string erwartet;
    std::size_t nach_fertig;  // frames the last step completed
  };
  const std::vector<Fall> faelle{
      {"erstes Lesen", {{VOR, 0}}, "vor 0", 0},
      {"Netz mitten drin", {{MITTE, 3}}, "mitte 3", 3},
      {"Schreiben vor dem Netz des nächsten Bildes", {{NACH, 2}, {MITTE, 3}}, "nach 2", 2},
      {"Schreiben vor dem Lesen des nächsten Bildes", {{NACH, 2}, {VOR, 3}}, "nach 2", 2},
      {"Netz vor dem Lesen des nächsten Bildes", {{MITTE, 3}, {VOR, 4}}, "mitte 3", 3},
      {"letztes Schreiben", {{NACH, 5}}, "nach 5", 5},
  };
  for (const auto& f : faelle) {
    Protokoll p;
    const auto schritt = [&](Art a, const char* name) {
      return [&, a, name](std::size_t i) {
        p.melden(a, i, false);
        if (f.fehler.count({a, i})) throw vesk::Fehler(std::string(name) + " " + std::to_string(i));
        p.melden(a, i, true);
      };
    };
    try {
      band(6, schritt(VOR, "vor"), schritt(MITTE, "mitte"), schritt(NACH, "nach"));
      ADD_FAILURE() << f.name << ": kein Fehler";
    } catch (const vesk::Fehler& e) {
      EXPECT_EQ(std::string(e.what()), f.erwartet) << f.name;
    }
    std::vector<std::size_t> fertig(f.nach_fertig);
    std::iota(fertig.begin(), fertig.end(), 0);
    EXPECT_EQ(p.bilder(NACH, true), fertig) << f.name;
    // Nothing after the failing frame reaches the writer; the network at most one frame ahead.
    for (auto i : p.bilder(NACH, false)) EXPECT_LE(i, f.nach_fertig) << f.name;
    for (auto i : p.bilder(MITTE, false)) EXPECT_LE(i, f.nach_fertig + 1) << f.name;
  }
}

// ---- a part file through the band ----

// The stand-in's rule (1 − value) with a fault switch: from frame `ab` on, a `Fehler`.
struct Umkehr : Schaerfer {
  std::size_t laeufe = 0;
  std::size_t fehler_ab = SIZE_MAX;
  std::vector<float> rechnen(std::span<const float> eingabe) override {
    if (laeufe++ >= fehler_ab) throw vesk::Fehler("Nachschärfen rechnen: kaputt");
    std::vector<float> aus(eingabe.size());
    for (std::size_t i = 0; i < aus.size(); ++i) aus[i] = 1.0f - eingabe[i];
    return aus;
  }
};

constexpr std::uint32_t B = 320, H = 180;
constexpr double FPS = 25;

struct Teil {
  testhilfe::TempOrdner ordner;
  std::string quelle = testhilfe::figuren_video({.sekunden = 3.0, .ton = false}).string();
  vesk::zwischenbilder::Farbe farbe = vesk::zwischenbilder::farbe_der_quelle(quelle);
  Teilauftrag a;

  // The part von–bis with a 120 × 96 window that wanders right and down over the frames.
  Teil(double von, double bis) {
    a.teil.von = von;
    a.teil.bis = bis;
    a.grenze = B;
    a.breite = B;
    a.hoehe = H;
    a.staerke = 1.5;
    for (std::size_t i = 0; i < bilder_der_datei(a.teil, FPS); ++i)
      a.kaesten.push_back({20 + (4 * i) % 160, 10 + i % 60, 120, 96});
    a.ziel = ordner.pfad() / "teil.ns-0.mkv";
  }

  void rechnen(Schaerfer* netz) {
    NetzSperre sperre{std::unique_ptr<Schaerfer>(netz)};
    auto halter = sperre.sperren();
    const vesk::App app;
    const Fortschritt f{&app, "test", 0, bilder_der_datei(a.teil, FPS), std::chrono::steady_clock::now(), 0, 1};
    vesk::nachschaerfen::rechnen(halter, a, quelle, FPS, farbe, false, f);
  }

  // The same part frame by frame: read, window through the network, blend, write; a frame the
  // source no longer has repeats the last one.
  fs::path bild_fuer_bild() {
    const fs::path ziel = ordner.pfad() / "einzeln.mkv";
    const fs::path ffmpeg = testhilfe::bin("ffmpeg");
    const std::uint32_t n = bilder_der_datei(a.teil, FPS);
    vesk::kindprozess::Lauf leser(ffmpeg, vesk::zwischenbilder::lese_args(a.teil, quelle, a.grenze, B, H, farbe, n, FPS),
                                  vesk::kindprozess::Richtung::lesen, "lesen");
    vesk::kindprozess::Lauf schreiber(ffmpeg, schreib_args(a.teil, quelle, B, H, farbe, false, ziel.string(), FPS),
                                      vesk::kindprozess::Richtung::schreiben, "schreiben");
    vesk::rechengrund::RohrSchreiber aus(vesk::Fd(schreiber.eingabe().freigeben()), 1 << 20);
    Umkehr netz;
    std::vector<std::uint8_t> bild(std::size_t(B) * H * 3), letztes;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (vesk::rechengrund::genau_lesen(leser.ausgabe().get(), bild)) {
        einmischen(bild, B, H, a.kaesten[i], kasten_schaerfen(netz, bild, B, a.kaesten[i]), a.staerke);
        letztes = bild;
      }
      aus.schreiben(letztes);
    }
    aus.schliessen();
    leser.warten();
    EXPECT_EQ(schreiber.warten(), 0) << schreiber.fehlertext();
    return ziel;
  }
};

// One MD5 per decoded frame.
std::vector<std::string> bild_md5(const fs::path& datei) {
  const auto lauf = testhilfe::starten({testhilfe::bin("ffmpeg"), "-v", "error", "-i", datei.string(), "-map", "0:v",
                                        "-f", "framemd5", "-"});
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  std::vector<std::string> md5;
  std::size_t anfang = 0;
  for (std::size_t ende; (ende = lauf.aus.find('\n', anfang)) != std::string::npos; anfang = ende + 1) {
    const std::string zeile = lauf.aus.substr(anfang, ende - anfang);
    if (zeile.empty() || zeile[0] == '#') continue;
    md5.push_back(zeile.substr(zeile.find_first_not_of(' ', zeile.rfind(',') + 1)));
  }
  return md5;
}

// The part runs past the source's end (3 s): the band must give the frame-by-frame file exactly,
// the frames after the end repeating the last sharpened one.
TEST(NachschaerfenTeil, BandGibtDasselbeWieBildFuerBild) {
  Teil t(1.8, 3.4);
  const std::uint32_t n = bilder_der_datei(t.a.teil, FPS);
  t.rechnen(new Umkehr);
  ASSERT_TRUE(fs::exists(t.a.ziel));
  EXPECT_FALSE(fs::exists(fs::path(t.a.ziel).replace_extension("teil.mkv")));
  const auto band = bild_md5(t.a.ziel);
  ASSERT_EQ(band.size(), n);
  EXPECT_EQ(band, bild_md5(t.bild_fuer_bild()));
  EXPECT_EQ(band[n - 1], band[n - 2]);
  EXPECT_NE(band[0], band[1]);
}

// Soft limits of the test process (and so of the children it starts), restored on leaving.
class Grenze {
 public:
  Grenze(int art, rlim_t wert) : art_(art) {
    getrlimit(art_, &vorher_);
    rlimit neu = vorher_;
    neu.rlim_cur = std::min(wert, vorher_.rlim_max);
    setrlimit(art_, &neu);
  }
  ~Grenze() { setrlimit(art_, &vorher_); }

 private:
  int art_;
  rlimit vorher_{};
};

TEST(NachschaerfenTeil, FehlerLassenKeineDateiZurueck) {
  struct Fall {
    const char* name;
    double von, bis;
    std::size_t netz_fehler_ab;  // tile runs before the network fails
    bool schreiber_stirbt;       // the writer is killed once its file passes 200 kB
    std::string erwartet;        // the error text, or its beginning
  };
  const std::vector<Fall> faelle{
      {"Netz", 0.2, 2.6, 9, false, "Nachschärfen rechnen: kaputt"},
      {"Schreiber", 0.2, 2.9, SIZE_MAX, true, "Nachschärfen schreiben: "},
      {"Quelle ohne Bild", 10.0, 11.0, SIZE_MAX, false, "Die Quelle liefert zum Nachschärfen kein Bild"},
  };
  for (const auto& f : faelle) {
    Teil t(f.von, f.bis);
    auto* netz = new Umkehr;
    netz->fehler_ab = f.netz_fehler_ab;
    try {
      std::optional<Grenze> kein_kern, dateigroesse;
      if (f.schreiber_stirbt) {
        kein_kern.emplace(RLIMIT_CORE, 0);
        dateigroesse.emplace(RLIMIT_FSIZE, 200'000);
      }
      t.rechnen(netz);
      ADD_FAILURE() << f.name << ": kein Fehler";
    } catch (const vesk::Fehler& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, f.erwartet.size()), f.erwartet) << f.name << ": " << e.what();
    }
    EXPECT_TRUE(fs::is_empty(t.ordner.pfad())) << f.name;
  }
}

}  // namespace
