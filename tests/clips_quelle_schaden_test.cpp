// Sources that break under a render: damaged in the middle, cut short, replaced or deleted while
// it runs. No render answers with a clip shorter than its parts or with frames of another file,
// and both ways of rendering (one graph; runs of raw frames) give the same answer.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "auftrag/auftrag.hpp"
#include "auftrag/stufen.hpp"
#include "clips/args.hpp"
#include "clips/erzeugen.hpp"
#include "hilfen/fehler.hpp"
#include "hilfen/fixturen.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/umgebung.hpp"

namespace {

namespace fs = std::filesystem;
using testhilfe::fehler_von;
using vesk::auftrag::ClipAuftrag;
using vesk::auftrag::FolgeTeil;
using vesk::auftrag::Uebergang;
using namespace vesk::clips;

constexpr const char* MARK = "5c3e7a91-2b4d-4f6a-8b8c-0d1e2f3a4b5c";

std::string lesen(const fs::path& p) {
  std::ifstream ein(p, std::ios::binary);
  std::stringstream s;
  s << ein.rdbuf();
  return s.str();
}

void schreiben(const fs::path& p, const std::string& inhalt) { std::ofstream(p, std::ios::binary) << inhalt; }

// The figure video (4 s) with its index in front, as a camera writes it: a file cut short still
// claims its whole length.
fs::path vorne_indiziert(const fs::path& ordner) {
  const fs::path ziel = ordner / "ganz.mp4";
  const auto lauf = testhilfe::starten({testhilfe::bin("ffmpeg"), "-v", "error", "-i",
                                       testhilfe::figuren_video({.sekunden = 4.0}).string(), "-c", "copy", "-movflags",
                                       "+faststart", "-y", ziel.string()});
  EXPECT_EQ(lauf.status, 0) << lauf.err;
  return ziel;
}

// A job over 0…4 s in one of the shapes that render differently: a range and hard cuts go through
// one graph, crossfades through runs of raw frames.
ClipAuftrag auftrag(const fs::path& quelle, const std::string& form) {
  ClipAuftrag a;
  a.mark_id = MARK;
  a.quelle_pfad = quelle.string();
  a.original_ton = true;
  a.start = 0;
  a.end = 4;
  if (form == "Bereich") return a;
  std::vector<FolgeTeil> teile;
  for (const auto& [von, bis] : {std::pair{0.0, 1.5}, {1.5, 3.0}, {3.0, 4.0}}) {
    FolgeTeil t;
    t.von = von;
    t.bis = bis;
    t.uebergang = teile.empty() || form == "Schnitte" ? Uebergang::hart : Uebergang::weich;
    t.blende = 0.4;
    teile.push_back(t);
  }
  a.folge = teile;
  return a;
}

bool clip_da(const vesk::App& app) { return fs::exists(app.daten_ordner / "clips" / "5c3e7a91-2b4d-4f6a-8b8c-0d1e2f3a4b5c.mp4"); }

const vesk::auftrag::Stufen& keine_stufen() {
  static const vesk::auftrag::Stufen stufen;
  return stufen;
}

// Recordings broken in the middle (random bytes over a tenth of the file from 45 % on) and cut
// short (55 % of the bytes): every job shape fails with the same German text naming where the
// damage starts, never with a clip that is seconds short.
TEST(QuelleBeschaedigt, JedeFormNenntDieStelle) {
  testhilfe::TempOrdner o;
  const std::string ganz = lesen(vorne_indiziert(o.pfad()));
  ASSERT_GT(ganz.size(), 10000u);
  std::string zerstoert = ganz;
  std::mt19937 zufall(1);
  for (std::size_t i = ganz.size() * 45 / 100; i < ganz.size() * 55 / 100; ++i) zerstoert[i] = static_cast<char>(zufall());
  schreiben(o.pfad() / "zerstoert.mp4", zerstoert);
  schreiben(o.pfad() / "abgeschnitten.mp4", ganz.substr(0, ganz.size() * 55 / 100));
  const struct {
    const char* datei;
    const char* grund;
  } quellen[] = {{"zerstoert.mp4", "lassen sich bis "}, {"abgeschnitten.mp4", "die Datei bricht dort ab"}};
  for (const auto& q : quellen) {
    std::string erste_antwort;
    for (const char* form : {"Bereich", "Schnitte", "Überblendungen"}) {
      SCOPED_TRACE(std::string(q.datei) + " " + form);
      testhilfe::TestApp t;
      const std::string fehler = fehler_von([&] {
        clip_erzeugen_mit(t.app, auftrag(o.pfad() / q.datei, form), {ENCODER_SOFTWARE, &keine_stufen()});
      });
      EXPECT_EQ(fehler.rfind("Quelle ab 0:0", 0), 0u) << fehler;
      EXPECT_NE(fehler.find(" beschädigt: "), std::string::npos) << fehler;
      EXPECT_NE(fehler.find(q.grund), std::string::npos) << fehler;
      if (erste_antwort.empty()) erste_antwort = fehler;
      EXPECT_EQ(fehler, erste_antwort);
      EXPECT_FALSE(clip_da(t.app));
    }
  }
}

// Does `tun` once, at the render's first progress report: while ffmpeg is writing the clip.
class BeimFortschritt : public vesk::Sender {
 public:
  explicit BeimFortschritt(std::function<void()> tun) : tun_(std::move(tun)) {}
  void senden(std::string_view ereignis, const nlohmann::ordered_json& nutzlast) override {
    if (ereignis != "clip-fortschritt" || getan_ || nutzlast.value("anteil", 0.0) >= 1.0) return;
    getan_ = true;
    tun_();
  }
  bool getan() const { return getan_; }

 private:
  std::function<void()> tun_;
  bool getan_ = false;
};

// A source moved over or deleted while the render writes: the render says so in German, and no
// clip of mixed files is placed; with one graph and with runs of raw frames alike.
TEST(QuelleGeaendert, ErsetztOderGeloeschtWaehrendDesRenderns) {
  const fs::path figuren = testhilfe::figuren_video({.sekunden = 4.0});
  const fs::path andere = testhilfe::figuren_video({.sekunden = 5.0});
  const struct {
    const char* name;
    bool loeschen;
    const char* fehler;
  } faelle[] = {
      {"ersetzt", false, "Quelle lesen: „q.mp4“ wurde während des Erzeugens durch eine andere Datei ersetzt"},
      {"gelöscht", true, "Quelle lesen: „q.mp4“ ist während des Erzeugens verschwunden (umbenannt oder gelöscht)"},
  };
  for (const auto& f : faelle) {
    for (const char* form : {"Schnitte", "Überblendungen"}) {
      SCOPED_TRACE(std::string(f.name) + " " + form);
      testhilfe::TestApp t;
      const fs::path q = t.ordner.pfad() / "q.mp4", a = t.ordner.pfad() / "a.mp4";
      fs::copy_file(figuren, q);
      fs::copy_file(andere, a);
      BeimFortschritt ausloeser([&] {
        if (f.loeschen)
          fs::remove(q);
        else
          fs::rename(a, q);
      });
      t.app.sender = &ausloeser;
      EXPECT_EQ(fehler_von([&] { clip_erzeugen_mit(t.app, auftrag(q, form), {ENCODER_SOFTWARE, &keine_stufen()}); }),
                f.fehler);
      EXPECT_TRUE(ausloeser.getan());
      EXPECT_FALSE(clip_da(t.app));
    }
  }
}

}  // namespace
