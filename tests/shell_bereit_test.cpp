// The age of a process from its /proc stat line, for the page-ready line.
#include "shell/bereit.hpp"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "lib/kindprozess.hpp"

namespace {

using vesk::shell::sekunden_seit_start;

// Fields 3 … 21 as a line has them, then the start time (field 22) and a few more.
std::string stat_zeile(const std::string& name, const std::string& start) {
  return "4242 (" + name + ") S 1 4242 4242 0 -1 4194560 9000 0 12 0 170 80 0 0 20 0 9 0 " + start +
         " 123456789 4000 18446744073709551615";
}

TEST(Bereit, AlterAusDerStatZeile) {
  struct Fall {
    const char* was;
    std::string zeile;
    double boot;
    std::optional<double> soll;
  };
  const Fall faelle[] = {
      {"plain name", stat_zeile("vesk", "150000"), 1510.25, 10.25},
      {"name with spaces and parentheses", stat_zeile("a) b (c) S 1 2", "150000"), 1510.25, 10.25},
      {"line cut before the start time", "4242 (vesk) S 1 4242 4242 0 -1", 1510.25, std::nullopt},
      {"no closing parenthesis", "4242 (vesk S 1", 1510.25, std::nullopt},
      {"start time not a number", stat_zeile("vesk", "15x"), 1510.25, std::nullopt},
      {"start after now", stat_zeile("vesk", "200000"), 1510.25, std::nullopt},
  };
  for (const auto& f : faelle) {
    const auto ist = sekunden_seit_start(f.zeile, f.boot, 100);
    ASSERT_EQ(ist.has_value(), f.soll.has_value()) << f.was;
    if (f.soll) {
      EXPECT_NEAR(*ist, *f.soll, 1e-9) << f.was;
    }
  }
}

// The kernel's own line of a process started a moment ago: it is younger than two seconds.
TEST(Bereit, EinFrischerProzessIstJung) {
  auto kind = vesk::kindprozess::starten("/bin/sleep", {"5"}, {.ausgabe = false, .fehler = false});
  std::ifstream ein("/proc/" + std::to_string(kind.pid()) + "/stat");
  std::string zeile;
  ASSERT_TRUE(std::getline(ein, zeile));
  timespec jetzt{};
  ASSERT_EQ(clock_gettime(CLOCK_BOOTTIME, &jetzt), 0);
  const auto alter = sekunden_seit_start(zeile, double(jetzt.tv_sec) + double(jetzt.tv_nsec) * 1e-9, sysconf(_SC_CLK_TCK));
  kind.toeten();
  ASSERT_TRUE(alter.has_value());
  EXPECT_LT(*alter, 2.0);
  EXPECT_TRUE(vesk::shell::sekunden_seit_prozessstart().has_value());
}

}  // namespace
