// The background track job with a stand-in block computation and clock: block order and priority,
// the per-block record, stop and restart, a second source, a complete track, an error kept and
// cleared, and the hand-over with a range recompute. The blocks wait on gates the test opens, so
// every scenario runs in a fixed order.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"
#include "ablage/ablage.hpp"
#include "lib/laufzeit.hpp"
#include "spur_quelle/clip.hpp"
#include "spur_quelle/job.hpp"

namespace {

namespace fs = std::filesystem;
namespace sq = vesk::spur_quelle;
using ojson = nlohmann::ordered_json;

const std::string A = "0a1b2c3d-0000-4000-8000-00000000000a";
const std::string B = "0a1b2c3d-0000-4000-8000-00000000000b";

bool bis(const std::function<bool()>& bedingung, int ms = 10000) {
  for (int i = 0; i < ms / 5; ++i) {
    if (bedingung()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return bedingung();
}

TEST(SpurJob, VorrangUndBlockfolge) {
  const std::pair<double, std::uint32_t> vorrang[] = {{25, 2},   {-3, 0},   {0, 0},
                                                      {9.99, 0}, {10, 1},   {std::numeric_limits<double>::quiet_NaN(), 0},
                                                      {1e20, 4294967295u}};
  for (auto [t, b] : vorrang) EXPECT_EQ(sq::vorrang_block(t), b) << t;
  // 7 blocks, 0 and 3 done, priority 3: 4, 5, 6, 1, 2.
  auto folge = [](std::vector<bool> fertig, std::uint32_t ab) {
    std::vector<std::uint32_t> aus;
    while (auto b = sq::naechster_block(fertig, ab)) {
      aus.push_back(*b);
      fertig[*b] = true;
      ab = *b + 1;
    }
    return aus;
  };
  EXPECT_EQ(folge({true, false, false, true, false, false, false}, 3), (std::vector<std::uint32_t>{4, 5, 6, 1, 2}));
  EXPECT_EQ(folge(std::vector<bool>(4, false), 99), (std::vector<std::uint32_t>{3, 0, 1, 2}));
  EXPECT_FALSE(sq::naechster_block({}, 0));
  EXPECT_FALSE(sq::naechster_block({true, true}, 1));
  // Frames and blocks of a duration.
  const std::tuple<double, std::uint32_t, std::uint32_t> dauer[] = {{0.05, 1, 1}, {10.0, 150, 1}, {10.01, 151, 2}};
  for (auto [s, bilder, bloecke] : dauer) {
    EXPECT_EQ(sq::spur_bilder(s), bilder) << s;
    EXPECT_EQ(sq::block_zahl(sq::spur_bilder(s)), bloecke) << s;
  }
  try {
    sq::spur_bilder(0);
    ADD_FAILURE();
  } catch (const vesk::Fehler& e) {
    EXPECT_STREQ(e.what(), "Quelle hat keine Dauer");
  }
}

// A stand-in block computation: records the order, waits at a gate for blocks the test holds,
// writes the block number into both planes and reports one doubt and one box per frame.
struct FalscherRechner {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<std::string, std::uint32_t>> bloecke;  // (media id, block) in order
  std::set<std::uint32_t> gehalten;  // blocks that wait until released
  std::optional<std::uint32_t> wartet;
  std::map<std::uint32_t, std::string> fehler;
  double zeit = 0;
  std::atomic<bool> auf_pool{false};  // a block ran on a thread of the blocking pool
  std::function<void(std::uint32_t)> je_bild;  // when set: each frame is reported, then this is called

  void freigeben(std::uint32_t b) {
    std::lock_guard l(m);
    gehalten.erase(b);
    cv.notify_all();
  }
  bool laeuft(std::uint32_t b) {
    return bis([&] {
      std::lock_guard l(m);
      return wartet == b;
    });
  }
  std::vector<std::pair<std::string, std::uint32_t>> folge() {
    std::lock_guard l(m);
    return bloecke;
  }

  sq::WerkOeffnen werk() {
    return [this] {
      sq::Rechenwerk w;
      w.breite = 8;
      w.hoehe = 4;
      w.uhr = [this] { return zeit += 0.5; };
      w.block = [this](const sq::QuellSteckbrief& p, std::uint32_t b, int spur, int klein,
                       const sq::BildGemeldet& gerechnet) {
        if (vesk::laufzeit::auf_pool_faden()) auf_pool = true;
        {
          std::unique_lock l(m);
          bloecke.emplace_back(p.media_id, b);
          wartet = b;
          cv.wait(l, [&] { return !gehalten.count(b); });
          wartet.reset();
          if (fehler.count(b)) throw vesk::Fehler(fehler[b]);
        }
        const auto lage = sq::block_lage(p, b);
        for (std::uint32_t i = 1; je_bild && i <= lage.n; ++i) {
          gerechnet(i);
          je_bild(i);
        }
        const std::vector<std::uint8_t> voll(std::size_t(lage.n) * 32, static_cast<std::uint8_t>(b));
        const std::vector<std::uint8_t> wenig(std::size_t(lage.n) * 2, static_cast<std::uint8_t>(b));
        EXPECT_EQ(::pwrite(spur, voll.data(), voll.size(), static_cast<off_t>(lage.erstes * 32)), ssize_t(voll.size()));
        EXPECT_EQ(::pwrite(klein, wenig.data(), wenig.size(), static_cast<off_t>(lage.erstes * 2)), ssize_t(wenig.size()));
        sq::BlockErgebnis e;
        e.beschleuniger = "Attrappe";
        const auto von = static_cast<std::uint32_t>(lage.erstes);
        e.zweifel = {{von + 1, von + 2, "sprung"}};
        e.kaesten.assign(lage.n, vesk::rahmen::Kasten{0.25f, 0.25f, 0.5f, 0.75f});
        return e;
      };
      return w;
    };
  }
};

struct Umgebung {
  testhilfe::TestApp t;
  fs::path ordner = vesk::ablage::ablage_ordner(t.app, "quellen");
  FalscherRechner rechner;

  ~Umgebung() {
    // Leave no job running into the next test.
    {
      std::lock_guard l(rechner.m);
      rechner.gehalten.clear();
      rechner.cv.notify_all();
    }
    if (auto s = sq::laufende()) {
      s->gestoppt = true;
      bis([&] { return !s->rechnet.load(); });
    }
  }
  sq::StartAuftrag auftrag(const std::string& id, std::uint32_t bilder) {
    return {ordner, id, "/q/" + id + ".mp4", 1280, 720, 8, 4, bilder};
  }
  sq::SpurQuelleStand starten(const std::string& id, std::uint32_t bilder, double ab) {
    return sq::job_starten(t.app, auftrag(id, bilder), sq::vorrang_block(ab), rechner.werk());
  }
  std::vector<ojson> staende(const std::string& id) {
    std::vector<ojson> aus;
    for (const auto& e : t.sender.namens("spur-quelle-fortschritt"))
      if (e.nutzlast["media_id"] == id) aus.push_back(e.nutzlast);
    return aus;
  }
  // Waits for the final event of the job (laeuft false) or for n events.
  bool ende_abwarten(const std::string& id, std::size_t n) {
    return bis([&] { return staende(id).size() >= n; });
  }
  sq::QuellSteckbrief profil(const std::string& id) { return *sq::steckbrief_lesen(sq::pfade(ordner, id).steckbrief); }
};

TEST(SpurJob, RechnetAlleBloeckeAbDemVorrang) {
  Umgebung u;
  const std::uint32_t bilder = 4 * 150 + 20;  // 5 blocks
  const auto stand = u.starten(A, bilder, 25);
  EXPECT_TRUE(stand.laeuft);
  EXPECT_EQ(stand.bloecke_fertig, std::vector<bool>(5, false));
  ASSERT_TRUE(u.ende_abwarten(A, 6));
  EXPECT_EQ(u.rechner.folge(), (std::vector<std::pair<std::string, std::uint32_t>>{{A, 2}, {A, 3}, {A, 4}, {A, 0}, {A, 1}}));
  const auto ereignisse = u.staende(A);
  // After each block: its flag, laeuft true; at the end laeuft false.
  EXPECT_EQ(ereignisse[0]["bloecke_fertig"], ojson::parse("[false,false,true,false,false]"));
  EXPECT_TRUE(ereignisse[4]["laeuft"].get<bool>());
  EXPECT_FALSE(ereignisse[5]["laeuft"].get<bool>());
  const auto p = u.profil(A);
  EXPECT_EQ(p.bloecke_fertig, std::vector<bool>(5, true));
  EXPECT_EQ(p.beschleuniger, "Attrappe");
  EXPECT_DOUBLE_EQ(p.sekunden_je_block, 0.5);
  ASSERT_EQ(p.zweifel.size(), 5u);
  EXPECT_EQ(p.zweifel[4].von_bild, 601u);
  // Planes written in place, the framing file got the boxes of every block.
  const auto pf = sq::pfade(u.ordner, A);
  EXPECT_EQ(fs::file_size(pf.spur), bilder * 32u);
  const auto rahmen = vesk::rahmen::lesen(vesk::rahmen::datei_pfad(u.ordner, A));
  ASSERT_TRUE(rahmen);
  EXPECT_EQ(rahmen->bloecke_fertig, std::vector<bool>(5, true));
  EXPECT_TRUE(rahmen->rahmen[619].has_value());
  // A second start of the complete track answers laeuft true, computes nothing and ends at once.
  const auto wieder = u.starten(A, bilder, 0);
  EXPECT_TRUE(wieder.laeuft);
  ASSERT_TRUE(u.ende_abwarten(A, 7));
  EXPECT_FALSE(u.staende(A)[6]["laeuft"].get<bool>());
  EXPECT_EQ(u.rechner.folge().size(), 5u);
}

TEST(SpurJob, MeldetDieBilderDesLaufendenBlocks) {
  Umgebung u;
  // Two blocks (150 + 10 frames); the stand-in clock moves 0.5 s a reading, so a report is due
  // every second frame. At frame 60 of the first block the status is also read as the page polls it.
  std::optional<sq::SpurQuelleStand> gelesen;
  u.rechner.je_bild = [&](std::uint32_t i) {
    if (i == 60 && !gelesen) gelesen = sq::stand_lesen(u.ordner, A);
  };
  u.starten(A, 160, 0);
  ASSERT_TRUE(bis([&] {
    const auto e = u.staende(A);
    return !e.empty() && !e.back()["laeuft"].get<bool>();
  }));
  const auto ereignisse = u.staende(A);
  // Before block 0 is recorded: several reports of its frames, rising, none counting block 0 done.
  std::vector<std::uint32_t> im_block0;
  std::size_t i = 0;
  for (; i < ereignisse.size() && ereignisse[i]["laufender_block"] == 0; ++i) {
    EXPECT_EQ(ereignisse[i]["bloecke_fertig"], ojson::parse("[false,false]"));
    EXPECT_TRUE(ereignisse[i]["laeuft"].get<bool>());
    im_block0.push_back(ereignisse[i]["laufender_block_bilder"].get<std::uint32_t>());
  }
  ASSERT_GT(im_block0.size(), 10u);
  EXPECT_TRUE(std::is_sorted(im_block0.begin(), im_block0.end()));
  EXPECT_GT(im_block0.front(), 0u);
  EXPECT_LE(im_block0.back(), 150u);
  // The block's own event: recorded, no running block.
  ASSERT_LT(i, ereignisse.size());
  EXPECT_EQ(ereignisse[i]["bloecke_fertig"], ojson::parse("[true,false]"));
  EXPECT_TRUE(ereignisse[i]["laufender_block"].is_null());
  EXPECT_EQ(ereignisse[i]["laufender_block_bilder"], 0);
  // The last block's frames were reported too; the final event names no running block.
  bool block1 = false;
  for (; i < ereignisse.size(); ++i) block1 = block1 || ereignisse[i]["laufender_block"] == 1;
  EXPECT_TRUE(block1);
  EXPECT_TRUE(ereignisse.back()["laufender_block"].is_null());
  // The status read mid-block carries the running block's frames.
  ASSERT_TRUE(gelesen);
  EXPECT_TRUE(gelesen->laeuft);
  EXPECT_EQ(gelesen->laufender_block, 0u);
  EXPECT_EQ(gelesen->laufender_block_bilder, 60u);
  // Read after the end: nothing running.
  const auto danach = sq::stand_lesen(u.ordner, A);
  EXPECT_FALSE(danach.laufender_block);
  EXPECT_EQ(danach.bloecke_fertig, std::vector<bool>(2, true));
}

TEST(SpurJob, VorrangWaehrendEinesBlocks) {
  Umgebung u;
  u.rechner.gehalten = {0};
  u.starten(A, 4 * 150, 0);
  ASSERT_TRUE(u.rechner.laeuft(0));
  sq::spur_quelle_vorrang(A, 31);
  sq::spur_quelle_vorrang(B, 11);  // another source: nothing
  u.rechner.freigeben(0);
  ASSERT_TRUE(u.ende_abwarten(A, 5));
  EXPECT_EQ(u.rechner.folge(), (std::vector<std::pair<std::string, std::uint32_t>>{{A, 0}, {A, 3}, {A, 1}, {A, 2}}));
}

TEST(SpurJob, StoppUndNeustartDerselbenQuelle) {
  Umgebung u;
  u.rechner.gehalten = {0, 1};
  u.starten(A, 3 * 150, 0);
  ASSERT_TRUE(u.rechner.laeuft(0));
  sq::spur_quelle_stoppen(B);  // another source: nothing
  EXPECT_TRUE(sq::laeuft_fuer(A));
  sq::spur_quelle_stoppen(A);
  EXPECT_FALSE(sq::laeuft_fuer(A));
  // Started again while the old job still computes block 0: the planes are left alone.
  const auto pf = sq::pfade(u.ordner, A);
  const auto stand = u.starten(A, 3 * 150, 0);
  EXPECT_TRUE(stand.laeuft);
  u.rechner.freigeben(0);
  // The old job records block 0 and ends; the new one is registered, so its final event says
  // laeuft true; the new job goes on with block 1.
  ASSERT_TRUE(u.rechner.laeuft(1));
  const auto ereignisse = u.staende(A);
  ASSERT_EQ(ereignisse.size(), 2u);
  EXPECT_EQ(ereignisse[0]["bloecke_fertig"], ojson::parse("[true,false,false]"));
  EXPECT_TRUE(ereignisse[1]["laeuft"].get<bool>());
  u.rechner.freigeben(1);
  ASSERT_TRUE(u.ende_abwarten(A, 5));
  EXPECT_EQ(u.rechner.folge().size(), 3u);
  EXPECT_EQ(u.profil(A).bloecke_fertig, std::vector<bool>(3, true));
  // Block 0's bytes survived the restart.
  std::ifstream ein(pf.spur, std::ios::binary);
  EXPECT_EQ(ein.get(), 0);
}

TEST(SpurJob, ZweiteQuelleLoestAb) {
  Umgebung u;
  u.rechner.gehalten = {0};
  u.starten(A, 2 * 150, 0);
  ASSERT_TRUE(u.rechner.laeuft(0));
  u.starten(B, 150, 0);
  EXPECT_FALSE(sq::laeuft_fuer(A));
  EXPECT_TRUE(sq::laeuft_fuer(B));
  u.rechner.freigeben(0);
  ASSERT_TRUE(u.ende_abwarten(B, 2));
  const auto a = u.staende(A);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_FALSE(a[1]["laeuft"].get<bool>());
  EXPECT_EQ(a[1]["bloecke_fertig"], ojson::parse("[true,false]"));
  EXPECT_EQ(u.rechner.folge(), (std::vector<std::pair<std::string, std::uint32_t>>{{A, 0}, {B, 0}}));
  const auto stand = sq::stand_lesen(u.ordner, A);
  EXPECT_FALSE(stand.laeuft);
  try {
    sq::stand_lesen(u.ordner, "0a1b2c3d-0000-4000-8000-0000000000ff");
    ADD_FAILURE();
  } catch (const vesk::Fehler& e) {
    EXPECT_STREQ(e.what(), "Schärfe-Spur der Quelle ist noch nicht angelegt");
  }
}

TEST(SpurJob, FehlerWirdAbgelegtUndBeimNaechstenStartGeloescht) {
  Umgebung u;
  u.rechner.fehler[1] = "Bild lesen: kaputt";
  testing::internal::CaptureStderr();
  u.starten(A, 3 * 150, 0);
  ASSERT_TRUE(u.ende_abwarten(A, 2));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[spur-quelle] " + A + ": Bild lesen: kaputt"), std::string::npos) << err;
  const auto ende = u.staende(A).back();
  EXPECT_FALSE(ende["laeuft"].get<bool>());
  EXPECT_EQ(ende["fehler"], "Bild lesen: kaputt");
  EXPECT_EQ(u.profil(A).fehler, "Bild lesen: kaputt");
  EXPECT_EQ(u.profil(A).bloecke_fertig, (std::vector<bool>{true, false, false}));
  u.rechner.fehler.clear();
  const auto stand = u.starten(A, 3 * 150, 0);
  EXPECT_FALSE(stand.fehler);
  EXPECT_FALSE(u.profil(A).fehler);
  ASSERT_TRUE(u.ende_abwarten(A, 5));
  EXPECT_EQ(u.profil(A).bloecke_fertig, std::vector<bool>(3, true));
}

TEST(SpurJob, NachrechnenWartetAufDenBlockUndHaeltDenNaechstenAuf) {
  Umgebung u;
  u.rechner.gehalten = {0};
  u.starten(A, 2 * 150, 0);
  ASSERT_TRUE(u.rechner.laeuft(0));
  std::vector<std::string> meldungen;
  std::atomic<bool> angemeldet{false};
  std::promise<void> loslassen;
  std::thread nachrechnen([&] {
    auto wache = sq::NachrechnenWache::anmelden([&](std::uint32_t bild, const std::string& text) {
      meldungen.push_back(std::to_string(bild) + " " + text);
    });
    angemeldet = true;
    loslassen.get_future().wait();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(angemeldet.load());  // block 0 still runs
  u.rechner.freigeben(0);
  ASSERT_TRUE(bis([&] { return angemeldet.load(); }));
  EXPECT_EQ(meldungen, std::vector<std::string>{"0 wartet auf den laufenden Block"});
  // Block 0 is recorded and reported; block 1 waits while the recompute is registered.
  EXPECT_EQ(u.staende(A).size(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(u.rechner.folge().size(), 1u);
  loslassen.set_value();
  nachrechnen.join();
  ASSERT_TRUE(u.ende_abwarten(A, 3));
  EXPECT_EQ(u.rechner.folge().size(), 2u);
}

// A track re-created while its job computes a block (here: another file under the same id) is
// another generation: the job records nothing into it, stores no error there and ends with the
// new track's status.
TEST(SpurJob, NeuAngelegteSpurBekommtKeineAltenBloecke) {
  Umgebung u;
  u.rechner.gehalten = {0};
  u.starten(A, 2 * 150, 0);
  ASSERT_TRUE(u.rechner.laeuft(0));
  testing::internal::CaptureStderr();
  sq::spur_anlegen(u.ordner, A, "/q/neu.mp4", 1280, 720, 8, 4, 2 * 150);
  u.rechner.freigeben(0);
  ASSERT_TRUE(u.ende_abwarten(A, 1));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(std::string(sq::SPUR_ERNEUERT)), std::string::npos) << err;
  const auto p = u.profil(A);
  EXPECT_EQ(p.quelle_pfad, "/q/neu.mp4");
  EXPECT_EQ(p.bloecke_fertig, (std::vector<bool>{false, false}));
  EXPECT_FALSE(p.fehler);
  const auto ende = u.staende(A).back();
  EXPECT_FALSE(ende["laeuft"].get<bool>());
  EXPECT_EQ(ende["quelle_pfad"], "/q/neu.mp4");
  EXPECT_EQ(ende["bloecke_fertig"], ojson::parse("[false,false]"));
  EXPECT_EQ(u.rechner.folge().size(), 1u);
}

// A job runs on a thread of its own and every wait sits on the waiting side's thread: with the pool
// at its smallest, one computing job, more stopped starts than the pool has threads and a clip
// track waiting for a block still leave the pool free for short work.
TEST(SpurJob, JobsUndWartenBelegenDenPoolNicht) {
  vesk::laufzeit::pool_klein_halten();
  Umgebung u;
  const unsigned n = vesk::laufzeit::pool_groesse();
  u.rechner.gehalten = {0};
  std::vector<std::string> ids;
  for (unsigned i = 0; i <= n; ++i) {
    char id[40];
    std::snprintf(id, sizeof id, "0a1b2c3d-0000-4000-8000-0000000001%02x", i);
    ids.push_back(id);
  }
  u.starten(ids[0], 150, 0);
  ASSERT_TRUE(u.rechner.laeuft(0));
  for (unsigned i = 1; i <= n; ++i) u.starten(ids[i], 150, 0);
  const std::string mark = "0a1b2c3d-0000-4000-8000-0000000002aa";
  auto clip = std::async(std::launch::async, [&] {
    return sq::spur_clip_bereitstellen(u.t.app, ids[n], mark, {{0.0, 2.0, 1.0}});
  });
  auto kurz = std::async(std::launch::async, [] { return vesk::laufzeit::blockierend([] { return 7; }); });
  const bool frei = kurz.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  u.rechner.freigeben(0);
  ASSERT_TRUE(frei) << "the pool is taken by waiting jobs";
  EXPECT_EQ(kurz.get(), 7);
  ASSERT_EQ(clip.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(clip.get().bilder, 30u);
  // Only the first and the last start computed: the stopped ones gave up while they waited.
  EXPECT_EQ(u.rechner.folge(), (std::vector<std::pair<std::string, std::uint32_t>>{{ids[0], 0}, {ids[n], 0}}));
  EXPECT_FALSE(u.rechner.auf_pool.load());
}

}  // namespace
