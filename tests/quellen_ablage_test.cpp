/*
 * Tests the helpers that file storage rests on: ids are vetted, file endings are derived from
 * URLs, and storage folders are created on demand. A last test covers the locks handed out by key.
 * The tests do not depend on each other; those that touch the disk work in the data folder of a
 * fresh TestApp.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"
#include "ablage/ablage.hpp"

namespace {

namespace fs = std::filesystem;
using vesk::ablage::endung_aus_url;
using vesk::ablage::nur_uuid;

// Length and characters decide, not the layout: 36 hyphens pass, while a single g, slash or dot
// among 36 characters fails.
TEST(NurUuid, Faelle) {
  struct Fall {
    std::string id;
    bool gut;
  } faelle[] = {
      {"3f2b8c1e-9d4a-4e7b-8c2f-1a2b3c4d5e6f", true},
      {"3F2B8C1E-9D4A-4E7B-8C2F-1A2B3C4D5E6F", true},
      {std::string(36, '-'), true},
      {std::string(35, 'a'), false},
      {std::string(37, 'a'), false},
      {"3f2b8c1e-9d4a-4e7b-8c2f-1a2b3c4d5e6g", false},
      {"3f2b8c1e/9d4a-4e7b-8c2f-1a2b3c4d5e6f", false},
      {"3f2b8c1e.9d4a-4e7b-8c2f-1a2b3c4d5e6f", false},
      {"", false},
  };
  for (const auto& f : faelle) {
    if (f.gut) {
      EXPECT_NO_THROW(nur_uuid(f.id)) << f.id;
    } else {
      try {
        nur_uuid(f.id);
        ADD_FAILURE() << f.id;
      } catch (const vesk::Fehler& e) {
        EXPECT_STREQ(e.what(), "Ungültige media_id");
      }
    }
  }
  // 18 characters of two bytes each make 36 bytes, so the length is right and only the character
  // check can refuse them.
  std::string zweibyte;
  for (int i = 0; i < 18; ++i) zweibyte += "\xC3\xA4";
  ASSERT_EQ(zweibyte.size(), 36u);
  EXPECT_THROW(nur_uuid(zweibyte), vesk::Fehler);
}

// An unfit ending such as mpeg4x gives the fallback, yet a trailing dot gives an empty ending.
// Dots in the query or fragment do not count.
TEST(EndungAusUrl, Faelle) {
  struct Fall {
    const char* url;
    const char* erwartet;
  } faelle[] = {
      {"https://x.de/a/video.MOV", "mov"},
      {"https://x.de/clip.webm?sig=a.b.c&x=1.2#f.g", "webm"},
      {"https://x.de/file.mpeg4x", "mp4"},
      {"https://cdn.example.com", "com"},
      {"https://x.de/datei", "mp4"},
      {"https://x.de/datei.", ""},
      {"https://x.de/a.m\xC3\xA4v", "mp4"},
      {"https://x.de/a.mp4/", "mp4"},
      {"https://x.de/a.M4A", "m4a"},
  };
  for (const auto& f : faelle) EXPECT_EQ(endung_aus_url(f.url, "mp4"), f.erwartet) << f.url;
}

TEST(AblageOrdner, LegtAnUndKommtWieder) {
  testhilfe::TestApp t;
  auto clips = vesk::ablage::ablage_ordner(t.app, "clips");
  EXPECT_EQ(clips, t.app.daten_ordner / "clips");
  EXPECT_TRUE(fs::is_directory(clips));
  fs::remove_all(clips);
  EXPECT_TRUE(fs::is_directory(vesk::ablage::ablage_ordner(t.app, "clips")));
}

TEST(AblageOrdner, FehlerTexte) {
  testhilfe::TestApp t;
  fs::create_directories(t.app.daten_ordner);
  // A plain file occupies the folder's name, so creating the folder must fail.
  std::ofstream(t.app.daten_ordner / "ton") << "im Weg";
  EXPECT_THROW(vesk::ablage::ablage_ordner(t.app, "ton"), vesk::Fehler);
  vesk::App ohne;
  EXPECT_THROW(vesk::ablage::ablage_ordner(ohne, "ton"), vesk::Fehler);
}

TEST(SperreFuer, EinMutexJeSchluessel) {
  // Both pointers are still held when compared, so equal addresses mean one shared mutex across
  // threads.
  auto a1 = vesk::ablage::sperre_fuer("quelle:a");
  std::shared_ptr<std::mutex> a2;
  std::thread([&] { a2 = vesk::ablage::sperre_fuer("quelle:a"); }).join();
  auto b = vesk::ablage::sperre_fuer("quelle:b");
  EXPECT_EQ(a1.get(), a2.get());
  EXPECT_NE(a1.get(), b.get());
}

}  // namespace
