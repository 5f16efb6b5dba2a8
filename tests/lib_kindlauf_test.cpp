// The child wrapper of the stages: its error drain, the bounded error tail and the end of a
// child that is left early.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>

#include "hilfen/umgebung.hpp"
#include "lib/fehler.hpp"
#include "lib/kindlauf.hpp"

namespace {

using vesk::kindprozess::FehlerEnde;
using vesk::kindprozess::Lauf;

TEST(Kindlauf, FehlerEndeSchneidetAnZeichengrenze) {
  FehlerEnde ende;
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "ä";  // 6,000 bytes of two-byte characters
  text += "x";                                 // an odd cut: 4,000 bytes back falls mid-character
  for (std::size_t i = 0; i < text.size(); i += 7) ende.anhaengen(std::string_view(text).substr(i, 7));
  auto t = ende.text();
  EXPECT_EQ(t.size(), 3999u);
  EXPECT_EQ(t, text.substr(text.size() - 3999));
}

// A child that writes a megabyte to standard error before its output: the drain keeps it from
// blocking, and only the tail of its error output is kept.
TEST(Kindlauf, FehlerausgabeWirdImLaufGeleert) {
  Lauf kind("/bin/sh", {"-c", "head -c 1000000 /dev/zero | tr '\\0' x >&2; printf ok; echo ' Ende ' >&2; exit 3"},
            Lauf::Art::lesen, "probe");
  std::string aus;
  char puffer[16];
  ssize_t k;
  while ((k = ::read(kind.ausgabe().get(), puffer, sizeof puffer)) > 0) aus.append(puffer, std::size_t(k));
  EXPECT_EQ(aus, "ok");
  EXPECT_EQ(kind.warten(), 3);
  const std::string fehler = kind.fehlertext();
  EXPECT_LE(fehler.size(), 4000u);
  EXPECT_GT(fehler.size(), 3000u);
  EXPECT_TRUE(fehler.ends_with("xxx Ende")) << fehler.substr(fehler.size() - 10);

  try {
    Lauf("/gibt/es/nicht", {}, Lauf::Art::schreiben, "Zeitlupe schreiben");
    ADD_FAILURE();
  } catch (const vesk::Fehler& e) {
    EXPECT_EQ(std::string(e.what()).rfind("ffmpeg (Zeitlupe schreiben) starten: ", 0), 0u) << e.what();
  }
}

// Leaving early kills the child (and reaps it), and its drain ends with it.
TEST(Kindlauf, VorzeitigesEndeBeendetDasKind) {
  testhilfe::TempOrdner ordner;
  const auto datei = ordner.pfad() / "pid";
  pid_t pid = 0;
  {
    Lauf kind("/bin/sh", {"-c", "echo $$ > " + datei.string() + "; exec sleep 300"}, Lauf::Art::schreiben, "probe");
    while (pid == 0) {
      std::ifstream(datei) >> pid;
      ::usleep(10000);
    }
  }
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
