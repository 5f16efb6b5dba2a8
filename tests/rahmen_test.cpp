// Person boxes: blocks of ranges, boxes of masks and profiles, the framing file's lifecycle, one
// block through real ffmpeg and the stand-in person network, priority over a running track loop,
// and the command end to end through vesk-befehl.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "blende/personenmaske.hpp"
#include "hilfen/fehler.hpp"
#include "hilfen/fixturen.hpp"
#include "hilfen/langsam.hpp"
#include "hilfen/paar.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"
#include "rahmen/rahmen.hpp"

namespace {

using testhilfe::ereignisse;
using testhilfe::fehler_von;
using testhilfe::Langsam;
using testhilfe::Protokoll;
using testhilfe::WER;
namespace fs = std::filesystem;
namespace rahmen = vesk::rahmen;
namespace blende = vesk::blende;
namespace personen = vesk::personen;
using rahmen::Kasten;
using Stueck = vesk::auftrag::Stueck;

// Range bounds that are not finite. BloeckeFuerBereiche expects a range with either of them to
// select no block at all.
constexpr double NAN_D = std::numeric_limits<double>::quiet_NaN();
constexpr double INF_D = std::numeric_limits<double>::infinity();
const std::string ID = "0a1b2c3d-0000-4000-8000-00000000abcd";


TEST(Rahmen, BloeckeFuerBereiche) {
  const std::uint32_t bilder = 600;  // 40 s, blocks 0..3
  struct Fall {
    std::vector<Stueck> bereiche;
    std::vector<std::uint32_t> bloecke;
  } faelle[] = {
      {{{25.0, 25.05}}, {2}},
      {{{9.99, 10.01}}, {0, 1}},
      {{{10.0, 20.0}}, {1}},               // bis is exclusive: frame 300 is not needed
      {{{5, 3}}, {}},                      // reversed
      {{{3, 3}}, {}},
      {{{NAN_D, 3}}, {}},
      {{{0, INF_D}}, {}},
      {{{-5, 1}}, {0}},                    // negative von counts as 0
      {{{-5, -1}}, {0}},                   // wholly before the start: clamped into block 0
      {{{100, 200}}, {3}},                 // past the end: the last block
      {{{1e300, 1e301}}, {3}},
      {{{31, 32}, {1, 2}, {1.5, 12}}, {0, 1, 3}},
      {{}, {}},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(rahmen::bloecke_fuer(f.bereiche, bilder), f.bloecke)
        << (f.bereiche.empty() ? 0 : f.bereiche[0].von) << ".." << (f.bereiche.empty() ? 0 : f.bereiche[0].bis);
  }
  // A source without frames still gets block 0, because the clamp to the last block does not go
  // below it.
  EXPECT_EQ(rahmen::bloecke_fuer({{0, 5}}, 0), (std::vector<std::uint32_t>{0}));
  // 12.5 s make 187.5 frames, counted as 188.
  EXPECT_EQ(rahmen::bilder_fuer(12.5), 188u);
  EXPECT_EQ(rahmen::bilder_fuer(12.0), 180u);
  // 1.5e13 frames do not fit 32 bits; the count stops at the largest value instead of wrapping.
  EXPECT_EQ(rahmen::bilder_fuer(1e12), std::numeric_limits<std::uint32_t>::max());
  // A started block counts as a whole one: 188 frames are 150 + 38, while 150 fill one block
  // exactly.
  EXPECT_EQ(rahmen::block_zahl(188), 2u);
  EXPECT_EQ(rahmen::block_zahl(150), 1u);
}

// Finds the first and last index, both inclusive, of the significant part of a profile. Entries
// close enough together join into runs, and runs with too small a sum drop out.
TEST(Rahmen, ProfilGrenzen) {
  std::vector<std::uint32_t> p(100, 0);
  for (int i = 10; i <= 20; ++i) p[i] = 10;
  for (int i = 23; i <= 30; ++i) p[i] = 10;
  p[90] = 1;  // total 191: gap 3, threshold 5
  // Indices 20 and 23 are 3 apart, so both stretches join into one run with sum 190. The entry at
  // 90 is a run with sum 1, under the threshold of 5.
  EXPECT_EQ(rahmen::profil_grenzen(p), (std::pair<std::size_t, std::size_t>{10, 30}));
  // A distance of 4 is not bridged: the light entry at 24 stays a run of its own, below the
  // threshold of 3, and drops out.
  std::vector<std::uint32_t> q(100, 0);
  for (int i = 10; i <= 20; ++i) q[i] = 10;
  q[24] = 1;
  EXPECT_EQ(rahmen::profil_grenzen(q), (std::pair<std::size_t, std::size_t>{10, 20}));
  q[23] = 1;  // now 23 − 20 = 3: bridged into the first run
  EXPECT_EQ(rahmen::profil_grenzen(q), (std::pair<std::size_t, std::size_t>{10, 24}));
  EXPECT_EQ(rahmen::profil_grenzen(std::vector<std::uint32_t>{}), std::nullopt);
  EXPECT_EQ(rahmen::profil_grenzen(std::vector<std::uint32_t>(7, 0)), std::nullopt);
  // A single entry is both the first and the last index.
  EXPECT_EQ(rahmen::profil_grenzen(std::vector<std::uint32_t>{0, 0, 3}), (std::pair<std::size_t, std::size_t>{2, 2}));
}

// The mask is stored row by row, index y * width + x. A box holds left, top, right and bottom as
// fractions of the size, with right and bottom one past the last pixel.
TEST(Rahmen, KastenAusMaske) {
  std::vector<float> m(100, 0.0f);
  m[7 * 10 + 3] = 0.5f;
  // Pixel x = 3, y = 7 in a 10 by 10 mask covers 0.3 to 0.4 across and 0.7 to 0.8 down. The value
  // 0.5 already counts as a person.
  EXPECT_EQ(rahmen::rahmen_aus_maske(m, 10, 10), (Kasten{0.3f, 0.7f, 0.4f, 0.8f}));
  std::vector<float> leer(100, 0.49f);
  // NaN compares false with any threshold and so must not count as a person either.
  leer[5] = NAN;
  EXPECT_EQ(rahmen::rahmen_aus_maske(leer, 10, 10), std::nullopt);
  EXPECT_EQ(rahmen::rahmen_aus_maske(std::vector<float>(100, 0.0f), 10, 10), std::nullopt);
  EXPECT_EQ(rahmen::rahmen_aus_maske(m, 0, 10), std::nullopt);
  // 99 values cannot be a 10 by 10 mask; a size that does not match gives no box rather than a
  // read past the end.
  EXPECT_EQ(rahmen::rahmen_aus_maske(std::span(m).first(99), 10, 10), std::nullopt);
  // A block of people plus a stray pixel far away: the stray pixel is not part of the box.
  std::vector<float> b(40 * 20, 0.0f);
  // Columns 10 to 21 and rows 4 to 15 are set, hence the exclusive edges 22 and 16 in the expected
  // box.
  for (int y = 4; y < 16; ++y)
    for (int x = 10; x < 22; ++x) b[y * 40 + x] = 0.9f;
  b[1 * 40 + 38] = 1.0f;
  EXPECT_EQ(rahmen::rahmen_aus_maske(b, 40, 20), (Kasten{10 / 40.0f, 4 / 20.0f, 22 / 40.0f, 16 / 20.0f}));
}

void schreiben(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
// A file that cannot be opened reads as empty text, so a missing file shows up in the comparison
// that follows.
std::string lesen_text(const fs::path& p) {
  std::ifstream e(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(e)), {});
}

// Follows one framing file through its life: aktuell only reads or starts afresh in memory, and
// block_eintragen is the step that writes. A stored file is used further only while path and frame
// count match the request.
TEST(Rahmen, DateiLebenslauf) {
  testhilfe::TempOrdner t;
  const auto& o = t.pfad();
  const std::uint32_t bilder = rahmen::bilder_fuer(12.5);
  // Fresh and unwritten.
  auto d = rahmen::aktuell(o, ID, "/v/a.mp4", bilder);
  EXPECT_EQ(d.bloecke_fertig, (std::vector<bool>{false, false}));
  EXPECT_EQ(d.rahmen.size(), 188u);
  EXPECT_FALSE(fs::exists(rahmen::datei_pfad(o, ID)));
  // Block 1 owns slots 150..187; the stream ended early: the missing boxes become null.
  std::vector<std::optional<Kasten>> k(30, Kasten{0.123456f, 0.5f, 0.99995f, 1.0f});
  k[1] = std::nullopt;
  d = rahmen::block_eintragen(o, ID, "/v/a.mp4", bilder, 1, k);
  EXPECT_EQ(d.bloecke_fertig, (std::vector<bool>{false, true}));
  EXPECT_EQ(d.rahmen[149], std::nullopt);
  EXPECT_EQ(d.rahmen[150], (Kasten{0.1235f, 0.5f, 1.0f, 1.0f}));
  EXPECT_EQ(d.rahmen[151], std::nullopt);
  EXPECT_EQ(d.rahmen[179], (Kasten{0.1235f, 0.5f, 1.0f, 1.0f}));
  EXPECT_EQ(d.rahmen[180], std::nullopt);
  EXPECT_EQ(d.rahmen[187], std::nullopt);
  // Checks the file as text, because key order, compact form and short decimals would not show
  // after parsing.
  const std::string text = lesen_text(rahmen::datei_pfad(o, ID));
  EXPECT_EQ(text.rfind(R"({"version":2,"media_id":")" + ID + R"(","quelle_pfad":"/v/a.mp4","fps":15,"bilder":188,)"
                       R"("block_bilder":150,"bloecke_fertig":[false,true],"rahmen":[null,)", 0), 0u) << text.substr(0, 200);
  EXPECT_NE(text.find(R"(null,[0.1235,0.5,1.0,1.0],null,[0.1235,)"), std::string::npos);
  EXPECT_EQ(text.find(' '), std::string::npos);
  // Read back whole.
  auto wieder = rahmen::aktuell(o, ID, "/v/a.mp4", bilder);
  EXPECT_EQ(wieder.rahmen, d.rahmen);
  EXPECT_EQ(wieder.bloecke_fertig, d.bloecke_fertig);
  // Another path or frame count starts afresh, and the next block discards the old ones.
  EXPECT_EQ(rahmen::aktuell(o, ID, "/v/b.mp4", bilder).bloecke_fertig, (std::vector<bool>{false, false}));
  EXPECT_EQ(rahmen::aktuell(o, ID, "/v/a.mp4", 187).bloecke_fertig, (std::vector<bool>{false, false}));
  // With 187 frames the stored file for 188 no longer applies. Slot 150 held a box before and is
  // null afterwards, so nothing of the old block 1 was carried over.
  d = rahmen::block_eintragen(o, ID, "/v/a.mp4", 187, 0, {Kasten{0, 0, 1, 1}});
  EXPECT_EQ(d.bloecke_fertig, (std::vector<bool>{true, false}));
  EXPECT_EQ(d.rahmen[150], std::nullopt);
  // 187 frames make blocks 0 and 1. Block 2 would start at frame 300, which is an error and not an
  // empty entry.
  EXPECT_EQ(fehler_von([&] { rahmen::block_eintragen(o, ID, "/v/a.mp4", 187, 2, {}); }),
            "Block 2 liegt hinter dem Ende der Quelle");
}

// An unknown key is accepted; a missing or repeated key, a wrong type or a negative version makes
// the whole file invalid. The reader then gives no value instead of throwing, just as for a
// missing file.
TEST(Rahmen, DateiLesenStreng) {
  testhilfe::TempOrdner t;
  const fs::path p = t.pfad() / "x.rahmen.json";
  const std::string kopf = R"("version":2,"media_id":"m","quelle_pfad":"/q","fps":15,"bilder":2,"block_bilder":150,)";
  struct Fall {
    std::string text;
    bool gueltig;
  } faelle[] = {
      {"{" + kopf + R"("bloecke_fertig":[true],"rahmen":[null,[0.1,0.2,0.3,0.4]]})", true},
      {"{" + kopf + R"("bloecke_fertig":[true],"rahmen":[null,null],"neu":1})", true},   // extra key
      {"{" + kopf + R"("bloecke_fertig":[true]})", false},                               // missing key
      {"{" + kopf + R"("bloecke_fertig":[true],"rahmen":[null,null],"fps":15})", false}, // repeated key
      {"{" + kopf + R"("bloecke_fertig":[1],"rahmen":[null,null]})", false},
      {"{" + kopf + R"("bloecke_fertig":[true],"rahmen":[null,[0.1,0.2,0.3]]})", false},
      {"{" + kopf + R"("bloecke_fertig":[true],"rahmen":[null,[0.1,0.2,0.3,"x"]]})", false},
      {R"({"version":-2,"media_id":"m","quelle_pfad":"/q","fps":15,"bilder":2,"block_bilder":150,"bloecke_fertig":[true],"rahmen":[null,null]})", false},
      {"{" + kopf, false},
      {"[]", false},
  };
  for (const auto& f : faelle) {
    schreiben(p, f.text);
    EXPECT_EQ(rahmen::lesen(p).has_value(), f.gueltig) << f.text;
  }
  EXPECT_FALSE(rahmen::lesen(t.pfad() / "fehlt.json").has_value());
  // Valid as read, but not for this request.
  schreiben(p, "{" + kopf + R"("bloecke_fertig":[true],"rahmen":[null]})");
  // Two separate checks: lesen looks at the form alone, and gilt_fuer compares path and counts
  // with the request. One box for two frames passes the first and fails the second.
  auto d = rahmen::lesen(p);
  ASSERT_TRUE(d);
  EXPECT_FALSE(rahmen::gilt_fuer(*d, "/q", 2));  // rahmen shorter than bilder
}

// A stand-in network folder with the red-person model.
fs::path netz_ordner(const fs::path& basis) {
  // copy_file does not create parent folders, so this has to come first.
  fs::create_directories(basis / "birefnet-lite.mlmodelc");
  fs::copy_file(fs::path(VESK_TESTMODELLE) / "personen.onnx", basis / "birefnet-lite.mlmodelc" / "model.onnx",
                fs::copy_options::overwrite_existing);
  return basis / "birefnet-lite.mlmodelc";
}

void nahe(const std::optional<Kasten>& k, const std::array<double, 4>& w, double tol, const std::string& was) {
  // ASSERT leaves only this helper, before the empty value would be dereferenced; the calling test
  // goes on with its next frame.
  ASSERT_TRUE(k.has_value()) << was;
  for (int i = 0; i < 4; ++i) EXPECT_NEAR((*k)[i], w[i], tol) << was << " Wert " << i;
}

// Block 1 of 180 frames begins at frame 150, which is 10 s into the video, and has 30 frames left.
// The callback gets the frames done and the block's total, here after 15 and 30.
TEST(Rahmen, BlockRechnenEchtesVideo) {
  testhilfe::TempOrdner t;
  personen::PersonenSperre personen(personen::netz_oeffnen(netz_ordner(t.pfad())));
  const auto video = testhilfe::paar_video(12.0);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> meldungen;
  const auto k = rahmen::block_rechnen(video.string(), 640, 360, 180, 1, personen,
                                       [&](std::uint32_t b, std::uint32_t n) { meldungen.emplace_back(b, n); });
  ASSERT_EQ(k.size(), 30u);
  EXPECT_EQ(meldungen, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{15, 30}, {30, 30}}));
  // Box i belongs to time 10 + i / 15 s. The tolerance of 0.02 is about 13 pixels across and 7
  // down at 640 by 360.
  for (std::size_t i = 0; i < k.size(); ++i) nahe(k[i], testhilfe::paar_kasten(10.0 + i / 15.0), 0.02, "Bild " + std::to_string(i));
  // A source that ends early: fewer boxes, no error (ffmpeg ends cleanly).
  const auto kurz = rahmen::block_rechnen(testhilfe::paar_video(3.0).string(), 640, 360, 150, 0, personen, {});
  EXPECT_EQ(kurz.size(), 45u);
  // Block 2 would begin at 20 s, past the end of the 12 s video: an empty result, not an error.
  EXPECT_EQ(rahmen::block_rechnen(video.string(), 640, 360, 180, 2, personen, {}).size(), 0u);
  // A file ffmpeg cannot read.
  EXPECT_EQ(fehler_von([&] { rahmen::block_rechnen((t.pfad() / "fehlt.mp4").string(), 640, 360, 150, 0, personen, {}); })
                .rfind("ffmpeg (Rahmen, Block 0): ", 0),
            0u);
  EXPECT_FALSE(personen.vergiftet());
}

