// The close-up stage: working size shared with the reader, key and file names, the part's own job,
// clean-up, time texts, and a whole render through vesk-befehl with the nearest-×4 stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "clips/args.hpp"
#include "auftrag/schluessel.hpp"
#include "auftrag/zeitachse.hpp"
#include "hilfen/fixturen.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"
#include "nah/stufe.hpp"

namespace {

namespace fs = std::filesystem;
namespace nah = vesk::nah;
using vesk::auftrag::ClipAuftrag;
using vesk::auftrag::FolgeTeil;
using vesk::auftrag::QuelleInfo;
using vesk::auftrag::ZoomPunkt;
using json = nlohmann::json;

// Sets the fields a close-up part can carry to non-default values, so the tests can see which of
// them a copy drops and which it keeps. Only nah_pfad stays unset. The zoom path starts at 1 and
// reaches `faktor` after 0.5 s, so a size derived from it has to look past the first key point.
FolgeTeil nahteil(double faktor) {
  FolgeTeil t;
  t.von = 3.25;
  t.bis = 4;
  t.tempo = 0.5;
  t.nah = true;
  t.stumm = true;
  t.blende = 0.4;
  t.uebergang = vesk::auftrag::Uebergang::weich;
  t.zoom = {{0, 1, 0.5, 0.5}, {0.5, faktor, 0.3, 0.6}};
  t.zeitlupe_pfad = "/daten/clips/m.zl-00aa.mkv";
  return t;
}

TEST(NahStufe, ArbeitsgroesseWieDerLeser) {
  struct Fall {
    QuelleInfo q;
    double zoom;
    std::uint32_t breite, hoehe;
  } faelle[] = {
      {{30, 3840, 2160, 10, false}, 2.5, 3840, 2160},
      {{30, 3840, 2160, 10, false}, 1.5, 2880, 1620},
      {{30, 4000, 2251, 10, false}, 1.5, 2880, 1620},  // 1620.72: cut, where a fit would round up
      {{30, 320, 180, 10, false}, 3, 320, 180},
      {{30, 1080, 1920, 10, false}, 3, 1080, 1920},
  };
  for (const auto& f : faelle) {
    ClipAuftrag a;
    a.mark_id = "m";
    a.quelle_pfad = "q.mp4";
    a.folge = std::vector<FolgeTeil>{nahteil(f.zoom)};
    // The size is taken from the part's own job, after copying and wrapping, because the reader is
    // given that same job below. Measuring the full clip job instead could hide a difference
    // between the two.
    const auto teil = nah::teil_auftrag(a, 0, nah::teil_kopie((*a.folge)[0]));
    const auto [b, h] = vesk::auftrag::arbeits_masse(f.q, vesk::auftrag::arbeits_zoom(teil));
    EXPECT_EQ(b, f.breite) << f.q.breite << " " << f.zoom;
    EXPECT_EQ(h, f.hoehe) << f.q.breite << " " << f.zoom;
    // the reader's frames are brought to exactly that size
    const auto args = vesk::clips::args_bauen(teil, "", "", f.q, vesk::clips::Nahbilder{"bt709", "tv"});
    const std::string& graph = *(std::find(args.begin(), args.end(), "-filter_complex") + 1);
    // Both sides must agree to the pixel: the raw frames carry no size of their own, so a one-row
    // difference such as 1620 against 1621 would shift every following frame.
    EXPECT_NE(graph.find("[vout]scale=" + std::to_string(b) + ":" + std::to_string(h) + ":in_color_matrix=bt709"),
              std::string::npos)
        << graph;
  }
}

// The close-up part sits at index 1 behind a default part, so a wrong index shows up both in the
// "m.nah1" id and in the start time of the single part that remains.
TEST(NahStufe, KopieTeilauftragUndSchluessel) {
  ClipAuftrag a;
  a.mark_id = "m";
  a.quelle_pfad = "/q/quelle.mp4";
  a.musik_pfad = "/m.mp3";
  a.original_ton = true;
  a.zoom = std::vector<ZoomPunkt>{{0, 2, 0.5, 0.5}};
  a.blende = vesk::auftrag::BlendeAuftrag{};
  a.o_ton = {{1, 2, 0, 1, 0, 0}};
  FolgeTeil anders;
  a.folge = std::vector<FolgeTeil>{anders, nahteil(3)};
  const auto kopie = nah::teil_kopie((*a.folge)[1]);
  EXPECT_FALSE(kopie.nah || kopie.stumm || kopie.blende || kopie.nah_pfad);
  // The fixture asks for a soft transition, but the copy is rendered alone and has no neighbour to
  // blend with. The slow-motion path survives because it also enters the key below.
  EXPECT_EQ(kopie.uebergang, vesk::auftrag::Uebergang::hart);
  EXPECT_EQ(kopie.zeitlupe_pfad, (*a.folge)[1].zeitlupe_pfad);

  const auto t = nah::teil_auftrag(a, 1, kopie);
  EXPECT_EQ(t.mark_id, "m.nah1");
  EXPECT_FALSE(t.musik_pfad || t.blende || t.zoom || t.original_ton);
  EXPECT_TRUE(t.o_ton.empty());
  ASSERT_EQ(t.folge->size(), 1u);
  EXPECT_EQ((*t.folge)[0].von, 3.25);

  // No key points: the hash of the empty input.
  EXPECT_EQ(nah::zoom_hash({}), fmt::format("{:016x}", vesk::auftrag::siphash13("")));
  const std::string k = nah::schluessel(a.quelle_pfad, kopie, 320, 180, {"bt601", "pc", {}}, 25);
  // The key joins its fields with "|". Times have four decimals, and the slow-motion file appears
  // by name without its folder. Changing the format of any field changes the hash in the file
  // name, so existing close-up files would no longer be found.
  EXPECT_EQ(k, "nah-v2|realesr-general-x4v3-256.onnx|256|/q/quelle.mp4|3.2500-4.0000x0.5|" + nah::zoom_hash(kopie.zoom) +
                   "|m.zl-00aa.mkv||320x180|25.0000|bt601/pc");
  EXPECT_EQ(nah::datei("/c", "m", k), fs::path("/c/m.nah-" + vesk::auftrag::text_hash(k) + ".mkv"));
  // Every field of the zoom path counts (four decimals).
  auto k2 = kopie;
  k2.zoom[1].y += 0.0001;
  EXPECT_NE(nah::zoom_hash(k2.zoom), nah::zoom_hash(kopie.zoom));
  // Starts again from the copy's value so the two changes do not add up: 0.6001 differs in the
  // fourth decimal, whereas 0.60001 is still written as 0.6000 and hashes the same.
  k2.zoom[1].y = kopie.zoom[1].y + 0.00001;
  EXPECT_EQ(nah::zoom_hash(k2.zoom), nah::zoom_hash(kopie.zoom));
}

TEST(NahStufe, AufraeumenUndRestzeit) {
  testhilfe::TempOrdner t;
  for (const char* n : {"m.nah-aa.mkv", "m.nah-bb.mkv", "m.nah-bb.teil.mkv", "m.nah-spur.y", "x.nah-cc.mkv", "m.zl-dd.mkv"})
    std::ofstream(t.pfad() / n) << "x";
  // Of the files with this prefix, the unlisted bb file and its partial .teil.mkv go. The focus
  // track m.nah-spur.y shares the prefix and is not listed either, yet must survive, so matching
  // by prefix alone would delete too much.
  nah::aufraeumen(t.pfad(), "m.nah-", {"m.nah-aa.mkv"});
  std::vector<std::string> da;
  for (const auto& e : fs::directory_iterator(t.pfad())) da.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before the comparison.
  std::sort(da.begin(), da.end());
  EXPECT_EQ(da, (std::vector<std::string>{"m.nah-aa.mkv", "m.nah-spur.y", "m.zl-dd.mkv", "x.nah-cc.mkv"}));
  EXPECT_EQ(nah::restzeit_text(85), "noch etwa 90 s");
  EXPECT_EQ(nah::restzeit_text(95), "noch etwa 2 min");
  // Even a fraction of a second reads as 10 s, so the text never announces zero.
  EXPECT_EQ(nah::restzeit_text(0.2), "noch etwa 10 s");
}

// Runs vesk-befehl clip_erzeugen on `auftrag` with the stand-in network in the data folder.
testhilfe::Lauf rendern(const fs::path& daten, const json& auftrag) {
  // The temporary stream closes at the end of this statement, so the job is fully on disk before
  // the program starts and reads it through the "@" argument.
  std::ofstream(daten / "auftrag.json") << json{{"auftrag", auftrag}}.dump();
  return testhilfe::starten({testhilfe::bin("vesk-befehl"), "clip_erzeugen", "@" + (daten / "auftrag.json").string()},
                            {{"XDG_DATA_HOME", daten.string()},
                             {"XDG_CONFIG_HOME", (daten / "konfig").string()},
                             {"VESK_MODELL_MINDEST", "100"},
                             {"VESK_MODELL_HOST", "https://127.0.0.1:9"}});
}

// Matches by prefix alone, so a leftover partial file would be counted too. Expecting exactly one
// entry therefore also shows that the render cleaned up after itself.
std::vector<fs::path> nah_dateien(const fs::path& clips, const std::string& mark) {
  std::vector<fs::path> d;
  for (const auto& e : fs::directory_iterator(clips)) {
    const auto n = e.path().filename().string();
    if (n.rfind(mark + ".nah-", 0) == 0) d.push_back(e.path());
  }
  return d;
}

// Returns all decoded frames back to back, one byte per pixel without row padding: pixel (x, y) of
// frame k in a 320×180 video is at k · 320 · 180 + y · 320 + x.
std::vector<std::uint8_t> grau_bilder(const fs::path& video) {
  auto l = testhilfe::starten({testhilfe::bin("ffmpeg"), "-v", "error", "-i", video.string(), "-f", "rawvideo",
                               "-pix_fmt", "gray", "pipe:1"});
  EXPECT_EQ(l.status, 0) << l.err;
  return {l.aus.begin(), l.aus.end()};
}

TEST(NahStufe, RenderMitNahaufnahmeUndWiederverwendung) {
  testhilfe::TempOrdner t;
  const fs::path daten = t.pfad() / "daten";
  const fs::path ordner = daten / "de.tarvelo.plenvik";
  fs::create_directories(ordner / "modelle");
  // The network has to be in place before the first render, which looks for it under the
  // redirected data folder.
  fs::copy_file(fs::path(VESK_TESTMODELLE) / "realesr-general-x4v3-256.onnx",
                ordner / "modelle" / "realesr-general-x4v3-256.onnx");
  const auto video = testhilfe::figuren_video({.sekunden = 4.0});
  const std::string mark = "0a1b2c3d-0000-4000-8000-0000000000aa";
  const json auftrag = {
      {"mark_id", mark}, {"media_id", nullptr}, {"quelle_pfad", video.string()}, {"start", 0}, {"end", 4},
      {"original_ton", false}, {"musik_pfad", nullptr}, {"musik_lautstaerke", 1}, {"blende", nullptr},
      {"takt", nullptr}, {"stuecke", nullptr}, {"zoom", nullptr},
      {"folge",
       {{{"von", 0.5}, {"bis", 1.5}, {"tempo", 1}, {"uebergang", "hart"}, {"nah", true},
         {"zoom", {{{"t", 0}, {"faktor", 4}, {"x", 0.25}, {"y", 0.55}}}}},
        {{"von", 2}, {"bis", 3}, {"tempo", 1}, {"uebergang", "hart"}, {"zoom", json::array()}}}},
      {"musik_lage", nullptr}, {"o_ton", json::array()}};
  const auto erster = rendern(daten, auftrag);
  ASSERT_EQ(erster.status, 0) << erster.aus << erster.err;
  EXPECT_NE(erster.err.find("[nah] 25 Bilder 320×180 → 320×180"), std::string::npos) << erster.err;
  // The zoom is a constant 4 and the working width equals the clip width, so the enlargement is 4
  // on every frame. That is above the 3.5 needed to start on way 4, and without a switch no frame
  // is crossfaded.
  EXPECT_NE(erster.err.find("Wege: ohne Netz 0, Hälfte 0, Viertel 25"), std::string::npos) << erster.err;
  const auto dateien = nah_dateien(ordner / "clips", mark);
  ASSERT_EQ(dateien.size(), 1u);
  const auto probe = testhilfe::starten({testhilfe::bin("ffprobe"), "-v", "error", "-count_frames", "-select_streams",
                                         "v:0", "-show_entries", "stream=nb_read_frames,width,height", "-of", "csv=p=0",
                                         dateien[0].string()});
  // ffprobe prints the fields in its own order, not in the order requested. The count comes from
  // decoding, so 25 means one second of readable frames at 25 per second.
  EXPECT_EQ(probe.aus, "320,180,25\n");

  // Way 4 through the nearest stand-in: every aligned 4×4 block is one colour, and the red
  // figure makes the picture more than one block.
  const auto grau = grau_bilder(dateien[0]);
  // Guards the raw indexing below, which assumes exactly 25 full frames.
  ASSERT_EQ(grau.size(), 25u * 320 * 180);
  std::size_t verschieden = 0, bloecke_uneben = 0;
  for (std::size_t k = 0; k < 25; ++k)
    for (std::size_t by = 0; by < 180; by += 4)
      for (std::size_t bx = 0; bx < 320; bx += 4) {
        const std::uint8_t* b = grau.data() + k * 320 * 180;
        const auto v = b[by * 320 + bx];
        // Counts differing pixels, not blocks. The inner loops stay inside the frame because 320
        // and 180 are both divisible by 4. Demanding zero also requires the close-up file to keep
        // the luma exactly, since lossy coding would disturb the blocks.
        for (std::size_t y = by; y < by + 4; ++y)
          for (std::size_t x = bx; x < bx + 4; ++x) bloecke_uneben += b[y * 320 + x] != v;
        // Compares each block with the frame's top left pixel; a blank picture would pass the
        // block check but leave this at zero.
        verschieden += v != b[0];
      }
  EXPECT_EQ(bloecke_uneben, 0u);
  EXPECT_GT(verschieden, 0u);

  // A second render of the unchanged job computes nothing and keeps the file.
  const auto zeit = fs::last_write_time(dateien[0]);
  const auto zweiter = rendern(daten, auftrag);
  ASSERT_EQ(zweiter.status, 0) << zweiter.err;
  // The first render did log "[nah]", so its absence here shows that the stage was skipped. The
  // unchanged path and write time rule out a silent rewrite.
  EXPECT_EQ(zweiter.err.find("[nah]"), std::string::npos) << zweiter.err;
  EXPECT_EQ(nah_dateien(ordner / "clips", mark), dateien);
  EXPECT_EQ(fs::last_write_time(dateien[0]), zeit);
}

}  // namespace
