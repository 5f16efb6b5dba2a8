// Cache keys: the readable cut key, the sound key (cross-checked against Python's own SipHash-1-3
// with a zero key), and the JSON of the mask doubt ranges.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include <fmt/format.h>

#include "auftrag/schluessel.hpp"
#include "hilfen/prozess.hpp"
#include "auftrag/unsicher.hpp"

namespace {

using namespace vesk::auftrag;
using vesk::auftrag::Stueck;

// Fills only the timing fields; a test that needs a rendered file or a transition sets it on the
// part afterwards.
FolgeTeil teil(double von, double bis, double tempo = 1.0) {
  FolgeTeil t;
  t.von = von;
  t.bis = bis;
  t.tempo = tempo;
  return t;
}

// Has neither parts nor cuts, so the cut key comes from start and end alone until a test adds
// them.
ClipAuftrag grund() {
  ClipAuftrag a;
  a.mark_id = "3f2b9c1e-5a7d-4e21-9b0c-6d8e1f2a3b4c";
  a.quelle_pfad = "/daten/quellen/a.mp4";
  a.start = 1;
  a.end = 4;
  a.original_ton = true;
  a.musik_lautstaerke = 0.8;
  return a;
}

// One order is changed step by step and earlier settings stay in place, so the checks also show
// precedence: cuts beat start and end, and the part list beats cuts that are still set.
TEST(PlenvikSchluessel, Formen) {
  auto a = grund();
  EXPECT_EQ(plenvik_schluessel(a), "1.0000-4.0000");
  a.stuecke = std::vector<Stueck>{{1, 2.5}};
  EXPECT_EQ(plenvik_schluessel(a), "1.0000-2.5000");
  a.stuecke->push_back({3, 4});
  EXPECT_EQ(plenvik_schluessel(a), "1.0000-2.5000,3.0000-4.0000");
  a.folge = std::vector<FolgeTeil>{teil(10, 14), teil(20, 22, 0.5)};
  EXPECT_EQ(plenvik_schluessel(a), "folge:10.0000-14.0000x1,20.0000-22.0000x0.5");
  (*a.folge)[1].zeitlupe_pfad = "/daten/clips/m.zl-00ff.mkv";
  EXPECT_EQ(plenvik_schluessel(a), "folge:10.0000-14.0000x1,20.0000-22.0000x0.5@m.zl-00ff.mkv");
  (*a.folge)[1].nah_pfad = "/daten/clips/m.nah-abcd.mkv";
  // The slow-motion path is still set here, yet the close-up file is the one named. Only the file
  // name follows the @, without its folder.
  EXPECT_EQ(plenvik_schluessel(a), "folge:10.0000-14.0000x1,20.0000-22.0000x0.5@m.nah-abcd.mkv");
  (*a.folge)[0].geschaerft_pfad = std::string("/x/kaputt\xff.mkv");
  // The byte 0xFF is not valid UTF-8, so the key carries the replacement character (EF BF BD) in
  // its place. Cutting at the first comma leaves the first part alone to compare.
  const std::string k = plenvik_schluessel(a);
  EXPECT_EQ(k.substr(0, k.find(',')), "folge:10.0000-14.0000x1@kaputt\xEF\xBF\xBD.mkv");
}

TEST(TonSchluessel, HaengtNurAmTonAb) {
  auto a = grund();
  a.folge = std::vector<FolgeTeil>{teil(10, 14), teil(20, 22, 0.5)};
  const std::string basis = ton_schluessel(a);
  EXPECT_EQ(basis.size(), 16u);

  auto nur_bild = a;  // picture-only fields and ids leave the key alone
  nur_bild.zoom = std::vector<ZoomPunkt>{{0, 2, 0.5, 0.5}};
  nur_bild.mark_id = "anders";
  nur_bild.media_id = "x";
  (*nur_bild.folge)[0].schaerfe = 3;
  (*nur_bild.folge)[0].nah = true;
  (*nur_bild.folge)[1].zeitlupe_pfad = "z.mkv";
  EXPECT_EQ(ton_schluessel(nur_bild), basis);

  // Six copies with one change each. With the unchanged key the set must hold seven entries, so
  // the changed keys differ from the base and also from one another; a single collision would
  // leave six.
  std::vector<ClipAuftrag> aenderungen(6, a);
  (*aenderungen[0].folge)[1].stumm = true;
  (*aenderungen[1].folge)[1].blende = 0.3;
  aenderungen[2].musik_lage = MusikLage{0, 2, 0};
  aenderungen[3].quelle_pfad = "/daten/quellen/b.mp4";
  aenderungen[4].musik_pfad = "";
  aenderungen[5].o_ton = {{1, 2, 0, 1, 0.1, 0.1}};
  std::set<std::string> schluessel = {basis};
  for (const auto& x : aenderungen) schluessel.insert(ton_schluessel(x));
  EXPECT_EQ(schluessel.size(), 7u);

  // an edited segment gives a new key too
  auto o2 = aenderungen[5];
  o2.o_ton[0].pegel = 0.5;
  EXPECT_NE(ton_schluessel(o2), ton_schluessel(aenderungen[5]));
}

// Pins the exact bytes that are hashed. Texts close with 0xFF, a byte no valid UTF-8 text
// contains, so the end of a text cannot be mistaken for its content; a changed field order would
// change the keys for the same settings.
TEST(TonSchluessel, Bytestrom) {
  auto a = grund();
  a.quelle_pfad = "q";
  a.musik_pfad = "t";
  a.takt = TaktAuftrag{0.5, 1.02, "asetrate"};
  const std::string b = ton_schluessel_bytes(a);
  std::string erwartet = "q\xff";
  auto f64 = [&](double d) { erwartet.append(reinterpret_cast<const char*>(&d), 8); };  // little-endian host
  auto u64 = [&](std::uint64_t u) { erwartet.append(reinterpret_cast<const char*>(&u), 8); };
  f64(1);
  f64(4);
  erwartet.push_back(1);
  u64(1);
  erwartet += "t\xff";
  f64(0.8);
  f64(0.5);
  f64(1.02);
  erwartet += "asetrate\xff";
  EXPECT_EQ(b, erwartet);
}

// Python's hash of bytes is SipHash-1-3; PYTHONHASHSEED=0 makes its key zero. One hex line per input.
std::vector<std::string> python_hashes(const std::vector<std::string>& eingaben) {
  std::string zeilen;
  for (const auto& e : eingaben) {
    // Hex keeps arbitrary bytes, newlines included, on one line per input. Reading them as
    // unsigned makes 0xFF come out as ff.
    for (unsigned char c : e) zeilen += fmt::format("{:02x}", c);
    zeilen += "\n";
  }
  // Python returns a signed hash; the mask turns it into the unsigned 64-bit value, so -2 prints
  // as fffffffffffffffe, in the same 16-digit form as our keys.
  const auto lauf = testhilfe::starten(
      {"/usr/bin/python3", "-c",
       "import sys\nfor z in sys.stdin.read().splitlines(): print(format(hash(bytes.fromhex(z)) & (2**64-1), '016x'))"},
      {{"PYTHONHASHSEED", "0"}}, zeilen);
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  std::vector<std::string> aus;
  std::istringstream ein(lauf.aus);
  for (std::string z; std::getline(ein, z);) aus.push_back(z);
  return aus;
}

TEST(TonSchluessel, StimmtMitPythonsSipHashUeberein) {
  auto folge = grund();
  folge.folge = std::vector<FolgeTeil>{teil(10, 14), teil(20, 22, 0.5)};
  (*folge.folge)[1].uebergang = Uebergang::weich;
  (*folge.folge)[1].blende = 0.25;
  (*folge.folge)[1].stumm = true;
  folge.musik_lage = MusikLage{0.5, 3, 1.25};
  folge.musik_pfad = "/musik/Titel \xC3\xA4.mp3";
  folge.takt = TaktAuftrag{0.5, 1.04, "rubberband"};
  auto stuecke = grund();
  stuecke.stuecke = std::vector<Stueck>{{1, 2.5}, {3, 4}};
  std::vector<std::string> eingaben, unsere;
  for (const auto& a : {grund(), folge, stuecke}) {
    eingaben.push_back(ton_schluessel_bytes(a));
    unsere.push_back(ton_schluessel(a));
  }
  // every tail length of the last 8-byte block, through the text form (bytes + 0xFF)
  std::string text;
  // 0 to 16 letters plus the closing 0xFF make 1 to 17 bytes, so each remainder modulo 8 occurs at
  // least twice: 7 letters fill a block exactly, 8 leave one byte over.
  for (int n = 0; n < 17; ++n, text.push_back(static_cast<char>('a' + n))) {
    eingaben.push_back(text + "\xff");
    unsere.push_back(text_hash(text));
  }
  EXPECT_EQ(python_hashes(eingaben), unsere);
}

}  // namespace

namespace {

TEST(MaskeZweifel, Json) {
  using vesk::auftrag::Unsicher;
  EXPECT_EQ(vesk::auftrag::zweifel_json({Unsicher{12.5, 14}, Unsicher{30, 31.25}}).dump(),
            R"([{"von":12.5,"bis":14.0},{"von":30.0,"bis":31.25}])");
  EXPECT_EQ(vesk::auftrag::zweifel_json({}).dump(), "[]");
  // JSON has no NaN, so that bound is written as null while the other one stays.
  EXPECT_EQ(vesk::auftrag::zweifel_json({Unsicher{std::nan(""), 0.1}}).dump(), R"([{"von":null,"bis":0.1}])");
}

}  // namespace
