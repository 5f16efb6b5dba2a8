// Golden texts of the camera, sound and depth-of-field chains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "clips/blendekette.hpp"
#include "clips/tonketten.hpp"
#include "clips/zoom_kette.hpp"
#include "hilfen/fixturen.hpp"
#include "hilfen/prozess.hpp"
#include "lib/zahlen.hpp"

namespace {

using namespace vesk::clips;
using namespace vesk::auftrag;

// Checks the text builders for ffmpeg filters: camera moves, demo and source sound, and depth of
// field. Most tests compare the returned string character for character with a written-out one, so
// a change in order, label or number of decimals shows up. Long blur chains are kept as lists of
// steps, built from shared constants and joined with semicolons just before the comparison. One
// camera test goes further and runs ffmpeg on two differently written expressions to show that
// they give the same frames. The part list for source sound is checked by its values instead of as
// text.
std::string verbinden(const std::vector<std::string>& t) {
  std::string s;
  for (std::size_t i = 0; i < t.size(); ++i) s += (i ? ";" : "") + t[i];
  return s;
}

TEST(ZoomKette, Golden) {
  // Key points are written as time in seconds, zoom factor, x and y; the output size stays 320x180
  // throughout.
  struct Fall {
    std::vector<ZoomPunkt> punkte;
    double fps;
    std::string erwartet;
  };
  // Times turn into frame numbers before they reach the expression: the point at 1 s with 30 fps
  // is compared as on < 30.0000. A lone point gives plain constants whatever its time, 0.4 s here,
  // and an empty list gives 1.0000 for zoom, x and y alike.
  const std::vector<Fall> faelle = {
      {{}, 25, "zoompan=z='1.0000':x='iw*(1.0000)-iw/zoom/2':y='ih*(1.0000)-ih/zoom/2':d=1:fps=25.0000:s=320x180"},
      {{{0.4, 2, 0.25, 0.75}}, 30,
       "zoompan=z='2.0000':x='iw*(0.2500)-iw/zoom/2':y='ih*(0.7500)-ih/zoom/2':d=1:fps=30.0000:s=320x180"},
      {{{0, 1, 0.5, 0.5}, {1, 2, 0.5, 0.5}}, 30,
       "zoompan=z='if(lt(on,0.0000),1.0000,if(lt(on,30.0000),lerp(1.0000,2.0000,(on-0.0000)/30.0000),2.0000))'"
       ":x='iw*(0.5000)-iw/zoom/2':y='ih*(0.5000)-ih/zoom/2':d=1:fps=30.0000:s=320x180"},
      // differences beyond the fourth decimal count as constant
      {{{0, 1.00001, 0.5, 0.5}, {1, 1.00004, 0.50004, 0.5}}, 30,
       "zoompan=z='1.0000':x='iw*(0.5000)-iw/zoom/2':y='ih*(0.5000)-ih/zoom/2':d=1:fps=30.0000:s=320x180"},
      // two points on one frame: no interpolation between them, the value jumps
      {{{0, 1, 0.5, 0.5}, {0.01, 2, 0.5, 0.5}}, 25,
       "zoompan=z='if(lt(on,0.0000),1.0000,2.0000)':x='iw*(0.5000)-iw/zoom/2':y='ih*(0.5000)-ih/zoom/2'"
       ":d=1:fps=25.0000:s=320x180"},
      // a stretch without change is a constant, not a line
      {{{0, 2, 0.5, 0.5}, {1, 2, 0.5, 0.5}, {2, 1, 0.5, 0.5}}, 10,
       "zoompan=z='if(lt(on,10.0000),if(lt(on,0.0000),2.0000,2.0000),if(lt(on,20.0000),lerp(2.0000,1.0000,"
       "(on-10.0000)/10.0000),1.0000))':x='iw*(0.5000)-iw/zoom/2':y='ih*(0.5000)-ih/zoom/2':d=1:fps=10.0000:s=320x180"},
  };
  for (const auto& f : faelle) EXPECT_EQ(zoom_kette(f.punkte, 320, 180, f.fps), f.erwartet);
}

// However many key points: one comparison per level of a balanced tree, then one piece.
TEST(ZoomKette, JedesBildRechnetNurSeinStueck) {
  std::vector<ZoomPunkt> punkte;
  // The points lie 0.2 s apart, which is 6 frames at 30 fps, so no two share a frame. The factor
  // differs between neighbours, also where i % 7 falls from 6 to 0. None of the 1,500 stretches
  // can therefore collapse into a constant or vanish, and the count below is exact.
  for (int i = 0; i < 1501; ++i) punkte.push_back({i * 0.2, 1.0 + (i % 7) * 0.1, 0.3 + (i % 5) * 0.1, 0.5});
  const std::string k = zoom_kette(punkte, 320, 180, 30);
  // Cuts out the zoom expression alone: the 3 skips the characters z=' at its start, and
  // subtracting it again from the length ends the cut right before ':x=.
  const std::string z = k.substr(k.find("z='") + 3, k.find("':x=") - k.find("z='") - 3);
  std::size_t ifs = 0, tiefe = 0, tiefste = 0;
  for (std::size_t i = 0; i < z.size(); ++i) {
    if (z.compare(i, 3, "if(") == 0) ++ifs;
    // The depth is raised first and then compared, so the innermost bracket counts too.
    if (z[i] == '(') tiefste = std::max(tiefste, ++tiefe);
    if (z[i] == ')') --tiefe;
  }
  // A binary tree with n leaves has n - 1 inner nodes, so 1,502 pieces need 1,501 decisions.
  EXPECT_EQ(ifs, 1501u);  // one fewer than the pieces: before the first point, 1,500 lines, after the last
  // nesting: two brackets per level (if, lt) and the line's own three; log2(1,502) < 11
  EXPECT_LE(tiefste, 2u * 11u + 3u);
  // A plus sign would mean that pieces are added up, and then a frame would have to evaluate more
  // than its own piece.
  EXPECT_EQ(z.find('+'), std::string::npos);
}

// The sum of one term per key point the camera was written as before: every frame evaluated all.
std::string summe_je_punkt(const std::vector<ZoomPunkt>& punkte, double fps, double ZoomPunkt::*feld) {
  // Rounds to the four decimals that the text carries, so comparisons made here agree with the
  // numbers ffmpeg reads.
  const auto r4 = [](double v) { return std::round(v * 10000.0) / 10000.0; };
  const auto bild = [&](std::size_t i) { return r4(std::round(punkte[i].t * fps)); };
  // Up to the first point its value holds: lt() is 1 before that frame and 0 from it on.
  std::string s = "lt(on," + vesk::fest(bild(0), 4) + ")*" + vesk::fest(punkte[0].*feld, 4);
  for (std::size_t i = 1; i < punkte.size(); ++i) {
    const double a = bild(i - 1), b = bild(i);
    // Two points on one frame leave no stretch between them, and their term would divide by b - a
    // = 0. Dropping it makes the value jump, because the term before ends at that frame and the
    // one after begins on it.
    if (!(b > a)) continue;
    // The two comparisons make the factor 1 for a <= on < b and 0 elsewhere. The stretches touch
    // without overlapping, so on a given frame exactly one term of the sum is not zero.
    s += "+gte(on," + vesk::fest(a, 4) + ")*lt(on," + vesk::fest(b, 4) + ")*lerp(" + vesk::fest(punkte[i - 1].*feld, 4) +
         "," + vesk::fest(punkte[i].*feld, 4) + ",(on-" + vesk::fest(a, 4) + ")/" + vesk::fest(b - a, 4) + ")";
  }
  // The last point includes its own frame and holds its value to the end of the video.
  return s + "+gte(on," + vesk::fest(bild(punkte.size() - 1), 4) + ")*" + vesk::fest(punkte.back().*feld, 4);
}

// The framemd5 output has one line with a checksum per decoded frame, so two equal texts mean
// equal pictures at equal times.
std::string framemd5(const std::string& filter) {
  // Sound is left out so that the list holds lines of the video stream alone, which the frame
  // count in the caller depends on.
  const auto quelle = testhilfe::figuren_video({.sekunden = 3.0, .ton = false});
  const auto lauf = testhilfe::starten({testhilfe::bin("ffmpeg"), "-v", "error", "-i", quelle.string(), "-vf", filter,
                                        "-f", "framemd5", "-"});
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  return lauf.aus;
}

// The tree gives the frames the sum gave: moves, holds, jumps on one frame, before and after.
TEST(ZoomKette, BilderWieDieSummeJePunkt) {
  // At 25 fps the points fall on frames 5, 15, 23, 25, 25, 38, 50 and 60. That leaves five frames
  // before the first, a hold from 15 to 23, a jump on 25 and fifteen frames after the last.
  const std::vector<ZoomPunkt> punkte = {{0.2, 1.0, 0.5, 0.5},  {0.6, 2.0, 0.3, 0.4}, {0.9, 2.0, 0.3, 0.4},
                                         {1.0, 1.5, 0.7, 0.6},  {1.0, 2.5, 0.2, 0.7}, {1.52, 1.2, 0.5, 0.5},
                                         {2.0, 3.0, 0.8, 0.2},  {2.4, 1.0, 0.5, 0.5}};
  const std::string baum = zoom_kette(punkte, 320, 180, 25);
  // Wraps the three sums in the same zoompan call as zoom_kette writes, so the expressions are the
  // sole difference between the runs.
  const std::string summe = "zoompan=z='" + summe_je_punkt(punkte, 25, &ZoomPunkt::faktor) + "':x='iw*(" +
                            summe_je_punkt(punkte, 25, &ZoomPunkt::x) + ")-iw/zoom/2':y='ih*(" +
                            summe_je_punkt(punkte, 25, &ZoomPunkt::y) + ")-ih/zoom/2':d=1:fps=25.0000:s=320x180";
  // If both texts were equal, the comparison of frames below would test a filter against itself.
  ASSERT_NE(baum, summe);
  const std::string erwartet = framemd5(summe);
  std::size_t bilder = 0;
  // Frame lines begin with the stream index 0, header lines with #. Moving i on by one after a hit
  // keeps the search from finding the same line again.
  for (std::size_t i = 0; (i = erwartet.find("\n0,", i)) != std::string::npos; ++i) ++bilder;
  // 3 s at 25 fps. The count also rules out that two empty outputs pass as equal.
  EXPECT_EQ(bilder, 75u) << erwartet;
  EXPECT_EQ(framemd5(baum), erwartet);
}

TEST(TonKetten, ZiehGlieder) {
  using V = std::vector<std::string>;
  // This method changes the tempo inside one filter, so it needs no resampling step after it.
  EXPECT_EQ(zieh_glieder("rubberband", 1.02),
            V{"rubberband=tempo=1.020000:transients=crisp:detector=percussive:phase=laminar:channels=together"});
  // Declares the samples to be 48000 * 1.02 = 48960 per second, which plays them faster and
  // higher, then converts back to 48000 for the filters that follow.
  EXPECT_EQ(zieh_glieder("asetrate", 1.02), (V{"asetrate=48960", "aresample=48000"}));
  // Other names give no links at all, and the match is exact: a capital letter is enough to miss.
  for (const char* m : {"none", "", "Rubberband"}) EXPECT_TRUE(zieh_glieder(m, 1.02).empty()) << m;
}

TEST(TonKetten, DemoTonkette) {
  // Ten seconds of clip at tempo 1.02 use up 10.2 s of source, hence the cut from 0.5 to 10.7. The
  // second atrim removes what stretching leaves over 10 s. The fade out lasts 0.8 s and so begins
  // at 9.2.
  EXPECT_EQ(demo_tonkette({0.5, 1.02, "asetrate"}, 10),
            "aformat=sample_fmts=fltp:sample_rates=48000:channel_layouts=stereo,atrim=start=0.5000:end=10.7000,"
            "asetpts=PTS-STARTPTS,asetrate=48960,aresample=48000,atrim=duration=10.000,asetpts=PTS-STARTPTS,"
            "loudnorm=I=-14:TP=-1.5:LRA=11,aresample=48000,afade=t=in:d=0.400,afade=t=out:st=9.200:d=0.800");
  // In a clip of 1 s the usual fades would take up most of the sound, so they shrink to a sixth
  // (0.167) and a quarter (0.25) of the length. With method none the tempo still sets the cut at
  // 0.9 s, but no link changes the speed.
  EXPECT_EQ(demo_tonkette({0, 0.9, "none"}, 1),
            "aformat=sample_fmts=fltp:sample_rates=48000:channel_layouts=stereo,atrim=start=0.0000:end=0.9000,"
            "asetpts=PTS-STARTPTS,atrim=duration=1.000,asetpts=PTS-STARTPTS,loudnorm=I=-14:TP=-1.5:LRA=11,"
            "aresample=48000,afade=t=in:d=0.167,afade=t=out:st=0.750:d=0.250");
}

TEST(TonKetten, OtonTeile) {
  // The first two numbers are the range in the source, the third is the place in the clip, the
  // fourth the level and the last two the fades. The clip is 9 s long.
  const std::vector<OtonTeil> ein = {
      {1, 3, 9, 1, 0, 0},           // starts at the clip's end: dropped
      {1, 3, 9.5, 1, 0, 0},         // after the end: dropped
      {1, 3, 8, 1, 0.1, 0.2},       // runs past the end: shortened to 1 s
      {1, 3, -2, 0.5, 0, 0},        // placed at 0
      {1, 3, 0, 0, 0, 0},           // level 0: dropped
      {2, 2.01, 0, 1, 0, 0},        // 10 ms: dropped
      {-0.5, 3, 0, 1, 0, 0},        // negative start in the source: dropped
      {std::nan(""), 3, 0, 1, 0, 0},
      {2, 2.5, std::nan(""), 1.4, 0, 0},
  };
  const auto aus = o_ton_teile(ein, 9);
  // Must stop the test here, since the lines below index the three parts that survive, in their
  // input order.
  ASSERT_EQ(aus.size(), 3u);
  EXPECT_EQ(aus[0].ab, 8.0);
  // From 8 s only 1 s of clip is left, so the source range 1 to 3 ends at 2 already. The fade out
  // of 0.2 s is kept.
  EXPECT_DOUBLE_EQ(aus[0].bis, 2.0);
  EXPECT_EQ(aus[0].aus, 0.2);
  // The part placed at -2 moves to 0 with its source range whole; its first two seconds are not
  // cut off.
  EXPECT_EQ(aus[1].ab, 0.0);
  EXPECT_EQ(aus[1].bis, 3.0);
  // A place that is not a number counts as 0, while a source start that is not a number drops the
  // part. Levels above 1 pass unchanged.
  EXPECT_EQ(aus[2].ab, 0.0);
  EXPECT_EQ(aus[2].pegel, 1.4);
}

// Only the strength varies between the tests; the track's size and rate stay fixed. The rate of 15
// differs from the clip's 25, so the chains must show the conversion.
BlendeAuftrag blende(double staerke) {
  BlendeAuftrag b;
  b.breite = 518;
  b.hoehe = 294;
  b.fps = 15;
  b.staerke_px = staerke;
  return b;
}

// The first scale fits the picture into a 1920 square and, through min(), never enlarges it. The
// second makes both sides even, which yuv420p needs.
const std::string S1080 =
    "scale=w='min(1920,iw)':h='min(1920,ih)':force_original_aspect_ratio=decrease,scale=w='trunc(iw/2)*2':"
    "h='trunc(ih/2)*2',setsar=1";
// Times move back by two frames and trim drops what then lies before zero. The two cloned frames
// at the end make up for those, so the track keeps its length.
const std::string SMOOTH =
    "tpad=stop=2:stop_mode=clone,tmix=frames=4:weights='1 3 3 1',setpts=PTS-2/(FRAME_RATE*TB),trim=start_pts=0";
// Turns coded values into linear light, so the blur averages brightness as a lens would: half of
// full scale, 32768, becomes about 14263. GAM is the inverse and must come after the division.
const std::string LIN = "lutrgb=r='pow(val/65535,2.2)*65535':g='pow(val/65535,2.2)*65535':b='pow(val/65535,2.2)*65535'";
const std::string GAM =
    "lutrgb=r='pow(val/65535,1/2.2)*65535':g='pow(val/65535,1/2.2)*65535':b='pow(val/65535,1/2.2)*65535'";
// Halves the sides and keeps them even, 1080 to 540. The trailing comma lets it stand directly
// before the next filter of a step, or be left out for k = 1.
const std::string DOWN = "scale=w='trunc(iw/2/2)*2':h='trunc(ih/2/2)*2':flags=area,";
// White in the track means sharp: 65535 gives -256, clipped to 0, and black gives (5.49 - 1) *
// 256, about 1149.
const std::string LUT1 = "format=gray16le,lut=y='clip(((65535-val)/65535*5.4900-1)*256,0,65535)',format=gray16le";
// The weights at half scale: ffmpeg's 16-bit divide overflows for dividends above 32767 (black).
const std::string LUT2 = "format=gray16le,lut=y='clip((65535-val)/65535*6.0000,0,1)*32767',format=gray16le";
// Picks the untouched picture in the final merge: fully up to a distance of 0.5/18 from white, not
// at all beyond 1.5/18, with a ramp between.
const std::string LUT3 = "format=gray16le,lut=y='clip(1.5-(65535-val)/65535*18.0000,0,1)*65535',format=gray16le";

// Copies one grey plane into all three colour planes, because blend and maskedmerge need inputs of
// the same format. The inner labels derive from y, so y must be unique within the graph.
std::string planes(const std::string& x, const std::string& y) {
  return "[" + x + "]split=3[" + y + "_a][" + y + "_b][" + y + "_c];[" + y + "_a][" + y + "_b][" + y +
         "_c]mergeplanes=0x001020:gbrp16le[" + y + "]";
}

// Width 1080, strength 18, track 518×294, 25 fps: k = 2, r = 18, s1 = 5.49, g = 2.5.
TEST(BlendeKette, BeispielOhneMaske) {
  // Picture and weights run through the same two varblur steps with the same radii, and dividing
  // one by the other evens out the brightness. Sharp spots have weight 0 and so do not bleed into
  // the blurred area around them.
  const std::vector<std::string> erwartet = {
      "[lauf0v]fps=25.0000," + S1080 + ",format=yuv420p[vbase]",
      "[7:v]format=gray,fps=25.0000," + SMOOTH + ",gblur=sigma=2.500[mgray]",
      "[mgray][vbase]scale2ref=flags=bilinear[mscaled][vref]",
      "[vref]split=2[bl_orig0][bl_bild0]",
      "[mscaled]format=gray,format=gray16le,split=2[bl_s_voll][bl_s0]",
      "[bl_s0]" + DOWN + "split=2[bl_s1][bl_s2]",
      "[bl_s1]" + LUT1 + ",split=4[bl_r1][bl_r2][bl_r3][bl_r4]",
      "[bl_s2]" + LUT2 + ",split=2[bl_wg1][bl_wg2]",
      planes("bl_wg1", "bl_w"),
      "[bl_s_voll]" + LUT3 + "[bl_mg]",
      planes("bl_mg", "bl_m"),
      "[bl_bild0]" + DOWN + "format=gbrp16le," + LIN + "[bl_lin]",
      "[bl_lin][bl_w]blend=all_mode=multiply[bl_vor]",
      "[bl_vor][bl_r1]varblur=max_r=64[bl_v1];[bl_v1][bl_r2]varblur=max_r=64[bl_a]",
      "[bl_wg2][bl_r3]varblur=max_r=64[bl_g1];[bl_g1][bl_r4]varblur=max_r=64[bl_bg]",
      planes("bl_bg", "bl_b"),
      "[bl_a][bl_b]blend=all_mode=divide," + GAM + "[bl_weich0]",
      "[bl_weich0][bl_orig0]scale2ref=flags=bicubic[bl_weich][bl_orig1]",
      "[bl_orig1]format=gbrp16le[bl_orig]",
      "[bl_weich][bl_orig][bl_m]maskedmerge,format=yuv420p[vout]",
  };
  EXPECT_EQ(blende_kette_von(25, blende(18), 1920, 1080, "7:v", std::nullopt, std::nullopt, "lauf0v", "vout"),
            verbinden(erwartet));
  // a plate without a mask is ignored
  EXPECT_EQ(blende_kette_von(25, blende(18), 1920, 1080, "7:v", std::nullopt, std::string("9:v"), "lauf0v", "vout"),
            verbinden(erwartet));
}

TEST(BlendeKette, BeispielMitMaskeUndSaal) {
  const std::string D10 = "10.00", D50 = "50.00";
  // The fills divide like the blur: their weights (outside persons) at half scale, 32767 at most,
  // and the test for enough known values near a pixel at half scale too (1638 for 5 %).
  std::vector<std::string> mitte = {
      "[bl_kk]lut=y='gt(val,1311)*65535',dilation,dilation,dilation,dilation[bl_loch]",
      "[bl_loch]split=2[bl_l1][bl_l2]",
      "[bl_l1]lut=y='(65535-val)/2',split=3[bl_f1][bl_f2][bl_f3]",
      "[bl_sk2]split=2[bl_sk3][bl_sk4]",
      "[bl_sk3][bl_f1]blend=all_mode=multiply,split=2[bl_sf1][bl_sf2]",
      "[bl_sf1]gblur=sigma=" + D10 + "[bl_z1];[bl_f2]gblur=sigma=" + D10 + ",split=2[bl_n1a][bl_n1b]",
      "[bl_sf2]gblur=sigma=" + D50 + "[bl_z2];[bl_f3]gblur=sigma=" + D50 + "[bl_n2]",
      "[bl_z1][bl_n1a]blend=all_mode=divide[bl_fe];[bl_z2][bl_n2]blend=all_mode=divide[bl_fw]",
      "[bl_n1b]lut=y='gt(val,1638)*65535'[bl_sicher]",
      "[bl_fw][bl_fe][bl_sicher]maskedmerge[bl_fuell]",
      "[bl_sk4][bl_fuell][bl_l2]maskedmerge,split=3[bl_s1][bl_s2][bl_s3]",
      "[bl_s1]" + LUT1 + ",split=4[bl_r1][bl_r2][bl_r3][bl_r4]",
      "[bl_s2]" + LUT2 + ",split=2[bl_wg1][bl_wg2]",
      planes("bl_wg1", "bl_w"),
      "[bl_s3][bl_k_voll]scale2ref=flags=bilinear[bl_s3v][bl_k_voll2]",
      "[bl_s3v]" + LUT3 + "[bl_mg0];[bl_mg0][bl_k_voll2]blend=all_mode=screen[bl_mg]",
      planes("bl_mg", "bl_m"),
      "[bl_lin][bl_w]blend=all_mode=multiply[bl_vor]",
      "[bl_vor][bl_r1]varblur=max_r=64[bl_v1];[bl_v1][bl_r2]varblur=max_r=64[bl_a]",
      "[bl_wg2][bl_r3]varblur=max_r=64[bl_g1];[bl_g1][bl_r4]varblur=max_r=64[bl_bg]",
      planes("bl_bg", "bl_b"),
      "[bl_a][bl_b]blend=all_mode=divide," + GAM + "[bl_weich0]",
      "[bl_weich0][bl_orig0]scale2ref=flags=bicubic[bl_weich][bl_orig1]",
      "[bl_orig1]format=gbrp16le[bl_orig]",
      "[bl_weich][bl_orig][bl_m]maskedmerge,format=yuv420p[varbeit]",
  };
  // Both variants share the whole tail. They differ in the picture the mask is scaled to and in
  // the two steps that supply bl_lin and bl_sk2, the labels the tail starts from.
  auto kopf = [&](const std::string& bezug, const std::string& a, const std::string& b) {
    std::vector<std::string> t = {
        "[0:v]fps=25.0000," + S1080 + ",format=yuv420p[vbase]",
        "[1:v]format=gray,fps=25.0000," + SMOOTH + ",gblur=sigma=2.500[mgray]",
        "[mgray][vbase]scale2ref=flags=bilinear[mscaled][vref]",
        "[mscaled]format=gray," + DOWN + "format=gray16le[bl_sk0]",
        "[2:v]format=gray,fps=25.0000[bl_k0];[bl_k0][" + bezug + "]scale2ref=flags=bilinear[bl_k][bl_orig0]",
        "[bl_k]format=gray16le,split=2[bl_k_voll][bl_k1]",
        "[bl_k1][bl_sk0]scale2ref=flags=area[bl_kk][bl_sk1]",
        a,
        b,
    };
    t.insert(t.end(), mitte.begin(), mitte.end());
    // Nine entries here and 25 in the tail; an entry may hold two chains already joined by a
    // semicolon.
    EXPECT_EQ(t.size(), 34u);
    return verbinden(t);
  };
  // Without a plate the picture is its own background, so vref is needed twice and has to be
  // split. The null filter merely renames bl_sk1 to the label the tail expects.
  EXPECT_EQ(blende_kette_von(25, blende(18), 1920, 1080, "1:v", std::string("2:v"), std::nullopt, "0:v", "varbeit"),
            kopf("bl_vref_a", "[vref]split=2[bl_vref_a][bl_bild0]",
                 "[bl_bild0]" + DOWN + "format=gbrp16le," + LIN + "[bl_lin];[bl_sk1]null[bl_sk2]"));
  // With a plate the blur works on that picture, scaled to the small focus track, and vref is left
  // with a single use.
  EXPECT_EQ(
      blende_kette_von(25, blende(18), 1920, 1080, "1:v", std::string("2:v"), std::string("3:v"), "0:v", "varbeit"),
      kopf("vref",
           "[3:v]fps=25.0000,format=gbrp16le[bl_saal0];[bl_saal0][bl_sk1]scale2ref=flags=bilinear[bl_saal1][bl_sk2]",
           "[bl_saal1]" + LIN + "[bl_lin]"));
}

TEST(BlendeKette, Randwerte) {
  // Strength, rate and width are the inputs under test; the labels are single letters, so the
  // searches below stay short.
  auto kette = [](double fps, double staerke, std::uint32_t breite) {
    return blende_kette_von(fps, blende(staerke), 1920, breite, "t", std::nullopt, std::nullopt, "e", "a");
  };
  EXPECT_NE(kette(25, 18, 600).find(";[bl_s0]split=2[bl_s1][bl_s2];"), std::string::npos);  // k = 1
  EXPECT_NE(kette(25, 18, 810).find("trunc(iw/2/2)*2"), std::string::npos);                   // 1.5 rounds to 2
  // Strengths below 0.5, negative ones too, are raised to 0.5, and 0.5 * 0.61 = 0.305. At width
  // 1080 the blur runs at half size, which halves the number once more.
  EXPECT_NE(kette(25, 0, 600).find("*0.3050-1)*256"), std::string::npos);                     // r = 0.5
  EXPECT_NE(kette(25, -3, 1080).find("*0.1525-1)*256"), std::string::npos);                   // s1 = 0.305 / 2
  // A rate of 0 falls back to 30, and both inputs must get it, or picture and track would drift
  // apart.
  const std::string null_fps = kette(0, 18, 1080);
  EXPECT_EQ(null_fps.find("fps=25"), std::string::npos);
  EXPECT_NE(null_fps.find("[e]fps=30.0000,"), std::string::npos);
  EXPECT_NE(null_fps.find("[t]format=gray,fps=30.0000,"), std::string::npos);
}

}  // namespace
