// The sweep of what dead renders left in the clips folder: only temporary files of our own names
// whose owner is gone; a file a running render holds, a finished clip, a foreign name, a folder or
// a link stays as it is.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "clips/graphdatei.hpp"
#include "clips/reste.hpp"
#include "hilfen/umgebung.hpp"
#include "lib/teildatei.hpp"

namespace {

namespace fs = std::filesystem;

const std::string MARK = "0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b";
const std::string ZUFALL = "0123456789abcdef";
const std::string SCHLUESSEL = "fedcba9876543210";

void anlegen(const fs::path& p) { std::ofstream(p, std::ios::binary) << "halb geschrieben"; }

TEST(Reste, NurVerwaisteEigeneTeildateienGehen) {
  testhilfe::TempOrdner t;
  const fs::path ordner = t.pfad() / "clips";
  fs::create_directories(ordner);

  // Files of renders that died: nobody holds them.
  const std::vector<std::string> tot = {
      MARK + ".teil-" + ZUFALL + ".mp4",  // the partial clip
      MARK + ".teil-" + ZUFALL + ".roh",  // a hand-over file of the run-by-run picture
      MARK + ".teil-" + ZUFALL + ".graph",
      MARK + ".teil-" + ZUFALL + ".marken",  // the frame marks of an ffmpeg reading several runs
      MARK + ".ton-" + SCHLUESSEL + ".teil-" + ZUFALL + ".mp4",  // the sound preview's partial file
      MARK + ".ton-" + SCHLUESSEL + ".teil-" + ZUFALL + ".graph",
      "0F1E2D3C-4B5A-4978-8A6B-5C4D3E2F1A0B.teil-0123456789ABCDEF.mp4",
  };
  // Names that are not ours, or files that are finished: never touched.
  const std::vector<std::string> fremd = {
      MARK + ".mp4",                                        // the finished clip
      MARK + ".ton-" + SCHLUESSEL + ".mp4",                 // a finished sound preview
      MARK + ".teil-" + ZUFALL + ".y",                      // another kind of temporary file
      MARK + ".teil-" + ZUFALL + ".mp4.teil",
      MARK + ".teil-0123456789abcde.mp4",                   // 15 digits
      MARK + ".teil-0123456789abcdefa.mp4",                 // 17 digits
      MARK + ".teil-0123456789abcdeg.mp4",                  // not hex
      MARK + "teil-" + ZUFALL + ".mp4",                     // no dot before it
      MARK + ".ton-" + SCHLUESSEL + ".teil-" + ZUFALL + ".roh",
      MARK + ".ton-fedcba987654321.teil-" + ZUFALL + ".mp4",  // a key of 15 digits
      MARK + ".nah-1.teil-" + ZUFALL + ".mp4",
      "0f1e2d3c4b5a-4978-8a6b-5c4d3e2f1a0b-.teil-" + ZUFALL + ".mp4",  // 36 characters, dashes misplaced
      "x" + MARK + ".teil-" + ZUFALL + ".mp4",
      "notizen.teil-" + ZUFALL + ".mp4",
      ".teil-" + ZUFALL + ".mp4",
  };
  for (const auto& name : tot) anlegen(ordner / name);
  for (const auto& name : fremd) anlegen(ordner / name);

  // A folder and links under our names: neither the link nor what it points to goes.
  const fs::path mappe = ordner / (MARK + ".teil-1111111111111111.mp4");
  fs::create_directory(mappe);
  anlegen(mappe / "drin");
  const fs::path ziel = t.pfad() / "draussen.mp4";
  anlegen(ziel);
  const fs::path link = ordner / (MARK + ".teil-2222222222222222.mp4");
  fs::create_symlink(ziel, link);
  const fs::path leer = ordner / (MARK + ".teil-3333333333333333.roh");
  fs::create_symlink(t.pfad() / "fehlt", leer);

  // Files of renders still running: each holds its own, in this very process.
  const vesk::TeilDatei clip(ordner / (MARK + ".mp4"), ".mp4");
  const vesk::TeilDatei roh(ordner / (MARK + ".mp4"), ".roh");
  std::vector<std::string> args = {"-i", "x", "-filter_complex", "[0:v]null[v]", "-map", "[v]"};
  const vesk::clips::GraphDatei graph(args, ordner / (MARK + ".ton-" + SCHLUESSEL + ".mp4"));
  ASSERT_TRUE(graph.pfad());
  for (const fs::path& p : {clip.pfad(), roh.pfad(), *graph.pfad()})
    ASSERT_TRUE(vesk::clips::ist_render_rest(p.filename().string())) << p;

  EXPECT_EQ(vesk::clips::reste_entfernen(ordner), static_cast<int>(tot.size()));
  for (const auto& name : tot) EXPECT_FALSE(fs::exists(fs::symlink_status(ordner / name))) << name;
  for (const auto& name : fremd) EXPECT_TRUE(fs::exists(ordner / name)) << name;
  EXPECT_TRUE(fs::exists(mappe / "drin"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(ziel));
  EXPECT_TRUE(fs::is_symlink(leer));
  for (const fs::path& p : {clip.pfad(), roh.pfad(), *graph.pfad()}) EXPECT_TRUE(fs::exists(p)) << p;

  // A second sweep finds nothing more, and a folder that is not there removes nothing.
  EXPECT_EQ(vesk::clips::reste_entfernen(ordner), 0);
  EXPECT_EQ(vesk::clips::reste_entfernen(t.pfad() / "fehlt"), 0);
}

// The lock lasts exactly as long as the owner needs the temporary name: a clip renamed into place
// while its owner still lives is never taken for a left-over, and a dropped file is not held.
TEST(Reste, SperreBisZumUmbenennen) {
  testhilfe::TempOrdner t;
  const fs::path fertig = t.pfad() / (MARK + ".mp4");
  auto teil = std::make_unique<vesk::TeilDatei>(fertig, ".mp4");
  const fs::path name = teil->pfad();
  EXPECT_FALSE(vesk::verwaist_entfernen(name));
  teil->ablegen(fertig);
  EXPECT_FALSE(vesk::verwaist_entfernen(name));
  EXPECT_TRUE(fs::exists(fertig));
  EXPECT_EQ(vesk::clips::reste_entfernen(t.pfad()), 0);
  EXPECT_TRUE(fs::exists(fertig));

  // A file kept after its owner dropped it (as a killed program leaves it) is free to go.
  teil = std::make_unique<vesk::TeilDatei>(fertig, ".roh");
  const fs::path behalten = teil->pfad();
  teil->behalten();
  teil.reset();
  ASSERT_TRUE(fs::exists(behalten));
  EXPECT_TRUE(vesk::verwaist_entfernen(behalten));
  EXPECT_FALSE(fs::exists(behalten));
}

}  // namespace
