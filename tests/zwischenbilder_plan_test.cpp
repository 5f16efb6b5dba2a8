/*
 * Checks the arithmetic and planning behind slow motion, from output frames down to file names.
 * bildplan maps each output frame to a source frame k and a fraction tau; ebenen and rgb_aus carry
 * pixels into the network's tensor and back, and Rife computes the frame in between. planen ties
 * this to a clip order: it picks the working size, derives a file name for each slowed part and
 * lists a job where that file is not on disk yet. Its result therefore depends on the folder's
 * contents, so those tests use temporary folders.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"
#include "zwischenbilder/plan.hpp"
#include "zwischenbilder/rife.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vesk::zwischenbilder;
using vesk::auftrag::ClipAuftrag;
using vesk::auftrag::FolgeTeil;
using vesk::auftrag::QuelleInfo;

// Sets the range and the speed; tests that need a zoom or a sharpened file add it afterwards.
FolgeTeil teil(double von, double bis, double tempo) {
  FolgeTeil t;
  t.von = von;
  t.bis = bis;
  t.tempo = tempo;
  return t;
}

// n is the number of output frames, lesen how many source frames must be read for them, and
// gerechnet how many of the output frames the network has to make.
struct BildplanFall {
  double tempo, fps, laenge;
  std::uint32_t n, lesen, gerechnet;
  std::vector<float> taus;  // the in-between fractions of one source frame
};

TEST(Zeitlupe, Bildplan) {
  // The first row: 2 s / 0.5 × 25 = 100 output frames, two for each source frame. The last one has
  // k = 49 and may need frame 50 as its partner, so 51 are read, and 50 have a fraction above 0.
  const std::vector<BildplanFall> faelle = {
      {0.5, 25, 2, 100, 51, 50, {0.5f}},
      {0.25, 30, 1, 120, 31, 90, {0.25f, 0.5f, 0.75f}},
      {0.125, 25, 1, 200, 26, 175, {0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f}},
      {0.5, 25, 0.001, 1, 2, 0, {}},  // shorter than half an output frame: the first source frame
      {0.5, 0, 1, 60, 31, 30, {0.5f}},  // an unknown rate counts as 30
  };
  for (const auto& f : faelle) {
    const auto plan = bildplan(teil(10, 10 + f.laenge, f.tempo), f.fps);
    ASSERT_EQ(plan.size(), f.n) << f.tempo << " " << f.fps;
    EXPECT_EQ(plan.front(), (Eintrag{0, 0.0f}));
    // k counts from 0 and the pair also needs k + 1, hence + 2. This holds even for a single
    // frame, where two are read.
    EXPECT_EQ(plan.back().k + 2, f.lesen) << f.tempo;
    std::uint32_t gerechnet = 0;
    for (std::size_t i = 0; i < plan.size(); ++i) {
      const auto& e = plan[i];
      gerechnet += e.tau > 0;
      if (!f.taus.empty()) {
        // Each source frame yields itself and its fractions. At a speed of 0.25 that is four
        // frames, so i = 6 gives k = 1 and the fraction 0.5.
        const std::size_t je = f.taus.size() + 1;
        EXPECT_EQ(e.k, i / je);
        EXPECT_FLOAT_EQ(e.tau, i % je == 0 ? 0.0f : f.taus[i % je - 1]) << i;
      }
    }
    EXPECT_EQ(gerechnet, f.gerechnet) << f.tempo;
  }
  // Halves round away from zero: 1.5 output frames give 2, 2.5 give 3.
  EXPECT_EQ(teil_bilder(0, 0.03, 0.5, 25), 2u);
  // 0.05 / 0.5 × 25 = 2.5. Rounding halves to even would give 2 and make the part one frame short.
  EXPECT_EQ(teil_bilder(0, 0.05, 0.5, 25), 3u);
  // A length that is not a number still gives one frame, so a plan is not empty.
  EXPECT_EQ(teil_bilder(0, std::nan(""), 0.5, 25), 1u);
}

TEST(Zeitlupe, PolsterUndTensor) {
  EXPECT_EQ(auf_128(1920), 1920u);
  // Sides are rounded up to a multiple of 128, here 9 × 128; 1920 is already 15 × 128 and stays.
  EXPECT_EQ(auf_128(1080), 1152u);
  EXPECT_EQ(auf_128(720), 768u);
  EXPECT_EQ(auf_128(1), 128u);

  // A 3×2 frame in a 128×128 tensor: planar R, G, B, byte/255, padding 0; and back.
  const std::vector<std::uint8_t> rgb{0, 1, 2, 3, 4, 5, 250, 251, 252, 9, 10, 11, 12, 13, 14, 255, 128, 7};
  std::vector<float> t;
  // The bytes lie pixel by pixel, the tensor plane by plane, so a value sits at plane × 128 × 128
  // + y × 128 + x. The checks below take one value from each plane.
  ebenen(rgb, 3, 2, 128, 128, t);
  ASSERT_EQ(t.size(), 3u * 128 * 128);
  EXPECT_FLOAT_EQ(t[1], 3.0f / 255);                  // R of (1, 0)
  EXPECT_FLOAT_EQ(t[128 * 128 + 128 + 2], 128.0f / 255);  // G of (2, 1)
  EXPECT_FLOAT_EQ(t[2 * 128 * 128 + 2], 252.0f / 255);    // B of (2, 0)
  // The first column to the right of the picture; the next check takes the first row below it.
  EXPECT_EQ(t[3], 0.0f);
  EXPECT_EQ(t[2 * 128], 0.0f);
  std::vector<std::uint8_t> zurueck;
  rgb_aus(t, 3, 2, 128, 128, zurueck);
  EXPECT_EQ(zurueck, rgb);
  // Clamped and rounded half away from zero; NaN counts as 0.
  t[0] = -0.5f;
  t[1] = 1.7f;
  t[2] = 0.5f / 255;
  // Index 128 is red at (0, 1), which comes back as byte 9.
  t[128] = std::nanf("");
  rgb_aus(t, 3, 2, 128, 128, zurueck);
  EXPECT_EQ(zurueck[0], 0);
  EXPECT_EQ(zurueck[3], 255);
  EXPECT_EQ(zurueck[6], 1);
  // Converting NaN to an integer is undefined in C++, so it has to be caught before the cast.
  EXPECT_EQ(zurueck[9], 0);
}

TEST(Zeitlupe, NetzStandIn) {
  auto netz = Rife::oeffnen(fs::path(VESK_TESTMODELLE) / "rife.onnx");
  // Width and height differ on purpose, so swapping them would show in the shape.
  std::vector<float> a(3 * 128 * 256, 0.2f), b(3 * 128 * 256, 0.6f), m;
  netz.mitte(a, b, 256, 128, 0.25f, m);
  ASSERT_EQ(m.size(), a.size());
  EXPECT_NEAR(m[0], 0.3f, 1e-6);
  EXPECT_NEAR(m.back(), 0.3f, 1e-6);

  auto halb = Rife::oeffnen(fs::path(VESK_TESTMODELLE) / "rife_halb.onnx");
  try {
    // This model returns half the size. The shape must be checked before the output is used,
    // because rgb_aus would otherwise index past its end.
    halb.mitte(a, b, 256, 128, 0.5f, m);
    ADD_FAILURE();
  } catch (const vesk::Fehler& e) {
    EXPECT_STREQ(e.what(), "Zeitlupen-Modell: Ausgang [1, 3, 64, 128] statt [1, 3, 128, 256]");
  }
  try {
    Rife::oeffnen(fs::path(VESK_TESTMODELLE) / "gibt-es-nicht.onnx");
    ADD_FAILURE();
  } catch (const vesk::Fehler& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Zeitlupen-Modell öffnen: ", 0), 0u) << e.what();
  }
}

ClipAuftrag auftrag(std::vector<FolgeTeil> teile) {
  ClipAuftrag a;
  a.mark_id = "0e4f6a8b-1c2d-4e3f-9a5b-6c7d8e9f0a1b";
  a.quelle_pfad = "/q/tanz.mp4";
  a.folge = std::move(teile);
  return a;
}

struct GroessenFall {
  std::uint32_t breite, hoehe;
  double zoom;  // 0: no zoom
  std::uint32_t kante, w, h;
};

TEST(Zeitlupe, PlanArbeitsgroesse) {
  // The longer side is capped at 1920 times the zoom, since a zoomed picture shows a smaller
  // cut-out and needs more detail. Smaller sources are not enlarged: 1280 × 720 stays as it is
  // although the limit is 1920.
  const std::vector<GroessenFall> faelle = {
      {1280, 720, 0, 1920, 1280, 720},
      {3840, 2160, 0, 1920, 1920, 1080},
      {3840, 2160, 2, 3840, 3840, 2160},
      {7680, 4320, 4, 5760, 5760, 3240},  // a zoom of 4 counts as 3
      {1080, 1920, 0, 1920, 1080, 1920},
      {1000, 563, 0, 1920, 1000, 562},    // odd sides lose their last column or row
  };
  testhilfe::TempOrdner ordner;
  for (const auto& f : faelle) {
    auto t = teil(1, 2, 0.5);
    if (f.zoom > 0) t.zoom = {{0, f.zoom, 0.5, 0.5}};
    // No file is written in this loop, so the folder stays empty and every case yields a job.
    const auto plan = planen(auftrag({t}), QuelleInfo{25, f.breite, f.hoehe, 10, true}, ordner.pfad(), Farbe{});
    ASSERT_EQ(plan.jobs.size(), 1u);
    EXPECT_EQ(plan.jobs[0].kante, f.kante) << f.breite << " " << f.zoom;
    EXPECT_EQ(plan.jobs[0].breite, f.w) << f.breite << " " << f.zoom;
    EXPECT_EQ(plan.jobs[0].hoehe, f.h) << f.breite << " " << f.zoom;
  }
}

TEST(Zeitlupe, PlanSchluesselUndDateien) {
  testhilfe::TempOrdner ordner;
  const QuelleInfo q{0, 1280, 720, 10, true};
  Farbe farbe;
  farbe.matrix = "bt601";
  farbe.bereich = "pc";
  // Parts 0 and 2 are the same, part 1 runs at normal speed, and part 3 gets a sharpened input.
  auto a = auftrag({teil(1, 2, 0.5), teil(2, 3, 1), teil(1, 2, 0.5), teil(4, 5, 0.125)});
  (*a.folge)[3].geschaerft_pfad = "/c/x.ns-00ff.mkv";
  // The key lists what the pictures depend on, so a change in any of these gives another file. An
  // unknown rate of 0 enters as 30.0000.
  EXPECT_EQ(schluessel(a, (*a.folge)[0], 1920, 1280, 720, 0, farbe),
            "zl-v1|rife-4.26.onnx|/q/tanz.mp4|1.0000-2.0000|0.5|1280x720|1920|30.0000|bt601/pc");
  // A sharpened input adds its file name without the folder.
  EXPECT_EQ(schluessel(a, (*a.folge)[3], 1920, 1280, 720, 25, farbe),
            "zl-v1|rife-4.26.onnx|/q/tanz.mp4|4.0000-5.0000|0.125|1280x720|1920|25.0000|bt601/pc|x.ns-00ff.mkv");

  auto plan = planen(a, q, ordner.pfad(), farbe);
  ASSERT_EQ(plan.pfade.size(), 4u);
  // Normal speed needs no file of its own; the empty entry keeps pfade in step with the parts.
  EXPECT_FALSE(plan.pfade[1].has_value());
  EXPECT_EQ(plan.pfade[0], plan.pfade[2]);  // identical parts share one file and one job
  ASSERT_EQ(plan.jobs.size(), 2u);
  const std::string name = fs::path(*plan.pfade[0]).filename().string();
  EXPECT_EQ(name.rfind(a.mark_id + ".zl-", 0), 0u);
  // ".zl-" has 4 characters, the hash 16 and ".mkv" 4.
  EXPECT_EQ(name.size(), a.mark_id.size() + 4 + 16 + 4);
  EXPECT_EQ(fs::path(*plan.pfade[0]).parent_path(), ordner.pfad());
  // Cutting off "mkv" leaves the dot, so the working name ends in ".teil.mkv" and still tells
  // ffmpeg the container.
  EXPECT_EQ(teil_name(plan.jobs[0].ziel).filename().string(), name.substr(0, name.size() - 3) + "teil.mkv");

  // A file already on disk is not computed again but keeps its path.
  std::ofstream(*plan.pfade[0]) << "fertig";
  // planen looks at the disk on each call, so the same order now gives one job less.
  const auto wieder = planen(a, q, ordner.pfad(), farbe);
  EXPECT_EQ(wieder.pfade, plan.pfade);
  ASSERT_EQ(wieder.jobs.size(), 1u);
  EXPECT_EQ(wieder.jobs[0].ziel.string(), *plan.pfade[3]);
  // Another colour description is another file.
  farbe.bereich = "tv";
  // The range is part of the key, so pictures computed with the old range are not picked up again.
  EXPECT_NE(planen(a, q, ordner.pfad(), farbe).pfade[0], plan.pfade[0]);
}

}  // namespace
