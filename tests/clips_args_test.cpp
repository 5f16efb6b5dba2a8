// Golden argument lists of the ffmpeg builder for its four output kinds, as built before the source
// cuts move into the graph (that last step has its own tests in clips_args_quellen_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>

#include "clips/args.hpp"

namespace {

using namespace vesk::clips;
using namespace vesk::auftrag;
using Liste = std::vector<std::string>;

// The tests take one three-second job, switch parts of it on and compare the resulting ffmpeg
// arguments as text. bauen() calls the builder with defaults, graph_von() picks the filter graph
// out of the answer, and the constants here hold pieces that several expectations share. Lists are
// compared whole or in fixed slices, so an argument added near the front shifts the positions
// later checks count on. Stream numbers such as [2:a] follow the order of the -i inputs, so the
// input list and the graph have to change together.
const std::string S1920 =
    "scale=w='min(1920,iw)':h='min(1920,ih)':force_original_aspect_ratio=decrease,scale=w='trunc(iw/2)*2':"
    "h='trunc(ih/2)*2',setsar=1";
// Sound branches get this format first, so later steps can count in samples: a delay of 0.5 s is
// written as 24000S at 48000 Hz. Another rate here would also change the expected delays and the
// asetrate value.
const std::string FMT = "aformat=sample_fmts=fltp:sample_rates=48000:channel_layouts=stereo";
// In order: frames per second, width, height, length in seconds, and whether the source has sound.
// The rate returns in the graphs as fps=25.0000; the last value decides whether [0:a] may be used
// at all.
const QuelleInfo HD{25, 1920, 1080, 60, true};

// Seconds 1 to 4 of the source, hence -ss 1.0000 and -t 3.0000. The closing fade lasts a quarter
// of that span: 3 / 4 = 0.750, starting at 3 - 0.75 = 2.250. The music level has no effect until a
// test sets musik_pfad.
ClipAuftrag bereich() {
  ClipAuftrag a;
  a.mark_id = "m";
  a.quelle_pfad = "q.mp4";
  a.start = 1;
  a.end = 4;
  a.original_ton = true;
  a.musik_lautstaerke = 0.7;
  return a;
}

Liste bauen(const ClipAuftrag& a, const Ausgabeart& art = Clip{}, const std::string& encoder = ENCODER_SOFTWARE,
            const QuelleInfo& q = HD) {
  // The target path goes only to the first two alternatives of the variant, the ones that write a
  // file; the picture kinds write to pipe:1 and get an empty path. Reordering the alternatives of
  // Ausgabeart would break this test on the index.
  return args_mit_eingaengen(a, art.index() <= 1 ? "out.mp4" : "", encoder, q, art);
}

// Gives the argument right after -filter_complex. A list without that flag and a list with an
// empty graph both yield "", so this helper can't tell them apart.
std::string graph_von(const Liste& args) {
  auto it = std::find(args.begin(), args.end(), "-filter_complex");
  return it == args.end() ? "" : *(it + 1);
}

// What every clip with sound hands its AAC encoder: whole frames of 1024 samples.
const std::string AENC = ";[aout]asetnsamples=n=1024:p=0[aenc]";
// Eleven arguments, so a second input starts at index 11 in the tests below. -ss and -t stand
// before -i and therefore limit what is read; the timestamps seen by the graph start near zero,
// not at second 1.
const Liste KOPF = {"-y", "-hide_banner", "-nostats", "-progress", "pipe:1", "-ss", "1.0000", "-t", "3.0000", "-i", "q.mp4"};
// The -t here stands after the inputs and limits the output, separately from the one in KOPF. A
// job whose length differs from the range read needs its own value at this place.
const Liste X264 = {"-c:v", "libx264", "-preset", "veryfast", "-crf", "21", "-pix_fmt", "yuv420p", "-movflags",
                    "+faststart", "-t", "3.0000", "out.mp4"};

// Takes the first list by value, so the shared constants stay unchanged when calls are nested.
Liste plus(Liste a, const Liste& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ArgsBauen, BereichMitQuellton) {
  const Liste erwartet =
      plus(plus(KOPF, {"-filter_complex",
                       "[0:v]" + S1920 + "[vout];[0:a]" + FMT + ",afade=t=in:d=0.400,afade=t=out:st=2.250:d=0.750[aout]" + AENC,
                       "-map", "[vout]", "-map", "[aenc]", "-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-ac", "2"}),
           X264);
  EXPECT_EQ(bauen(bereich()), erwartet);
  // An empty encoder name and one the builder has no special list for both fall back to the
  // libx264 arguments, without an error.
  EXPECT_EQ(bauen(bereich(), Clip{}, ""), erwartet);
  EXPECT_EQ(bauen(bereich(), Clip{}, "h264_videotoolbox"), erwartet);

  auto stumm = bereich();
  stumm.original_ton = false;
  // Without sound the graph ends at [vout], and -an replaces the audio map together with all AAC
  // options.
  const Liste ohne_ton = plus(plus(KOPF, {"-filter_complex", "[0:v]" + S1920 + "[vout]", "-map", "[vout]", "-an"}), X264);
  EXPECT_EQ(bauen(stumm), ohne_ton);
  // A source without a sound track gives the same list as a job with its sound switched off;
  // otherwise the graph would name an [0:a] that ffmpeg can't find.
  EXPECT_EQ(bauen(bereich(), Clip{}, ENCODER_SOFTWARE, QuelleInfo{25, 1920, 1080, 60, false}), ohne_ton);

  // factors at or below 1.000001 leave the camera off
  auto flach = bereich();
  // The points sit off centre at 0.2 and 0.8, so a camera that did run would show up as a zoompan
  // step and break the comparison.
  flach.zoom = std::vector<ZoomPunkt>{{0, 1.000001, 0.2, 0.2}, {2, 1, 0.8, 0.8}};
  EXPECT_EQ(bauen(flach), erwartet);
}

TEST(ArgsBauen, HardwareEncoderLaedtDasBildHoch) {
  const auto args = bauen(bereich(), Clip{}, ENCODER_VAAPI);
  // The device has to be named before the first input, so the five general options are followed
  // directly by -vaapi_device.
  const Liste kopf(args.begin(), args.begin() + 7);
  EXPECT_EQ(kopf, (Liste{"-y", "-hide_banner", "-nostats", "-progress", "pipe:1", "-vaapi_device", VAAPI_GERAET}));
  // The VAAPI encoder takes frames from graphics memory, so the finished picture is converted to
  // nv12 and uploaded as the last video step. The map then has to name [vhw], since [vout] is
  // already consumed.
  EXPECT_NE(graph_von(args).find("[vout];[vout]format=nv12,hwupload[vhw];[0:a]"), std::string::npos);
  // Counted from the end: twelve arguments for maps and sound, nine for video and target. The
  // front of the list can grow without moving this slice.
  const Liste ende(args.end() - 21, args.end());
  EXPECT_EQ(ende, (Liste{"-map", "[vhw]", "-map", "[aenc]", "-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-ac", "2",
                         "-c:v", "h264_vaapi", "-qp", "21", "-movflags", "+faststart", "-t", "3.0000", "out.mp4"}));
  EXPECT_EQ(std::count(args.begin(), args.end(), "-pix_fmt"), 0);
}

TEST(ArgsBauen, MusikMitTaktUndLage) {
  auto a = bereich();
  a.musik_pfad = "t.mp3";
  // Start in the title, speed and method. Three seconds of clip use 3 * 1.04 = 3.12 s of the
  // title, so the cut runs from 0.5 to 3.62, and asetrate is 48000 * 1.04 = 49920. The input is
  // read 2 s further, to 5.620.
  a.takt = TaktAuftrag{0.5, 1.04, "asetrate"};
  // with a tempo-fitted title the source's sound is not mixed in
  const auto args = bauen(a);
  const Liste musik(args.begin() + 11, args.begin() + 17);
  EXPECT_EQ(musik, (Liste{"-stream_loop", "-1", "-t", "5.620", "-i", "t.mp3"}));
  EXPECT_EQ(graph_von(args),
            "[0:v]" + S1920 + "[vout];[1:a]" + FMT +
                ",atrim=start=0.5000:end=3.6200,asetpts=PTS-STARTPTS,asetrate=49920,aresample=48000,"
                "atrim=duration=3.000,asetpts=PTS-STARTPTS,loudnorm=I=-14:TP=-1.5:LRA=11,aresample=48000,"
                "afade=t=in:d=0.400,afade=t=out:st=2.250:d=0.750[aout]" + AENC);
  a.musik_lage = MusikLage{0.5, 9, 0};  // bis beyond the clip: clamped to 3
  const auto mit_lage = bauen(a);
  // The music now covers 0.5 to 3, that is 2.5 s of clip or 2.6 s of title: 0.5 + 2.6 + 2 = 5.1.
  // The fades follow the music's own span, 2.5 / 4 = 0.625, and the delay then moves it to its
  // place in the clip.
  EXPECT_EQ(mit_lage[14], "5.100");
  EXPECT_NE(graph_von(mit_lage).find("afade=t=out:st=1.875:d=0.625,adelay=delays=24000S:all=1,apad=whole_dur=3.0000,"
                                     "asetpts=N/SR/TB[aout]"),
            std::string::npos);
}

TEST(ArgsBauen, MusikOhneTaktWirdGemischt) {
  auto a = bereich();
  a.musik_pfad = "t.mp3";
  // Above the allowed range: the graph below shows it lowered to volume=1.000.
  a.musik_lautstaerke = 1.7;
  // Music from second 1 to 2.5 of the clip, taken from second 4 of the title. That gives a cut of
  // 1.5 s, a delay of 48000 samples and silence padded up to the full 3 s, so both inputs of the
  // mix have the same length.
  a.musik_lage = MusikLage{1, 2.5, 4};
  const auto args = bauen(a);
  EXPECT_EQ(args[14], "6.000");  // lied_ab + span + 0.5
  EXPECT_EQ(graph_von(args),
            "[0:v]" + S1920 + "[vout];[1:a]" + FMT +
                ",atrim=start=4.0000:duration=1.5000,asetpts=PTS-STARTPTS,afade=t=in:d=0.250,afade=t=out:st=1.125:"
                "d=0.375,adelay=delays=48000S:all=1,apad=whole_dur=3.0000,asetpts=N/SR/TB,volume=1.000[bed];[0:a]" +
                FMT +
                "[voice];[voice][bed]amix=inputs=2:duration=longest:dropout_transition=0:normalize=0[mx];"
                "[mx]loudnorm=I=-16:TP=-1.5:LRA=11,aresample=48000,afade=t=in:d=0.400,afade=t=out:st=2.250:d=0.750[aout]" + AENC);
  // With nothing to mix, amix is replaced by anull, which only passes the bed on under the name
  // [mx]; the loudness step after it stays the same in both cases.
  a.original_ton = false;
  a.musik_lage.reset();
  EXPECT_NE(graph_von(bauen(a)).find("[1:a]" + FMT + ",volume=1.000[bed];[bed]anull[mx];[mx]loudnorm"),
            std::string::npos);
}

TEST(ArgsBauen, QuelltonSegmente) {
  auto a = bereich();
  a.original_ton = false;
  // Source seconds 2 to 3, placed at 0.5 s in the clip, level 1, fades of 0.1 s each. The segment
  // opens the source a second time as its own input, so its range is independent of the clip's.
  a.o_ton = {{2, 3, 0.5, 1, 0.1, 0.1}};
  const auto args = bauen(a);
  const Liste eingang(args.begin() + 11, args.begin() + 17);
  EXPECT_EQ(eingang, (Liste{"-ss", "2.0000", "-t", "1.0000", "-i", "q.mp4"}));
  EXPECT_EQ(graph_von(args), "[0:v]" + S1920 + "[vout];[1:a]" + FMT +
                                 ",atrim=duration=1.0000,asetpts=PTS-STARTPTS,volume=1.000,afade=t=in:d=0.100,"
                                 "afade=t=out:st=0.900:d=0.100,adelay=delays=24000S:all=1,apad=whole_dur=3.0000,"
                                 "asetpts=N/SR/TB[ot0];[ot0]anull[aout]" + AENC);
  EXPECT_NE(std::find(args.begin(), args.end(), "[aenc]"), args.end());

  a.original_ton = true;  // the source's sound becomes the ground under the segment
  const auto g = graph_von(bauen(a));
  // The clip's fades are applied to the ground before the mix, so the segments keep their own
  // fades only.
  EXPECT_NE(g.find("afade=t=out:st=2.250:d=0.750[agrund];[1:a]"), std::string::npos);
  EXPECT_NE(g.find("[agrund][ot0]amix=inputs=2:duration=longest:dropout_transition=0:normalize=0[aout]"),
            std::string::npos);

  // Five seconds placed at 2.5 leave room for 3 - 2.5 = 0.5 s. Level 3 becomes 1.5, the fade-in of
  // 0 becomes 0.005 s, and the fade-out of 9 becomes half the segment, 0.25 s.
  a.o_ton.push_back({0, 5, 2.5, 3, 0, 9});  // shortened to end with the clip; level and fades clamped
  const auto g2 = graph_von(bauen(a));
  EXPECT_NE(g2.find("[2:a]" + FMT + ",atrim=duration=0.5000,asetpts=PTS-STARTPTS,volume=1.500,afade=t=in:d=0.005,"
                    "afade=t=out:st=0.250:d=0.250,adelay=delays=120000S:all=1,apad=whole_dur=3.0000,asetpts=N/SR/TB[ot1]"),
            std::string::npos);
  EXPECT_NE(g2.find("[agrund][ot0][ot1]amix=inputs=3:"), std::string::npos);
  // a source without sound gets no segments
  EXPECT_EQ(graph_von(bauen(a, Clip{}, ENCODER_SOFTWARE, QuelleInfo{25, 1920, 1080, 60, false})).find("[ot"),
            std::string::npos);
}

TEST(ArgsBauen, SegmentEingaengeZaehlenSpurMaskeSaal) {
  auto a = bereich();
  a.musik_pfad = "t.mp3";
  a.o_ton = {{2, 3, 0.5, 1, 0.1, 0.1}};
  a.blende = BlendeAuftrag{};
  a.blende->spur_pfad = "s.y";
  a.blende->breite = 64;
  a.blende->hoehe = 36;
  a.blende->fps = 15;
  a.blende->staerke_px = 18;
  // Segments come after all other inputs: source 0, music 1, focus track 2, so the segment is 3.
  // The mask and then the plate each push it up by one, which the next two steps check.
  EXPECT_NE(graph_von(bauen(a)).find("[3:a]" + FMT), std::string::npos);
  a.blende->maske_pfad = "k.mkv";
  EXPECT_NE(graph_von(bauen(a)).find("[4:a]" + FMT), std::string::npos);
  a.blende->saal_pfad = "p.mkv";
  const auto args = bauen(a);
  EXPECT_NE(graph_von(args).find("[5:a]" + FMT), std::string::npos);
  // Starts at 17: eleven arguments for the source and six for the music. The track is raw bytes
  // without a header, so format, size and rate must be given before its -i; the two video files
  // need none of that.
  const Liste spur(args.begin() + 17, args.begin() + 33);
  EXPECT_EQ(spur, (Liste{"-f", "rawvideo", "-pix_fmt", "gray", "-video_size", "64x36", "-framerate", "15", "-t",
                         "3.000", "-i", "s.y", "-i", "k.mkv", "-i", "p.mkv"}));
  const auto g = graph_von(args);
  EXPECT_EQ(g.substr(0, 20), "[0:v]fps=25.0000,sca");
  EXPECT_NE(g.find("[2:v]format=gray,fps=25.0000,tpad"), std::string::npos);
  EXPECT_NE(g.find("[3:v]format=gray,fps=25.0000[bl_k0];[bl_k0][vref]"), std::string::npos);
  EXPECT_NE(g.find("[4:v]fps=25.0000,format=gbrp16le[bl_saal0]"), std::string::npos);
  EXPECT_NE(g.find("maskedmerge,format=yuv420p[vout]"), std::string::npos);
}

BlendeAuftrag blende_auftrag() {
  BlendeAuftrag b;
  b.spur_pfad = "s.y";
  b.breite = 64;
  b.hoehe = 36;
  b.fps = 15;
  b.staerke_px = 18;
  return b;
}

TEST(ArgsBauen, KameraMitUndOhneBlende) {
  auto a = bereich();
  // Camera points are in clip seconds, while zoompan counts output frames: second 2 at 30 fps is
  // frame 60, where the ramp from factor 1 to 2 ends.
  a.zoom = std::vector<ZoomPunkt>{{0, 1, 0.5, 0.5}, {2, 2, 0.4, 0.6}};
  const QuelleInfo uhd{30, 3840, 2160, 60, true};
  const auto g = graph_von(bauen(a, Clip{}, ENCODER_SOFTWARE, uhd));
  // The working picture may be twice 1920 wide because the camera goes up to factor 2; the
  // tightest crop of 3840 pixels still holds 1920 real ones. The output size is fixed at 1920x1080
  // in zoompan.
  EXPECT_EQ(g.substr(0, g.find(";[0:a]")),
            "[0:v]fps=30.0000,scale=w='min(3840,iw)':h='min(3840,ih)':force_original_aspect_ratio=decrease,"
            "scale=w='trunc(iw/2)*2':h='trunc(ih/2)*2',setsar=1,format=yuv420p[varbeit];[varbeit]zoompan=z='"
            "if(lt(on,0.0000),1.0000,if(lt(on,60.0000),lerp(1.0000,2.0000,(on-0.0000)/60.0000),2.0000))':x='iw*("
            "if(lt(on,0.0000),0.5000,if(lt(on,60.0000),lerp(0.5000,0.4000,(on-0.0000)/60.0000),0.4000)))-iw/zoom/2'"
            ":y='ih*(if(lt(on,0.0000),0.5000,if(lt(on,60.0000),lerp(0.5000,0.6000,(on-0.0000)/60.0000),0.6000)))-"
            "ih/zoom/2':d=1:fps=30.0000:s=1920x1080[vout]");
  a.blende = blende_auftrag();
  const auto gb = graph_von(bauen(a, Clip{}, ENCODER_SOFTWARE, uhd));
  // working width at the zoom limit 3840: the full 3840, so k = 7
  EXPECT_NE(gb.find("[0:v]fps=30.0000,scale=w='min(3840,iw)'"), std::string::npos);
  EXPECT_NE(gb.find("trunc(iw/7/2)*2"), std::string::npos);
  // The blur comes before the camera, so blur and focus track work on the full picture and the
  // zoom crops the finished result.
  EXPECT_NE(gb.find("maskedmerge,format=yuv420p[varbeit];[varbeit]zoompan"), std::string::npos);
}

TEST(ArgsBauen, StueckeForm) {
  auto a = bereich();
  // The order of the list is the order in the clip: seconds 3 to 4 play before 1 to 2.5.
  a.stuecke = std::vector<vesk::auftrag::Stueck>{{3, 4}, {1, 2.5}};
  const auto args = bauen(a);
  // The source is opened once, 0.02 s before the earliest piece, with no read limit. That is half
  // a frame at 25 fps: the frame at source second 3 arrives at 2.02, clear of the cut at 2.0, so
  // rounding can't drop it.
  EXPECT_EQ(Liste(args.begin(), args.begin() + 9),
            (Liste{"-y", "-hide_banner", "-nostats", "-progress", "pipe:1", "-ss", "0.9800", "-i", "q.mp4"}));
  const auto g = graph_von(args);
  EXPECT_EQ(g.substr(0, 68), "[0:v]trim=start=2.0000:end=3.0000,setpts=PTS-STARTPTS[plenvik0v];[0:");
  EXPECT_NE(g.find("concat=n=2:v=1:a=1[vsrc][asrc];[vsrc]" + S1920 + "[vout];[asrc]" + FMT), std::string::npos);
  // The output length is the sum of the pieces, 1 + 1.5 s, not the job's start to end.
  EXPECT_EQ(args[args.size() - 2], "2.5000");
}

TEST(ArgsBauen, Maskenbilder) {
  // Music, segment and blur are set on purpose: none of them may appear in the list, as this kind
  // delivers only small raw frames.
  auto a = bereich();
  a.musik_pfad = "t.mp3";
  a.o_ton = {{2, 3, 0.5, 1, 0.1, 0.1}};
  a.blende = blende_auftrag();
  const Liste erwartet = {"-y", "-loglevel", "error", "-nostdin", "-hide_banner", "-nostats", "-ss", "1.0000", "-t",
                          "3.0000", "-i", "q.mp4", "-filter_complex",
                          "[0:v]fps=25.0000," + S1920 + ",format=yuv420p,scale=256:144:flags=area,format=rgb24[kout]",
                          "-map", "[kout]", "-an", "-t", "3.0000", "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"};
  EXPECT_EQ(bauen(a, Maskenbilder{256, 144, std::nullopt}), erwartet);
  // The third value replaces the 1920 limit of the working size; the 256x144 output is not
  // affected by it. Index 13 is the graph, right after -filter_complex.
  const auto mit_kante = bauen(a, Maskenbilder{256, 144, 640u});
  EXPECT_NE(mit_kante[13].find("min(640,iw)"), std::string::npos);

  auto folge = bereich();
  FolgeTeil t;
  t.von = 10;
  t.bis = 12;
  // A camera on the part, which the expected graph ignores: no zoompan step and no larger working
  // size.
  t.zoom = {{0, 1.5, 0.5, 0.5}};
  folge.folge = std::vector<FolgeTeil>{t};
  const auto f = bauen(folge, Maskenbilder{256, 144, std::nullopt});
  EXPECT_EQ(f[13], "[0:v]trim=start=0.0000:end=2.0000,setpts=PTS-STARTPTS[folge0v];"
                   "[folge0v]concat=n=1:v=1:a=0[lauf0v];[lauf0v]fps=25.0000,scale=w='min(1920,iw)':h='min(1920,ih)'"
                   ":force_original_aspect_ratio=decrease,scale=w='trunc(iw/2)*2':h='trunc(ih/2)*2',setsar=1,"
                   "format=yuv420p,scale=256:144:flags=area,format=rgb24[kout]");
}

TEST(ArgsBauen, NurTon) {
  auto a = bereich();
  a.original_ton = false;
  // Differs from the sound of a clip: -vn drops the picture, the rate is 160k, and the container
  // is named by -f mp4. The job has no sound contribution, so the graph argument is empty.
  const Liste erwartet = {"-y", "-hide_banner", "-nostats", "-progress", "pipe:1", "-ss", "1.0000", "-t", "3.0000",
                          "-i", "q.mp4", "-filter_complex", "", "-map", "[aout]", "-vn", "-c:a", "aac", "-b:a", "160k",
                          "-ar", "48000", "-ac", "2", "-movflags", "+faststart", "-t", "3.0000", "-f", "mp4", "out.mp4"};
  EXPECT_EQ(bauen(a, NurTon{}), erwartet);
}

TEST(ArgsBauen, FolgeMitErsatzdateien) {
  auto a = bereich();
  FolgeTeil t0, t1;
  t0.von = 10;
  t0.bis = 12;
  t1.von = 20;
  t1.bis = 21;
  // One second at half speed lasts two, so the sequence is 2 + 1 / 0.5 = 4 s long, which is the
  // read length of the music below.
  t1.tempo = 0.5;
  t1.zeitlupe_pfad = "z.mkv";
  a.folge = std::vector<FolgeTeil>{t0, t1};
  a.musik_pfad = "t.mp3";
  const auto clip = bauen(a);
  // The slow part comes from z.mkv alone, so source seconds 20 to 21 are not opened. That makes
  // z.mkv input 1 and the music input 2.
  EXPECT_EQ(Liste(clip.begin() + 5, clip.begin() + 19),
            (Liste{"-ss", "9.9800", "-t", "2.0200", "-i", "q.mp4", "-i", "z.mkv", "-stream_loop", "-1", "-t", "4.000",
                   "-i", "t.mp3"}));
  EXPECT_NE(graph_von(clip).find("[2:a]" + FMT + ",volume=0.700[bed]"), std::string::npos);
  // For sound alone the prepared picture file is left out, and the second part is read from the
  // source again, also 0.02 s early.
  const auto ton = bauen(a, NurTon{});
  EXPECT_EQ(Liste(ton.begin() + 11, ton.begin() + 17), (Liste{"-ss", "19.9800", "-t", "1.0200", "-i", "q.mp4"}));
  // Nahbilder: frames of the sequence without camera, converted from the named colour space
  const auto nah = bauen(a, Nahbilder{"bt709", "tv"});
  EXPECT_EQ(Liste(nah.begin(), nah.begin() + 6), (Liste{"-y", "-loglevel", "error", "-nostdin", "-hide_banner", "-nostats"}));
  EXPECT_EQ(std::count(nah.begin(), nah.end(), "t.mp3"), 0);
  const auto g = graph_von(nah);
  // the prepared file is read as it is; the source cut of its run is brought to the working size
  EXPECT_NE(g.find("[1:v]setpts=PTS-STARTPTS,setsar=1[folge1v]"), std::string::npos) << g;
  EXPECT_NE(g.find(",setpts=PTS-STARTPTS,scale=w='min(1920,iw)'"), std::string::npos) << g;
  const std::string schluss =
      ";[vout]scale=1920:1080:in_color_matrix=bt709:in_range=tv:flags=accurate_rnd+full_chroma_int,format=rgb24[nah]";
  // Compares only the end of the graph. A graph shorter than the expected text would make substr
  // throw and fail the test.
  EXPECT_EQ(g.substr(g.size() - schluss.size()), schluss);
  EXPECT_EQ(nah.back(), "pipe:1");
}

}  // namespace
