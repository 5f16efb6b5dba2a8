// Golden texts of the pieces form and the part-sequence form: cuts, tempo, runs, crossfades and the
// per-run picture work.
#include <gtest/gtest.h>

#include "clips/folgeketten.hpp"

namespace {

using namespace vesk::clips;
using namespace vesk::auftrag;

// Shrinks a picture to fit a 1920 box without enlarging smaller ones, then rounds both sides down
// to even numbers, which yuv420p needs. 3840x2160 becomes 1920x1080.
const std::string FMT1920 =
    "scale=w='min(1920,iw)':h='min(1920,ih)':force_original_aspect_ratio=decrease,scale=w='trunc(iw/2)*2':"
    "h='trunc(ih/2)*2',setsar=1";

FolgeTeil teil(double von, double bis, double tempo = 1.0, Uebergang u = Uebergang::hart,
               std::optional<double> blende = std::nullopt) {
  FolgeTeil t;
  t.von = von;
  t.bis = bis;
  t.tempo = tempo;
  t.uebergang = u;
  t.blende = blende;
  return t;
}

std::string verbinden(const std::vector<std::string>& t) {
  std::string s;
  for (std::size_t i = 0; i < t.size(); ++i) s += (i ? ";" : "") + t[i];
  return s;
}

bool endet_mit(const std::string& s, const std::string& ende) {
  return s.size() >= ende.size() && s.compare(s.size() - ende.size(), ende.size(), ende) == 0;
}

// kette cuts the parts and joins them into runs with their sound, args holds the extra inputs for
// focus track, masks and plates, and graph turns the runs' pictures into [vout].
struct Ergebnis {
  std::string kette;
  std::vector<std::string> args;
  std::vector<std::string> graph;
};

// The calls in the order the argument builder makes them.
Ergebnis bauen(const ClipAuftrag& a, const QuelleInfo& q, bool ohne_kamera = false) {
  const auto& teile = *a.folge;
  const auto laeufe_b = bild_laeufe(teile, a.blende);
  const auto vor = vorkette_je_teil(teile, laeufe_b, q.breite, q.hoehe);
  Ergebnis e;
  e.kette = folge_kette(teile, true, true, laeufe_b, vor, q.fps);
  // Each part is an input of its own, so the number of parts is the first free input index. The
  // picture chains read the [laufNv] labels from folge_kette, so both must divide the parts into
  // the same runs.
  folge_bild_teile(a, teile, q, teile.size(), ohne_kamera, e.args, e.graph);
  return e;
}

ClipAuftrag job(std::vector<FolgeTeil> teile) {
  ClipAuftrag a;
  a.quelle_pfad = "q.mp4";
  a.folge = std::move(teile);
  return a;
}

const QuelleInfo HD25{25, 1920, 1080, 60, true};

TEST(FolgeKetten, EinTeil) {
  const auto e = bauen(job({teil(10, 12)}), HD25);
  // The input is opened half a frame early, here 0.02 s, so the cuts fall between frames. The
  // frame at 10 s then lies at 0.02 and the one at 12 s at 2.02: a picture cut from 0 to 2 takes
  // exactly the part's 50 frames, while the sound has to skip the 0.02 s.
  EXPECT_EQ(e.kette, verbinden({"[0:v]trim=start=0.0000:end=2.0000,setpts=PTS-STARTPTS[folge0v]",
                                "[0:a]atrim=start=0.0200:end=2.0200,asetpts=PTS-STARTPTS[folge0a]",
                                "[folge0v][folge0a]concat=n=1:v=1:a=1[lauf0v][lauf0a]", "[lauf0a]anull[asrc]"}));
  EXPECT_EQ(e.graph, std::vector<std::string>{"[lauf0v]" + FMT1920 + "[vout]"});
  EXPECT_TRUE(e.args.empty());
  EXPECT_EQ(teil_seek(teil(10, 12), 25), 9.98);
}

TEST(FolgeKetten, HalbesTempoIstStilleDoppelterLaenge) {
  auto t = teil(10, 12, 0.5);
  t.stumm = true;
  const auto e = bauen(job({t}), HD25);
  // Two seconds at tempo 0.5 last 4 s. The sound is made anew as silence of that length, so it
  // needs no volume filter; the mute part at normal tempo below keeps its own sound, turned down
  // to zero.
  EXPECT_NE(e.kette.find("[0:v]trim=start=0.0000:end=2.0000,setpts=(PTS-STARTPTS)/0.5[folge0v]"), std::string::npos);
  EXPECT_NE(e.kette.find("anullsrc=r=48000:cl=stereo,atrim=duration=4.0000[folge0a]"), std::string::npos);
  EXPECT_EQ(e.kette.find("volume=0"), std::string::npos);
  auto stumm = teil(10, 12);
  stumm.stumm = true;
  EXPECT_NE(bauen(job({stumm}), HD25).kette.find("asetpts=PTS-STARTPTS,volume=0[folge0a]"), std::string::npos);
}

TEST(FolgeKetten, UeberblendungAufGanzeBilder) {
  const QuelleInfo q{30, 1920, 1080, 60, true};
  const auto e = bauen(job({teil(0, 2), teil(5, 7, 1, Uebergang::weich, 0.53)}), q);
  // The first part starts at 0, where there is no half frame to step back: its picture cut ends
  // 1/60 s sooner instead, at 1.9833, and its sound starts at 0. The second part has the usual
  // shift of 0.0167.
  EXPECT_EQ(e.kette,
            verbinden({"[0:v]trim=start=0.0000:end=1.9833,setpts=PTS-STARTPTS[folge0v]",
                       "[0:a]atrim=start=0.0000:end=2.0000,asetpts=PTS-STARTPTS[folge0a]",
                       "[folge0v][folge0a]concat=n=1:v=1:a=1[lauf0v][lauf0a]",
                       "[1:v]trim=start=0.0000:end=2.0000,setpts=PTS-STARTPTS[folge1v]",
                       "[1:a]atrim=start=0.0167:end=2.0167,asetpts=PTS-STARTPTS[folge1a]",
                       "[folge1v][folge1a]concat=n=1:v=1:a=1[lauf1v][lauf1a]",
                       "[lauf0a][lauf1a]acrossfade=d=0.5300:c1=tri:c2=tri[asrc]"}));
  // The sound fades for the 0.53 s asked for, the picture over whole frames: 0.53 * 30 is 15.9,
  // rounded to 16 frames or 0.533333 s, so the fade begins at 2 - 0.533333. xfade needs both sides
  // at one constant frame rate and in one format, hence the chains ending in [lauf0x] and
  // [lauf1x].
  EXPECT_EQ(e.graph, (std::vector<std::string>{
                         "[lauf0v]" + FMT1920 + "[lauf0b]", "[lauf0b]fps=30.0000,format=yuv420p,setsar=1[lauf0x]",
                         "[lauf1v]" + FMT1920 + "[lauf1b]", "[lauf1b]fps=30.0000,format=yuv420p,setsar=1[lauf1x]",
                         "[lauf0x][lauf1x]xfade=transition=fade:duration=0.533333:offset=1.466667[vout]"}));
  // blende 3 between 1 s and 2 s gives 1 s; without blende 0.5 s
  EXPECT_NE(bauen(job({teil(0, 1), teil(5, 7, 1, Uebergang::weich, 3.0)}), q).kette.find("acrossfade=d=1.0000"),
            std::string::npos);
  EXPECT_NE(bauen(job({teil(0, 1), teil(5, 7, 1, Uebergang::weich)}), q).kette.find("acrossfade=d=0.5000"),
            std::string::npos);
}

// A close-up part after a soft boundary of crossfade 0: picture runs differ from the sound's runs.
TEST(FolgeKetten, BildlaeufeAbweichendVonTonlaeufen) {
  auto nah = teil(3, 3, 1, Uebergang::weich);
  nah.nah = true;
  const auto e = bauen(job({teil(0, 2), nah}), HD25);
  // A part of no length leaves no room for a crossfade, so the sound takes the boundary as a plain
  // cut and joins both parts in one run. The picture still has two runs, as only the second part
  // is a close-up, so picture and sound are concatenated separately.
  EXPECT_EQ(e.kette, verbinden({"[0:v]trim=start=0.0000:end=1.9800,setpts=PTS-STARTPTS[folge0v]",
                                "[1:v]trim=start=0.0000:end=0.0000,setpts=PTS-STARTPTS[folge1v]",
                                "[folge0v]concat=n=1:v=1:a=0[lauf0v]", "[folge1v]concat=n=1:v=1:a=0[lauf1v]",
                                "[0:a]atrim=start=0.0000:end=2.0000,asetpts=PTS-STARTPTS[folge0a]",
                                "[1:a]atrim=start=0.0200:end=0.0200,asetpts=PTS-STARTPTS[folge1a]",
                                "[folge0a][folge1a]concat=n=2:v=0:a=1[lauf0a]", "[lauf0a]anull[asrc]"}));
  EXPECT_EQ(e.graph.back(), "[lauf0x][lauf1x]concat=n=2:v=1:a=0[vout]");
}

TEST(FolgeKetten, QuelleOhneBildrate) {
  auto t = teil(10, 12);
  t.zoom = {{0, 1, 0.5, 0.5}, {1, 2, 0.5, 0.5}};
  const QuelleInfo q{0, 320, 180, 20, true};
  const auto e = bauen(job({t}), q);
  EXPECT_NE(e.kette.find("[0:v]trim=start=0.0000:end=2.0000,"), std::string::npos);  // h = 0
  ASSERT_EQ(e.graph.size(), 2u);
  // With no frame rate known the clock falls back to 30. The fps filter comes first because
  // zoompan with d=1 gives one frame out for each frame in and times them by its own rate.
  EXPECT_EQ(e.graph[0].substr(0, 35), "[lauf0v]fps=30.0000,scale=w='min(32");
  EXPECT_TRUE(endet_mit(e.graph[0], "setsar=1,format=yuv420p[lauf0arbeit]")) << e.graph[0];
  EXPECT_EQ(e.graph[1].substr(0, 22), "[lauf0arbeit]zoompan=z");
  EXPECT_TRUE(endet_mit(e.graph[1], ":d=1:fps=30.0000:s=320x180[vout]")) << e.graph[1];
  // without the camera (close-up frames) the run ends in its picture chain
  const auto ohne = bauen(job({t}), q, true);
  ASSERT_EQ(ohne.graph.size(), 1u);
  EXPECT_TRUE(endet_mit(ohne.graph[0], ",format=yuv420p[vout]")) << ohne.graph[0];
}

TEST(FolgeKetten, EinVerwischterLaufLiestDieSpurDirekt) {
  auto a = job({teil(0, 2)});
  a.musik_pfad = "m.mp3";
  a.blende = BlendeAuftrag{};
  a.blende->spur_pfad = "s.y";
  a.blende->breite = 64;
  a.blende->hoehe = 36;
  a.blende->fps = 15;
  a.blende->staerke_px = 10;
  const QuelleInfo q{25, 320, 180, 20, true};
  const auto e = bauen(a, q);
  // The track runs at 15 frames a second, so 2 s are frames 0 to 29. Reading stops 0.0001 s short
  // of 2 s, which keeps frame 30 out.
  EXPECT_EQ(e.args, (std::vector<std::string>{"-f", "rawvideo", "-pix_fmt", "gray", "-video_size", "64x36",
                                              "-framerate", "15", "-t", "1.999900", "-i", "s.y"}));
  ASSERT_EQ(e.graph.size(), 2u);
  // Input 0 is the part and 1 the music, so the track is 2; the music counts here although its own
  // arguments aren't in e.args.
  EXPECT_EQ(e.graph[0], "[2:v]null[fspur0]");
  EXPECT_EQ(e.graph[1].substr(0, 46), "[lauf0v]fps=25.0000,scale=w='min(1920,iw)':h='");
  EXPECT_NE(e.graph[1].find("[l0_vbase];[fspur0]format=gray,fps=25.0000,"), std::string::npos);
  EXPECT_TRUE(endet_mit(e.graph[1], "[l0_bl_orig][l0_bl_m]maskedmerge,format=yuv420p[vout]"));
  // strength 0 blurs nothing: no track input at all
  a.blende->staerke_px = 0;
  EXPECT_TRUE(bauen(a, q).args.empty());
}

TEST(FolgeKetten, MehrereVerwischteLaeufeMitMaskenUndSaelen) {
  std::vector<FolgeTeil> t = {teil(0, 2), teil(2, 3), teil(4, 5), teil(6, 6.5)};
  // A part's hintergrund sets its own blur strength in place of the job's 10, and these four
  // parts, each with a different one, give four picture runs despite their hard cuts.
  t[0].hintergrund = 8;
  t[1].hintergrund = 0;  // not blurred
  t[2].hintergrund = 12;
  t[3].hintergrund = 16;
  auto a = job(t);
  a.blende = BlendeAuftrag{"s.y", 64, 36, 15, 10, vesk::auftrag::MaskeStufe::genau, {}, {"m0", "m1", "m2"}, {},
                           {"p0", "p1", "p2"}};
  const QuelleInfo q{25, 320, 180, 20, true};
  const auto e = bauen(a, q);
  // one track input per blurred run, cut to its frames (0–29, 45–59, 60–67) by the input itself
  const std::vector<std::string> spur = {"-f", "rawvideo", "-pix_fmt", "gray", "-video_size", "64x36", "-framerate", "15"};
  std::vector<std::string> erwartet;
  // Seeking 0.0001 s early puts the start just before a track frame and the end just before the
  // one past the run. Run 2 starts at 3 s, frame 45; run 3 lasts 0.5 s or 7.5 frames, so it reads
  // 8, which is 0.533333 s.
  for (const auto& schnitt : std::vector<std::vector<std::string>>{
           {"-t", "1.999900"}, {"-ss", "2.999900", "-t", "1.000000"}, {"-ss", "3.999900", "-t", "0.533333"}}) {
    erwartet.insert(erwartet.end(), spur.begin(), spur.end());
    erwartet.insert(erwartet.end(), schnitt.begin(), schnitt.end());
    erwartet.insert(erwartet.end(), {"-i", "s.y"});
  }
  erwartet.insert(erwartet.end(), {"-i", "m0", "-i", "m1", "-i", "m2", "-i", "p0", "-i", "p1", "-i", "p2"});
  EXPECT_EQ(e.args, erwartet);
  EXPECT_EQ(e.graph[0], "[4:v]null[fspur0]");
  // The labels carry the number of the run, not of the track input: input 5 feeds fspur2, and
  // there is no fspur1.
  EXPECT_EQ(e.graph[1], "[5:v]null[fspur2]");
  EXPECT_EQ(e.graph[2], "[6:v]null[fspur3]");
  // run 2 is the second blurred run: mask input 4 + 3 + 1, plate 4 + 3 + 3 + 1
  const std::string& lauf2 = e.graph[7];
  EXPECT_EQ(lauf2.substr(0, 8), "[lauf2v]");
  EXPECT_NE(lauf2.find("[fspur2]format=gray"), std::string::npos);
  EXPECT_NE(lauf2.find("[8:v]format=gray,fps=25.0000[l2_bl_k0]"), std::string::npos);
  EXPECT_NE(lauf2.find("[11:v]fps=25.0000,format=gbrp16le[l2_bl_saal0]"), std::string::npos);
  EXPECT_NE(lauf2.find("[l2_bl_saal1]"), std::string::npos);
  EXPECT_NE(lauf2.find("maskedmerge,format=yuv420p[lauf2b]"), std::string::npos);
  // a blurred run is numbered anew on the frame clock: no frame-rate filter behind its blur
  EXPECT_EQ(e.graph[8], "[lauf2b]setpts=N/(25.0000*TB),format=yuv420p,setsar=1[lauf2x]");
  EXPECT_EQ(e.graph.back(), "[xv2][lauf3x]concat=n=2:v=1:a=0[vout]");
  // plates only when every mask has one
  a.blende->saele.pop_back();
  const auto ohne_saal = bauen(a, q);
  // One missing plate drops the other two as well: three pairs of -i and name.
  EXPECT_EQ(ohne_saal.args.size(), erwartet.size() - 6);
  EXPECT_EQ(ohne_saal.graph[7].find("saal"), std::string::npos);
}

TEST(FolgeKetten, Vorketten) {
  std::vector<FolgeTeil> t = {teil(0, 1), teil(1, 2), teil(2, 3), teil(3, 4)};
  t[1].geschaerft_pfad = "g.mkv";
  t[2].nah = true;
  t[2].nah_pfad = "n.mkv";
  t[3].nah = true;
  t[3].zeitlupe_pfad = "z.mkv";
  t[3].zoom = {{0, 1.5, 0.5, 0.5}};
  const QuelleInfo q{25, 3840, 2160, 20, true};
  const auto laeufe_b = bild_laeufe(t, std::nullopt);
  // The pairs are first part and one past the last. The sharpened part shares a run with its
  // neighbour, while the two close-ups stay apart though they stand side by side.
  ASSERT_EQ(laeufe_b, (std::vector<Lauf>{{0, 2}, {2, 3}, {3, 4}}));
  const auto vor = vorkette_je_teil(t, laeufe_b, q.breite, q.hoehe);
  const std::string s1920 = "scale=w='min(1920,iw)':h='min(1920,ih)':force_original_aspect_ratio=decrease,"
                            "scale=w='trunc(iw/2)*2':h='trunc(ih/2)*2',setsar=1,scale=1920:1080";
  EXPECT_EQ(vor[0], s1920);
  EXPECT_EQ(vor[1], s1920);
  EXPECT_FALSE(vor[2]);  // a run whose first part has a close-up file
  // The zoom of 1.5 enlarges the working picture, 1920 * 1.5 = 2880 and 1080 * 1.5 = 1620, so
  // zooming in still has that many pixels to draw on.
  EXPECT_EQ(vor[3], "scale=w='min(2880,iw)':h='min(2880,ih)':force_original_aspect_ratio=decrease,"
                    "scale=w='trunc(iw/2)*2':h='trunc(ih/2)*2',setsar=1,scale=2880:1620");
  const auto kette = folge_kette(t, true, false, laeufe_b, vor, 25);
  EXPECT_NE(kette.find("setpts=PTS-STARTPTS," + s1920 + "[folge0v]"), std::string::npos);
  // The sharpened file is taken whole, with no trim and no scaling, so vor[1] isn't applied to it.
  // It must already have the size of the run's other part, because concat demands equal
  // dimensions.
  EXPECT_NE(kette.find("[1:v]setpts=PTS-STARTPTS,setsar=1[folge1v]"), std::string::npos);
}

TEST(StueckeKette, Golden) {
  const std::vector<vesk::auftrag::Stueck> s = {{1, 2.5}, {3, 4}};
  // Both pieces share input 0, opened at 0.98, half a frame before the first piece, so cuts count
  // from 1 s: the piece at 3 s starts at 2. concat wants picture and sound in turn, piece by
  // piece.
  EXPECT_EQ(plenvikfolge_kette(s, true, true, 25, 0.98),
            verbinden({"[0:v]trim=start=0.0000:end=1.5000,setpts=PTS-STARTPTS[plenvik0v]",
                       "[0:a]atrim=start=0.0200:end=1.5200,asetpts=PTS-STARTPTS[plenvik0a]",
                       "[0:v]trim=start=2.0000:end=3.0000,setpts=PTS-STARTPTS[plenvik1v]",
                       "[0:a]atrim=start=2.0200:end=3.0200,asetpts=PTS-STARTPTS[plenvik1a]",
                       "[plenvik0v][plenvik0a][plenvik1v][plenvik1a]concat=n=2:v=1:a=1[vsrc][asrc]"}));
  EXPECT_EQ(plenvikfolge_kette(s, false, true, 25, 0.98).substr(0, 69),
            "[0:a]atrim=start=0.0200:end=1.5200,asetpts=PTS-STARTPTS[plenvik0a];[0");
  EXPECT_NE(plenvikfolge_kette(s, true, false, 25, 0.98).find("[plenvik0v][plenvik1v]concat=n=2:v=1:a=0[vsrc]"),
            std::string::npos);
}

}  // namespace