// The track thread and the block compete for one network. Both log under their name in WER, and
// the order of the entries then shows who computed when.
TEST(Rahmen, BlockNimmtDerSpurDasModellZwischenZweiBildern) {
  Protokoll protokoll;
  personen::PersonenSperre personen(std::make_unique<Langsam>(protokoll, std::chrono::milliseconds(3)));
  const auto video = testhilfe::paar_video(3.0);
  std::atomic<int> spur_bilder{0};
  std::atomic<bool> stopp{false};
  // A depth-track-style loop: holds the network, yields between frames.
  std::thread spur([&] {
    WER = "spur";
    const std::vector<std::uint8_t> bild(16 * 9 * 3, 100);
    // Taken once and kept across the loop; the network changes hands only inside vorrang_lassen.
    auto halter = personen.sperren();
    while (!stopp.load()) {
      // Logged before yielding, so the entry marks the moment when the track could see the block
      // waiting.
      if (personen::PERSONEN_GEFRAGT.load() != 0) protokoll.schreiben("gesehen");
      personen::vorrang_lassen(halter);
      blende::personen_maske(*halter, bild, 16, 9, 16, 9);
      ++spur_bilder;
    }
  });
  while (spur_bilder.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  WER = "rahmen";
  const auto k = rahmen::block_rechnen(video.string(), 640, 360, 45, 0, personen, {});
  // The loop below waits for two more track frames, which proves that the track got the network
  // back and puts its entries at the end of the log.
  const int nach_block = spur_bilder.load();
  while (spur_bilder.load() < nach_block + 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stopp = true;
  spur.join();
  EXPECT_EQ(k.size(), 45u);
  EXPECT_EQ(personen::PERSONEN_GEFRAGT.load(), 0u);
  // Read without a lock, which is fine only because the track thread has been joined.
  const auto& e = protokoll.eintraege;
  // Once the track saw the raised counter between two frames, the block's masks come next.
  const auto gesehen = std::find(e.begin(), e.end(), "gesehen") - e.begin();
  const auto erster = std::find(e.begin(), e.end(), "rahmen") - e.begin();
  // Turns the reverse position into a forward index: in a log of 5 entries whose last "rahmen" is
  // at 3, rend minus the iterator is 4, less one is 3.
  const auto letzter = e.rend() - std::find(e.rbegin(), e.rend(), "rahmen") - 1;
  // (The counter may also rise between the check and the yield point, which yields at once.)
  if (gesehen < std::ptrdiff_t(e.size())) {
    EXPECT_EQ(erster, gesehen + 1) << "die Spur rechnete weiter";
  }
  // The whole block ran in one go, and the track resumed after it.
  EXPECT_EQ(letzter - erster + 1, 45);
  EXPECT_EQ(std::count(e.begin() + erster, e.begin() + letzter + 1, "rahmen"), 45);
  EXPECT_EQ(e.back(), "spur");
}

TEST(Rahmen, ZweiAuftraegeNacheinander) {
  testhilfe::TestApp t;
  const fs::path ordner = t.ordner.pfad() / "quellen";
  fs::create_directories(ordner);
  const fs::path modell = netz_ordner(t.ordner.pfad());
  const std::string video = testhilfe::paar_video(3.0).string();
  const std::vector<Stueck> bereiche{{0, 3}};
  // Each thread fills its own result, and both are read only after the joins.
  rahmen::RahmenDatei a, b;
  std::thread eins([&] { a = rahmen::job(t.app, ID, video, ordner, modell, 640, 360, bereiche); });
  std::thread zwei([&] { b = rahmen::job(t.app, ID, video, ordner, modell, 640, 360, bereiche); });
  eins.join();
  zwei.join();
  // The second job waited for the first and found its block finished: one computation only.
  const auto fort = t.sender.namens("rahmen-fortschritt");
  ASSERT_FALSE(fort.empty());
  // The event with fertig 0 and bild 0 marks the start of a computation. Two of them would mean
  // that the second job had computed the block again.
  EXPECT_EQ(std::count_if(fort.begin(), fort.end(), [](const auto& e) { return e.nutzlast["gesamt"] == 1 && e.nutzlast["fertig"] == 0 && e.nutzlast["bild"] == 0; }), 1);
  EXPECT_EQ(a.bloecke_fertig, (std::vector<bool>{true}));
  EXPECT_EQ(a.rahmen, b.rahmen);
  EXPECT_EQ(a.rahmen.size(), 45u);
}

// Children of this process that are still there (running or zombie), from /proc.
int kinder() {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream stat(e.path() / "stat");
    std::string zeile;
    // Entries of /proc that are not processes have no readable stat file, and a process may end
    // while the folder is being listed; both are passed over.
    if (!std::getline(stat, zeile)) continue;
    // The command name stands in parentheses and may itself contain spaces or a closing one, so
    // the last one counts. In "12 (a) b) S 7" the text from zu + 2 is "S 7": state, then parent.
    const auto zu = zeile.rfind(')');
    if (zu == std::string::npos) continue;
    std::istringstream rest(zeile.substr(zu + 2));
    char zustand = 0;
    long eltern = 0;
    rest >> zustand >> eltern;
    if (eltern == getpid()) ++n;
  }
  return n;
}

// A network that fails on its third call. The two masks before it are all zero, which means no
// person, so the failure comes in the middle of a running block.
struct Bricht : personen::Maskierer {
  int runden = 0;
  std::vector<float> rechnen(std::span<const float>) override {
    if (++runden == 3) throw vesk::Fehler("Maske: kaputt");
    return std::vector<float>(personen::MASKE_FLAECHE, 0.0f);
  }
};

// Block 0 has 150 frames and the failure comes at the third, while ffmpeg still has most of them
// to deliver.
TEST(Rahmen, AbbruchImBlockLaesstKeinenFfmpegZurueck) {
  personen::PersonenSperre personen(std::make_unique<Bricht>());
  // Compared with a count taken beforehand, since the test process may already have other
  // children.
  const int vorher = kinder();
  EXPECT_EQ(fehler_von([&] { rahmen::block_rechnen(testhilfe::paar_video(12.0).string(), 640, 360, 180, 0, personen, {}); }),
            "Maske: kaputt");
  EXPECT_EQ(kinder(), vorher);  // the reader was killed and reaped, no zombie
  // An error thrown by the network passes through without poisoning the lock, and the count of
  // waiting callers returns to 0.
  EXPECT_FALSE(personen.vergiftet());
  EXPECT_EQ(personen::PERSONEN_GEFRAGT.load(), 0u);
}

// A home of its own for each run of vesk-befehl: data and settings lie in the temporary folder,
// and the model is already in place. The model host points at a loopback port, so no run can fetch
// one from outside.
struct Ende {
  testhilfe::TempOrdner t;
  std::map<std::string, std::string> env;
  Ende() {
    const fs::path daten = t.pfad() / "d";
    netz_ordner(daten / "de.tarvelo.plenvik" / "modelle");
    env = {{"XDG_DATA_HOME", daten.string()}, {"XDG_CONFIG_HOME", (t.pfad() / "k").string()},
           {"VESK_MODELL_HOST", "https://127.0.0.1:9"}};
  }
  fs::path quellen() const { return t.pfad() / "d" / "de.tarvelo.plenvik" / "quellen"; }
  testhilfe::Lauf befehl(const std::string& name, const nlohmann::json& args) const {
    return testhilfe::starten({testhilfe::bin("vesk-befehl"), name, args.dump()}, env);
  }
};

// 12 s give 180 frames in two blocks, 150 and 30. The answer arrives on stdout under "ok", while
// events and log lines are read from stderr.
TEST(Rahmen, BefehlEndeZuEnde) {
  Ende e;
  const auto video = testhilfe::paar_video(12.0);
  const nlohmann::json args = {{"mediaId", ID}, {"quellePfad", video.string()}, {"breite", 640}, {"hoehe", 360},
                               {"bereiche", {{{"von", 0}, {"bis", 12}}}}};
  auto lauf = e.befehl("rahmen_bereitstellen", args);
  ASSERT_EQ(lauf.status, 0) << lauf.aus << lauf.err;
  const auto antwort = nlohmann::json::parse(lauf.aus)["ok"];
  EXPECT_EQ(antwort["bilder"], 180);
  EXPECT_EQ(antwort["bloecke_fertig"], nlohmann::json({true, true}));
  ASSERT_EQ(antwort["rahmen"].size(), 180u);
  for (std::size_t i = 0; i < 180; ++i) {
    const auto& r = antwort["rahmen"][i];
    ASSERT_TRUE(r.is_array()) << i;
    nahe(Kasten{r[0].get<float>(), r[1].get<float>(), r[2].get<float>(), r[3].get<float>()},
         testhilfe::paar_kasten(i / 15.0), 0.02, "Bild " + std::to_string(i));
  }
  const auto fort = ereignisse(lauf.err, "rahmen-fortschritt");
  ASSERT_GE(fort.size(), 5u);
  // The opening event goes out before any frame is done; it already knows both blocks but still
  // reports 0 for bilder.
  EXPECT_EQ(fort.front().dump(), R"({"bild":0,"bilder":0,"fertig":0,"gesamt":2,"media_id":")" + ID + "\"}");
  EXPECT_EQ(fort.back()["fertig"], 2);
  EXPECT_NE(lauf.err.find("[rahmen] Block 1: 30 Bilder in "), std::string::npos) << lauf.err;
  // The file holds what the command answered.
  EXPECT_EQ(nlohmann::json::parse(lesen_text(e.quellen() / (ID + ".rahmen.json"))), antwort);
  // A second call computes nothing and sends nothing.
  lauf = e.befehl("rahmen_bereitstellen", args);
  ASSERT_EQ(lauf.status, 0) << lauf.err;
  EXPECT_EQ(nlohmann::json::parse(lauf.aus)["ok"], antwort);
  EXPECT_TRUE(ereignisse(lauf.err, "rahmen-fortschritt").empty()) << lauf.err;
}

