// The one opening routine: regular files only (links followed), never a wait on a named pipe,
// the size checked before the read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>

#include "hilfen/umgebung.hpp"
#include "lib/datei.hpp"
#include "lib/fehler.hpp"

namespace {

namespace fs = std::filesystem;

// The answer of `lauf`, or the error text; fails (instead of hanging) when it does not end.
template <class F>
std::string ergebnis(F lauf) {
  auto a = std::async(std::launch::async, [&]() -> std::string {
    try {
      return lauf();
    } catch (const vesk::Fehler& e) {
      return std::string("Fehler: ") + e.what();
    }
  });
  if (a.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "hängt";
    std::_Exit(1);  // the reader waits for good: nothing left to clean up safely
  }
  return a.get();
}

TEST(Datei, LesenNurRegulaereDateienUndBegrenzt) {
  testhilfe::TempOrdner t;
  const fs::path text = t.pfad() / "text.json", rohr = t.pfad() / "rohr", gross = t.pfad() / "gross";
  std::ofstream(text) << "[1]";
  ASSERT_EQ(::mkfifo(rohr.c_str(), 0600), 0);
  std::ofstream(gross) << "[";
  fs::resize_file(gross, 1024 * 1024 + 1);  // sparse: one byte over the limit, no space taken
  fs::create_symlink(text, t.pfad() / "zu-text");
  fs::create_symlink(rohr, t.pfad() / "zu-rohr");
  fs::create_symlink("/dev/zero", t.pfad() / "zu-null");
  const auto keine = [](const fs::path& p) { return "Fehler: „" + p.string() + "“ ist keine reguläre Datei"; };
  struct Fall {
    fs::path pfad;
    std::string erwartet;
  } faelle[] = {
      {text, "[1]"},
      {t.pfad() / "zu-text", "[1]"},
      {t.pfad() / "fehlt", "fehlt"},
      {rohr, keine(rohr)},
      {t.pfad() / "zu-rohr", keine(t.pfad() / "zu-rohr")},
      {t.pfad() / "zu-null", keine(t.pfad() / "zu-null")},
      {"/dev/zero", keine("/dev/zero")},
      {t.pfad(), keine(t.pfad())},
      {gross, "Fehler: zu groß (mehr als 1 MiB)"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.pfad);
    EXPECT_EQ(ergebnis([&] { return vesk::datei::lesen(f.pfad, 1024 * 1024).value_or("fehlt"); }), f.erwartet);
  }
}

TEST(Datei, SchreibendOeffnenWartetNichtAufLeser) {
  testhilfe::TempOrdner t;
  const fs::path rohr = t.pfad() / "rohr", neu = t.pfad() / "neu.y";
  ASSERT_EQ(::mkfifo(rohr.c_str(), 0600), 0);
  EXPECT_EQ(ergebnis([&] { vesk::datei::schreibend_oeffnen(rohr, 0, "Spur schreiben"); return std::string("offen"); }),
            "Fehler: Spur schreiben: „" + rohr.string() + "“ ist keine reguläre Datei");
  EXPECT_EQ(ergebnis([&] { vesk::datei::schreibend_oeffnen("/dev/null", 0, "Spur schreiben"); return std::string("offen"); }),
            "Fehler: Spur schreiben: „/dev/null“ ist keine reguläre Datei");
  EXPECT_EQ(ergebnis([&] {
              const vesk::Fd fd = vesk::datei::schreibend_oeffnen(neu, O_CREAT | O_TRUNC, "Spur schreiben");
              return std::string(::write(fd.get(), "ab", 2) == 2 ? "geschrieben" : "nicht geschrieben");
            }),
            "geschrieben");
  EXPECT_EQ(vesk::datei::lesen(neu, 10), "ab");
  EXPECT_EQ(ergebnis([&] { vesk::datei::oeffnen(t.pfad() / "fehlt", "Spur öffnen"); return std::string("offen"); }),
            "Fehler: Spur öffnen: „" + (t.pfad() / "fehlt").string() + "“ gibt es nicht");
}

}  // namespace
