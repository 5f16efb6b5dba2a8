// The beat engine: resampler counts, mel stitching, chunking, attribution, peak picking, and the
// whole engine on synthetic click tracks with the stand-in models.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <numeric>

#include "audio.hpp"
#include "fehler.hpp"
#include "inference.hpp"
#include "mel.hpp"
#include "postprocessing.hpp"
#include "stream.hpp"
#include "tamrola.hpp"

namespace {

using namespace tamrola;
using runtime::Tensor;

// Gives the message of an Error, or an empty string when nothing is thrown, so comparing with a
// text also fails if the error stays away. Exceptions of other types pass through and fail the
// test.
std::string fehler_von(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

// Feeds x in pieces of stueck samples, the last one possibly shorter, and collects what push and
// finish append to out. stueck must be above 0, or the loop would not advance.
std::vector<float> resample(const std::vector<float>& x, std::uint32_t von, std::uint32_t nach,
                            std::size_t stueck) {
  audio::StreamResampler r(von, nach);
  std::vector<float> out;
  for (std::size_t pos = 0; pos < x.size(); pos += stueck) {
    std::size_t n = std::min(stueck, x.size() - pos);
    r.push(std::span<const float>(x).subspan(pos, n), out);
  }
  r.finish(out);
  return out;
}

// Repeatable noise from a linear congruential generator, whose unsigned overflow is well defined.
// The shift keeps 24 bits, which a float holds exactly, so the values lie from −0.5 up to but not
// including 0.5.
std::vector<float> rauschen(std::size_t n) {
  std::vector<float> x(n);
  std::uint32_t s = 12345;
  for (auto& v : x) {
    s = s * 1664525u + 1013904223u;
    v = static_cast<float>(s >> 8) / 16777216.0f - 0.5f;
  }
  return x;
}

TEST(TamrolaResampler, AnzahlIstFloorNMinusZweiMalVerhaeltnisUnabhaengigVonDerTeilung) {
  struct Fall {
    std::size_t n;
    std::uint32_t rate;
  };
  for (Fall f : {Fall{1, 44100}, Fall{2, 44100}, Fall{3, 44100}, Fall{100, 48000}, Fall{8191, 44100},
                 Fall{8192, 48000}, Fall{8193, 16000}, Fall{50000, 44100}, Fall{70001, 8000}, Fall{30000, 96000}}) {
    auto x = rauschen(f.n);
    const double ratio = 22050.0 / f.rate;
    // For 100 samples at 48 kHz this is 98 · 0.459375 = 45.02, so 45. A single sample would give a
    // negative count, hence the lower bound of 0.
    const auto soll = static_cast<std::size_t>(std::max(0.0, std::floor((double(f.n) - 2.0) * ratio)));
    auto ganz = resample(x, f.rate, 22050, f.n);
    ASSERT_EQ(ganz.size(), soll) << f.n << " @ " << f.rate;
    for (std::size_t stueck : {std::size_t{1000}, std::size_t{8192}, std::size_t{777}, std::size_t{20000}}) {
      // The 50,000, 70,001 and 30,000 sample inputs are not split into pieces of 777; the other
      // splits still cover them.
      if (f.n > 20000 && stueck == 777) continue;
      // Compares the samples themselves, not just their number: the resampler must carry its state
      // across pushes without the piece size leaving a trace.
      EXPECT_EQ(resample(x, f.rate, 22050, stueck), ganz) << f.n << " @ " << f.rate << " in " << stueck;
    }
  }
}

// 5,000 samples are held back entirely until finish, which then yields (5000 − 2) / 2 = 2,499. A
// caller that forgets finish would lose them all.
TEST(TamrolaResampler, KleinerPushGibtNochNichtsHerausUndFinishDenRest) {
  audio::StreamResampler r(44100, 22050);
  std::vector<float> out;
  r.push(rauschen(5000), out);
  EXPECT_TRUE(out.empty());
  r.finish(out);
  EXPECT_EQ(out.size(), 2499u);
}

TEST(TamrolaResampler, OhneVerzoegerungSinusBleibtPhasengleich) {
  // A 500 Hz sine at 44.1 kHz must come out as the same sine at 22,050 Hz: no start delay.
  std::vector<float> x(44100);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(2 * std::numbers::pi * 500.0 * i / 44100.0);
  auto y = resample(x, 44100, 22050, 4096);
  double fehler = 0;
  // Leaves out the start and the last 2,000 or so of the 22,049 outputs, where the sine begins and
  // breaks off. A delay of a single output sample would already cause an error of about 0.14, far
  // above the limit.
  for (std::size_t k = 1000; k < 20000; ++k) {
    fehler = std::max(fehler, std::fabs(y[k] - std::sin(2 * std::numbers::pi * 500.0 * k / 22050.0)));
  }
  EXPECT_LT(fehler, 1e-3);
}

// A rate of 0 is rejected on construction, while missing input shows up in finish, since until
// then samples could still arrive.
TEST(TamrolaResampler, FehlerTexte) {
  EXPECT_EQ(fehler_von([] { audio::StreamResampler(0, 22050); }),
            "invalid sample rate: cannot resample from 0 Hz to 22050 Hz");
  EXPECT_EQ(fehler_von([] {
              audio::StreamResampler r(44100, 22050);
              std::vector<float> out;
              r.finish(out);
            }),
            "cannot resample empty input");
}

// A mel model that reports, for frame j of its segment, the sample at j·441 in every band (the
// ramp makes that the absolute index), and counts its runs.
struct RampenMel : runtime::Model {
  // The tests change this and frame_fehler to make the model return a shape the stream must
  // refuse.
  std::size_t baender = mel::BANDS;
  int laeufe = 0;
  long frame_fehler = 0;
  runtime::Outputs run(const runtime::Inputs& in) override {
    ++laeufe;
    const auto& x = in.at(0).second.data;
    // One frame per full hop plus one, so 1,000 samples give 3 frames. The last frame may point
    // just past the samples, which is why the read below is clamped.
    const std::size_t t = x.size() / mel::HOP + 1 + frame_fehler;
    Tensor out{{1, t, baender}, std::vector<float>(t * baender)};
    for (std::size_t j = 0; j < t; ++j)
      for (std::size_t b = 0; b < baender; ++b) out.data[j * baender + b] = x[std::min(j * mel::HOP, x.size() - 1)];
    return {{"mel_spectrogram", out}};
  }
};

TEST(TamrolaMel, FensterSetzenDieRampeLueckenlosZusammen) {
  // The smallest input that fills a window: 1,536 hops of progress plus 27,783 samples, or 63
  // hops, that the next window sees again. The sizes around it test both sides of that boundary.
  const std::size_t fenster = 1536 * 441 + 27783;
  const std::size_t zwei = 2 * 1536 * 441 + 27783 + 5;
  for (std::size_t n : {std::size_t{1}, std::size_t{440}, std::size_t{441}, std::size_t{100000}, fenster - 1, fenster,
                        fenster + 1, zwei, std::size_t{1700000}}) {
    std::vector<float> rampe(n);
    std::iota(rampe.begin(), rampe.end(), 0.0f);
    const std::size_t t = n / 441 + 1;
    for (std::size_t stueck : {n, std::size_t{8192}, std::size_t{300001}}) {
      RampenMel modell;
      mel::MelStream s(1536);
      for (std::size_t pos = 0; pos < n; pos += stueck)
        s.push(modell, std::span<const float>(rampe).subspan(pos, std::min(stueck, n - pos)));
      auto spec = s.finish(modell);
      ASSERT_EQ(spec.shape, (std::vector<std::size_t>{1, t, 128})) << n;
      // As the value is the absolute sample index, a dropped, repeated or shifted frame at a seam
      // shows at once. The indices stay below 2^24 and are exact as floats. For 441 samples the
      // second frame is clamped to index 440.
      for (std::size_t i = 0; i < t; ++i) ASSERT_EQ(spec.data[i * 128 + 77], float(std::min(i * 441, n - 1))) << n << " frame " << i;
      // Each full window is one run, and finish adds one for the rest. An input of exactly one
      // window therefore takes two runs, one sample less takes one.
      EXPECT_EQ(modell.laeufe, static_cast<int>(n < fenster ? 1 : (n - 27783) / (1536 * 441) + 1)) << n;
    }
  }
}

// 1,000 samples should give 3 frames of 128 bands. The first model is wrong in the bands, the
// second in the frames, and each has its own message.
TEST(TamrolaMel, FehlerTexte) {
  RampenMel vierundsechzig;
  vierundsechzig.baender = 64;
  EXPECT_EQ(fehler_von([&] {
              mel::MelStream s(1536);
              s.push(vierundsechzig, std::vector<float>(1000));
              s.finish(vierundsechzig);
            }),
            "Unexpected mel shape: [1, 3, 64]");
  RampenMel falsch;
  falsch.frame_fehler = 1;
  EXPECT_EQ(fehler_von([&] {
              mel::MelStream s(1536);
              s.push(falsch, std::vector<float>(1000));
              s.finish(falsch);
            }),
            "mel graph returned 4 frames for 1000 samples, expected 3 (is the mel model's hop 441?)");
  EXPECT_EQ(fehler_von([&] { mel::MelStream(1536).finish(falsch); }),
            "cannot compute a mel spectrogram of empty input");
  // An unusable window size is refused by the constructor, before any samples arrive.
  EXPECT_THROW(mel::MelStream(100), std::logic_error);
}

// Chunks start at −6 and advance by 1,488, the frames left of 1,500 after 6 border frames on each
// side. The last one is pulled back to end 6 frames after the input: 3,000 + 6 − 1,500 = 1,506.
// Short input gives a shorter chunk, 1 + 12 = 13 for one frame, and no frames give no chunk.
TEST(TamrolaChunks, StartsUndPolster) {
  struct Fall {
    std::size_t t;
    std::vector<std::int32_t> starts;
    std::vector<std::size_t> laengen;
  };
  for (const Fall& f : {Fall{0, {}, {}}, Fall{1, {-6}, {13}}, Fall{1488, {-6}, {1500}}, Fall{1489, {-6, -5}, {1500, 1500}},
                        Fall{2976, {-6, 1482}, {1500, 1500}}, Fall{2977, {-6, 1482, 1483}, {1500, 1500, 1500}},
                        Fall{3000, {-6, 1482, 1506}, {1500, 1500, 1500}}}) {
    auto starts = inference::generate_starts(f.t);
    EXPECT_EQ(starts, f.starts) << f.t;
    // Filled with ones so that zero padding can be told from copied frames.
    Tensor spec{{1, f.t, 128}, std::vector<float>(f.t * 128, 1.0f)};
    for (std::size_t i = 0; i < starts.size(); ++i) {
      auto c = inference::extract_chunk(spec, starts[i]);
      EXPECT_EQ(c.shape[1], f.laengen[i]) << f.t << " start " << starts[i];
      // Padding is zero, real frames are copied.
      for (std::size_t k = 0; k < c.shape[1]; ++k) {
        // Signed, because the first chunk starts before frame 0.
        const std::int64_t frame = starts[i] + static_cast<std::int64_t>(k);
        const float soll = frame >= 0 && frame < static_cast<std::int64_t>(f.t) ? 1.0f : 0.0f;
        ASSERT_EQ(c.data[k * 128], soll) << f.t << " start " << starts[i] << " k " << k;
      }
    }
  }
}

// A beat model that returns, per chunk frame, the chunk's band-0 value plus 10,000 × the call's
// number, and notes which chunk (by the band-0 value of its first kept frame) each call had.
struct ZaehlModell : runtime::Model {
  int aufrufe = 0;
  // Points to a map owned by the test, since the model itself disappears into the engine. It must
  // outlive the runs; null means nothing is noted.
  std::map<float, int>* aufruf_von = nullptr;
  std::string beat = "beat", downbeat = "downbeat";
  runtime::Outputs run(const runtime::Inputs& in) override {
    const auto& c = in.at(0).second;
    Tensor b{{1, c.shape[1]}, {}};
    // Frame numbers stay below 10,000 in the test using this, so one value shows both origin and
    // call: 11,500 is frame 1,500 from the second call.
    for (std::size_t k = 0; k < c.shape[1]; ++k) b.data.push_back(c.data[k * 128] + 10000.0f * aufrufe);
    if (aufruf_von) (*aufruf_von)[c.data[inference::BORDER * 128]] = aufrufe;
    ++aufrufe;
    return {{beat, b}, {downbeat, b}};
  }
};

// Writes the absolute frame number into band 0 and leaves the other bands at zero; ZaehlModell
// reads band 0 alone.
struct FesteMel : runtime::Model {
  runtime::Outputs run(const runtime::Inputs& in) override {
    const auto& x = in.at(0).second.data;  // a ramp: x[i] = absolute sample index
    const std::size_t n = x.size() / mel::HOP + 1;
    Tensor out{{1, n, 128}, std::vector<float>(n * 128)};
    for (std::size_t j = 0; j < n; ++j) out.data[j * 128] = std::round(x[std::min(j * mel::HOP, x.size() - 1)] / 441.0f);
    return {{"mel_spectrogram", out}};
  }
};

TEST(TamrolaChunks, UeberlappungGehoertDemFrueherenChunk) {
  // 3,000 frames: chunks at −6, 1,482 and 1,506 (first kept frames 0, 1,488 and 1,512). The first
  // may run while the samples still arrive, the others when they are complete; whatever the order
  // of the calls, each frame holds the output of the earliest chunk that keeps it.
  const std::size_t t = 3000;
  // The shortest input with 3,000 frames. Its last sample has index 2,999 · 441, so even the final
  // frame carries its exact number.
  std::vector<float> rampe((t - 1) * 441 + 1);
  std::iota(rampe.begin(), rampe.end(), 0.0f);
  for (std::size_t stueck : {rampe.size(), std::size_t{100'000}}) {
    std::map<float, int> aufruf_von;
    auto beat = std::make_unique<ZaehlModell>();
    // Has to be set before the model is moved into the engine.
    beat->aufruf_von = &aufruf_von;
    Tamrola engine(std::make_unique<FesteMel>(), std::move(beat));
    Analysis analyse = engine.begin(22050);
    for (std::size_t pos = 0; pos < rampe.size(); pos += stueck)
      analyse.push(std::span<const float>(rampe).subspan(pos, std::min(stueck, rampe.size() - pos)));
    auto a = analyse.finish();
    ASSERT_EQ(aufruf_von.size(), 3u);
    EXPECT_EQ(aufruf_von.at(0), 0) << "the first chunk runs once its frames are known";
    ASSERT_EQ(a.beat_logits.size(), t);
    for (std::size_t i = 0; i < t; ++i) {
      // Frames 1,512 to 2,975 are kept by both the second and the third chunk and belong to the
      // second; the third supplies just 2,976 onwards.
      const float erster = i <= 1487 ? 0 : (i <= 2975 ? 1488 : 1512);
      ASSERT_EQ(a.beat_logits[i], float(i) + 10000.0f * aufruf_von.at(erster)) << stueck << " frame " << i;
    }
  }
}

// The second name is a fallback for the first. A found output is taken out of the map, which is
// why the later error lists "x" alone as available.
TEST(TamrolaChunks, AusgangsNamenUndFehlendeNamen) {
  runtime::Outputs o{{"beat_logits", Tensor{{1}, {1}}}, {"x", Tensor{{1}, {2}}}};
  EXPECT_EQ(inference::extract_output(o, "beat", "beat_logits").data, std::vector<float>{1});
  EXPECT_EQ(o.size(), 1u);
  EXPECT_EQ(fehler_von([&] { inference::extract_output(o, "downbeat", "downbeat_logits"); }),
            "Model missing output 'downbeat' (also tried 'downbeat_logits'). Available: [\"x\"]");
}

TEST(TamrolaPeaks, KandidatenVerschmelzenUndEinrasten) {
  // 300 frames at −1, below the peak threshold, with single frames raised.
  auto logits = [](std::vector<std::pair<std::size_t, float>> werte) {
    std::vector<float> l(300, -1.0f);
    for (auto [i, v] : werte) l[i] = v;
    return l;
  };
  // A logit of exactly 0 is not a peak; it must be above.
  EXPECT_EQ(postprocessing::find_peaks(logits({{50, 0.0f}})), std::vector<double>{});
  EXPECT_EQ(postprocessing::find_peaks(logits({{100, 1.0f}, {101, 1.0f}})), std::vector<double>{100.5});
  // Neighbours merge into a running mean: 100 and 101 become 100.5, and 102 is then 1.5 away, too
  // far to join.
  EXPECT_EQ(postprocessing::find_peaks(logits({{100, 1.0f}, {101, 1.0f}, {102, 1.0f}})),
            (std::vector<double>{100.5, 102}));
  // Within a few frames the higher value wins, so 100 is suppressed; the next case shows that the
  // first and last frame can be peaks.
  EXPECT_EQ(postprocessing::find_peaks(logits({{100, 1.0f}, {103, 2.0f}})), std::vector<double>{103});
  EXPECT_EQ(postprocessing::find_peaks(logits({{0, 1.0f}, {299, 1.0f}})), (std::vector<double>{0, 299}));

  // Midpoint snaps to the earlier beat; two downbeats on one beat leave one.
  EXPECT_EQ(postprocessing::snap_downbeats_to_beats({1.0f, 2.0f}, {1.5f, 1.1f, 0.2f, 9.0f}),
            (std::vector<float>{1.0f, 2.0f}));
  postprocessing::PeakPicker p;
  // Frames become seconds at 50 per second: the merged peak 100.5 gives 2.01. The downbeat at 2.4
  // snaps to that only beat.
  auto [beats, downbeats] = p.decode(logits({{100, 1.0f}, {101, 1.0f}}), logits({{120, 1.0f}}));
  EXPECT_EQ(beats, std::vector<float>{2.01f});
  EXPECT_EQ(downbeats, std::vector<float>{2.01f});
  // With no beats to snap to, the downbeat keeps its own time of 120 / 50 = 2.4.
  auto [keine, roh] = p.decode(logits({}), logits({{120, 1.0f}}));
  EXPECT_TRUE(keine.empty());
  EXPECT_EQ(roh, std::vector<float>{2.4f});
  EXPECT_EQ(fehler_von([&] { p.decode(std::vector<float>(3), std::vector<float>(4)); }),
            "beat_logits length (3) != downbeat_logits length (4)");
}

// Bad input must fail with a message that names the tensor, and the same model must still compute
// correctly afterwards. For a missing file just the presence of a text is checked.
TEST(TamrolaModelle, InterpreterFehlerTexte) {
  runtime::InterpreterRuntime rt;
  auto m = rt.load_model(VESK_TESTMODELLE "/verdoppeln.onnx");
  EXPECT_EQ(fehler_von([&] { m->run({{"y", Tensor{{1, 4}, {1, 2, 3, 4}}}}); }),
            "onnxruntime: unknown input name 'y'");
  EXPECT_EQ(fehler_von([&] { m->run({{"x", Tensor{{1, 4}, {1, 2, 3}}}}); }),
            "onnxruntime: failed to create input tensor 'x': data length 3 does not match shape [1, 4]");
  EXPECT_EQ(m->run({{"x", Tensor{{1, 4}, {1, 2, 3, 4}}}}).at("y").data, (std::vector<float>{2, 4, 6, 8}));
  EXPECT_FALSE(fehler_von([&] { rt.load_model("/gibt/es/nicht.onnx"); }).empty());
}

// A click track as the fixtures make it: 3 kHz clicks, a 60 Hz kick on every fourth beat.
std::vector<float> klicks(double bpm, double sekunden, double versatz, std::uint32_t rate) {
  std::vector<float> x(static_cast<std::size_t>(sekunden * rate));
  const double p = 60.0 / bpm;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = double(i) / rate;
    if (t < versatz) continue;
    // u is the time since the last beat, w the time since the last bar began; both bursts start
    // there and fade out within 30 and 150 ms.
    const double u = std::fmod(t - versatz, p);
    const double w = std::fmod(t - versatz, 4 * p);
    double v = 0;
    if (u < 0.03) v += 0.6 * std::sin(2 * std::numbers::pi * 3000 * t) * std::exp(-300 * u);
    if (w < 0.15) v += 0.8 * std::sin(2 * std::numbers::pi * 60 * t) * std::exp(-30 * w);
    x[i] = static_cast<float>(v);
  }
  return x;
}

// Expects a beat at versatz and at every period after it, up to 0.05 s before the end, each within
// 20 ms and with no extra ones.
void pruefe_takt(const BeatAnalysis& a, double bpm, double sekunden, double versatz) {
  const double p = 60.0 / bpm;
  std::size_t n = 0;
  for (double b = versatz; b < sekunden - 0.05; b += p, ++n) {
    // Guards the index in the next line; a failed ASSERT leaves just this helper, not the calling
    // test.
    ASSERT_LT(n, a.beats.size());
    EXPECT_NEAR(a.beats[n], b, 0.02) << "beat " << n;
  }
  EXPECT_EQ(a.beats.size(), n);
  for (std::size_t i = 0; i < a.downbeats.size(); ++i) EXPECT_NEAR(a.downbeats[i], a.beats[4 * i], 1e-6);
  // One downbeat per started bar, that is n / 4 rounded up: 6 beats give 2.
  EXPECT_EQ(a.downbeats.size(), (n + 3) / 4);
}

// One engine serves all rates in turn. Input at 22,050 Hz goes straight to the mel stage, other
// rates pass the resampler first, so empty input fails with a different text depending on the
// rate.
TEST(TamrolaEngine, StandInsFindenDieKlicksAuchNachDemResampeln) {
  runtime::InterpreterRuntime rt;
  Tamrola engine(rt, VESK_TESTMODELLE "/mel_spectrogram.onnx", VESK_TESTMODELLE "/tamrola.onnx");
  for (std::uint32_t rate : {22050u, 44100u, 48000u}) {
    SCOPED_TRACE(rate);
    pruefe_takt(engine.analyze_owned(klicks(123, 40, 0.037, rate), rate), 123, 40, 0.037);
  }
  EXPECT_EQ(fehler_von([&] { engine.analyze_owned({1, 2}, 0); }), "invalid sample rate: 0 Hz");
  EXPECT_EQ(fehler_von([&] { engine.analyze_owned({}, 22050); }), "cannot compute a mel spectrogram of empty input");
  EXPECT_EQ(fehler_von([&] { engine.analyze_owned({}, 44100); }), "cannot resample empty input");
  // The engine stays usable after an error.
  EXPECT_EQ(engine.analyze_owned(klicks(120, 3, 0.05, 22050), 22050).beats.size(), 6u);
}

// The results must be equal to the last bit, not merely close, so where the pieces end may not
// influence any stage.
TEST(TamrolaEngine, StueckweiseGefuettertGleichWieAufEinmal) {
  // 75 s: two full mel windows and two chunks that run before the end, at both rates.
  runtime::InterpreterRuntime rt;
  Tamrola engine(rt, VESK_TESTMODELLE "/mel_spectrogram.onnx", VESK_TESTMODELLE "/tamrola.onnx");
  for (std::uint32_t rate : {22050u, 44100u}) {
    const auto x = klicks(123, 75, 0.037, rate);
    const auto ganz = engine.analyze_owned(x, rate);
    // The small piece needs many pushes per mel window; at 22,050 Hz the large one exceeds a whole
    // window of 705,159 samples.
    for (std::size_t stueck : {std::size_t{16384}, std::size_t{777'777}}) {
      Analysis analyse = engine.begin(rate);
      for (std::size_t pos = 0; pos < x.size(); pos += stueck)
        analyse.push(std::span<const float>(x).subspan(pos, std::min(stueck, x.size() - pos)));
      const auto a = analyse.finish();
      EXPECT_EQ(a.spectrogram.data, ganz.spectrogram.data) << rate << " " << stueck;
      EXPECT_EQ(a.beat_logits, ganz.beat_logits) << rate << " " << stueck;
      EXPECT_EQ(a.downbeat_logits, ganz.downbeat_logits) << rate << " " << stueck;
      EXPECT_EQ(a.beats, ganz.beats) << rate << " " << stueck;
      EXPECT_EQ(a.downbeats, ganz.downbeats) << rate << " " << stueck;
    }
    // Checking the whole run is enough, as the piecewise results were just found equal to it.
    pruefe_takt(ganz, 123, 75, 0.037);
  }
}

// This model names its outputs with the fallback names, which the engine must accept with the same
// result. 6 s at 97.3 bpm hold 10 beats and 3 downbeats.
TEST(TamrolaEngine, LogitsNamenWerdenAngenommen) {
  runtime::InterpreterRuntime rt;
  Tamrola engine(rt, VESK_TESTMODELLE "/mel_spectrogram.onnx", VESK_TESTMODELLE "/tamrola_logits.onnx");
  pruefe_takt(engine.analyze_owned(klicks(97.3, 6, 0.021, 22050), 22050), 97.3, 6, 0.021);
}

}  // namespace