TEST(Rahmen, BefehlFehler) {
  Ende e;
  const auto video = testhilfe::paar_video(3.0);
  // The id becomes part of the file name, so "../x" has to be refused before a path is built from
  // it. The ffprobe case is compared by its start only.
  struct Fall {
    nlohmann::json args;
    std::string fehler;
  } faelle[] = {
      {{{"mediaId", "../x"}, {"quellePfad", video.string()}, {"breite", 640}, {"hoehe", 360}, {"bereiche", nlohmann::json::array()}},
       "Ungültige media_id"},
      {{{"mediaId", ID}, {"quellePfad", (e.t.pfad() / "fehlt.mp4").string()}, {"breite", 640}, {"hoehe", 360},
        {"bereiche", nlohmann::json::array()}},
       "ffprobe: "},
  };
  for (const auto& f : faelle) {
    auto lauf = e.befehl("rahmen_bereitstellen", f.args);
    EXPECT_EQ(lauf.status, 1);
    const auto fehler = nlohmann::json::parse(lauf.aus)["fehler"].get<std::string>();
    EXPECT_EQ(fehler.rfind(f.fehler, 0), 0u) << fehler;
  }
  // Empty ranges: the fresh file is answered and not written.
  auto lauf = e.befehl("rahmen_bereitstellen", {{"mediaId", ID}, {"quellePfad", video.string()}, {"breite", 640},
                                                {"hoehe", 360}, {"bereiche", nlohmann::json::array({{1, 1}})}});
  ASSERT_EQ(lauf.status, 0) << lauf.err;
  // 3 s are 45 frames and therefore one block, which stays unfinished because nothing asked for
  // it.
  EXPECT_EQ(nlohmann::json::parse(lauf.aus)["ok"]["bloecke_fertig"], nlohmann::json({false}));
  EXPECT_FALSE(fs::exists(e.quellen() / (ID + ".rahmen.json")));
  EXPECT_TRUE(ereignisse(lauf.err, "rahmen-fortschritt").empty());
}

}  // namespace
