// The decoded sound handed on while the decoder still writes: groups of 4 bytes split across the
// decoder's writes, the exit code and error text at the end, and a stream dropped half-way that
// ends its child.
#include <gtest/gtest.h>

#include "takt/tonstrom.hpp"

namespace {

using vesk::takt::Tonstrom;

std::vector<float> alle(Tonstrom& strom) {
  std::vector<float> werte;
  for (auto stueck = strom.naechste(); !stueck.empty(); stueck = strom.naechste())
    werte.insert(werte.end(), stueck.begin(), stueck.end());
  return werte;
}

TEST(TaktTonstrom, GruppenUeberSchreibgrenzenHinweg) {
  // 1.5f and −0.25f, little-endian, written in three pieces that split both groups, then two bytes
  // of a third group that never completes; the exit code and standard error of the child.
  Tonstrom strom("/bin/sh", {"-c", "printf '\\000\\000'; sleep 0.05; printf '\\300\\077\\000'; sleep 0.05; "
                                   "printf '\\000\\200\\276\\001\\002'; printf kaputt >&2; exit 3"});
  EXPECT_EQ(alle(strom), (std::vector<float>{1.5f, -0.25f}));
  EXPECT_TRUE(strom.naechste().empty());
  const auto e = strom.ende();
  EXPECT_EQ(e.code, 3);
  EXPECT_EQ(e.err, "kaputt");
}

TEST(TaktTonstrom, VieleBytesKommenVollstaendigAn) {
  // 4 MB of counting floats, more than any pipe holds, read while the child still writes.
  Tonstrom strom("/usr/bin/python3",
                 {"-c", "import struct, sys; sys.stdout.buffer.write(struct.pack('<1000000f', *range(1000000)))"});
  const auto werte = alle(strom);
  ASSERT_EQ(werte.size(), 1'000'000u);
  for (std::size_t i = 0; i < werte.size(); ++i) ASSERT_EQ(werte[i], static_cast<float>(i)) << i;
  EXPECT_EQ(strom.ende().code, 0);
}

TEST(TaktTonstrom, AbgebrochenerStromBeendetSeinKind) {
  // The child writes one group and would then wait for good: dropping the stream kills it.
  {
    Tonstrom strom("/bin/sh", {"-c", "printf '\\000\\000\\300\\077'; exec sleep 1000"});
    EXPECT_EQ(strom.naechste(), std::vector<float>{1.5f});
  }
  EXPECT_THROW(Tonstrom("/gibt/es/nicht", {}), vesk::kindprozess::StartFehler);
}

}  // namespace
