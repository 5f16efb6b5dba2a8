// One slowed part: the reader, the two-slot window with the network, the writer.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "clips/erzeugen.hpp"
#include "lib/fehler.hpp"
#include "lib/kindlauf.hpp"
#include "lib/protokoll.hpp"
#include "lib/teildatei.hpp"
#include "lib/text.hpp"
#include "lib/zahlen.hpp"
#include "maske/rohr.hpp"
#include "sidecar/sidecar.hpp"
#include "zwischenbilder/zeitlupe.hpp"

namespace vesk::zwischenbilder {

namespace fs = std::filesystem;
using kindprozess::Lauf;

namespace {

constexpr std::size_t PUFFER = 4u << 20;

// One slot of the window: the frame, its tensor once made, its index in the reader's stream.
struct Platz {
  std::vector<std::uint8_t> rgb;
  std::vector<float> ebenen;
  bool ebenen_da = false;
  std::uint64_t nummer = 0;
  bool voll = false;
};

// The reader's frames, read through a 4 MiB buffer.
class Leser {
 public:
  Leser(int fd, std::size_t bild_bytes) : fd_(fd), bytes_(bild_bytes), puffer_(PUFFER) {}

  // The next frame into `p` (its buffers reused): false at the end of the stream, also after a
  // partial frame. Other errors: "Bild lesen: …".
  bool lesen(Platz& p) {
    p.rgb.resize(bytes_);
    std::size_t da = 0;
    while (da < bytes_) {
      if (anfang_ == ende_) {
        if (zu_ende_) return false;
        nachfuellen();
        continue;
      }
      const std::size_t n = std::min(bytes_ - da, ende_ - anfang_);
      std::copy_n(puffer_.data() + anfang_, n, p.rgb.data() + da);
      anfang_ += n;
      da += n;
    }
    p.nummer = naechste_++;
    p.ebenen_da = false;
    p.voll = true;
    return true;
  }

  // Reads the rest of the stream to nothing.
  void leeren() {
    anfang_ = ende_;
    while (!zu_ende_) nachfuellen();
    anfang_ = ende_ = 0;
  }

 private:
  void nachfuellen() {
    for (;;) {
      const ssize_t k = ::read(fd_, puffer_.data(), puffer_.size());
      if (k < 0 && errno == EINTR) continue;
      if (k < 0) throw Fehler(std::string("Bild lesen: ") + std::strerror(errno));
      anfang_ = 0;
      ende_ = std::size_t(k);
      if (k == 0) zu_ende_ = true;
      return;
    }
  }
  int fd_;
  std::size_t bytes_;
  std::vector<std::uint8_t> puffer_;
  std::size_t anfang_ = 0, ende_ = 0;
  bool zu_ende_ = false;
  std::uint64_t naechste_ = 0;
};

// Frame and tensor sizes of a part.
struct Masse {
  std::uint32_t w, h, wp, hp;
};

// The two-frame window over the reader's stream: slot A the current frame, B the one after it.
class Fenster {
 public:
  explicit Fenster(Leser& quelle) : quelle_(quelle) {}

  // Moves A on to source frame k, or as far as the stream goes (A then keeps its last frame).
  // Throws when the stream gave no frame at all.
  void nach(std::uint32_t k) {
    if (a_.voll && a_.nummer >= k) return;
    if (b_.voll) {
      std::swap(a_, b_);
      b_.voll = false;
    } else if (!ende_) {
      weiter();
    }
    while (!ende_ && a_.voll && a_.nummer < k) weiter();
    if (!a_.voll) throw Fehler("Die Quelle liefert für die Zeitlupe kein Bild");
  }

  // Whether B holds the frame after A, reading it when it is still missing.
  bool folgendes() {
    if (!b_.voll && !ende_ && !quelle_.lesen(b_)) ende_ = true;
    return b_.voll;
  }

  Platz& a() { return a_; }
  Platz& b() { return b_; }

 private:
  // The next frame into A; a read that yields nothing ends the stream and leaves A as it was.
  void weiter() {
    if (quelle_.lesen(frisch_)) std::swap(a_, frisch_);
    else ende_ = true;
  }
  Leser& quelle_;
  Platz a_, b_, frisch_;  // `frisch_` only lends its buffers to the next read
  bool ende_ = false;
};

// The in-between frames: each slot's tensor made once and kept with it, the network, the way back
// to RGB24.
struct Mischer {
  Rife& netz;
  Masse m;
  std::vector<float> mitte_ebenen;
  std::vector<std::uint8_t> mitte_rgb;
  std::uint32_t gerechnet = 0;
  double netz_s = 0;

  Mischer(Rife& n, Masse masse) : netz(n), m(masse) {}

  const std::vector<std::uint8_t>& mitte(Platz& a, Platz& b, float tau) {
    for (Platz* p : {&a, &b}) {
      if (!p->ebenen_da) ebenen(p->rgb, m.w, m.h, m.wp, m.hp, p->ebenen);
      p->ebenen_da = true;
    }
    const auto t0 = std::chrono::steady_clock::now();
    netz.mitte(a.ebenen, b.ebenen, m.wp, m.hp, tau, mitte_ebenen);
    netz_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    rgb_aus(mitte_ebenen, m.w, m.h, m.wp, m.hp, mitte_rgb);
    ++gerechnet;
    return mitte_rgb;
  }
};

void melden_fortschritt(const Fortschritt& f, std::uint64_t fertig) {
  if (f.app == nullptr) return;
  const double anteil = f.von + (f.bis - f.von) * double(fertig) / double(std::max<std::uint64_t>(f.gesamt, 1));
  try {
    f.app->senden("clip-fortschritt", clips::ClipFortschritt{f.mark_id, anteil, fortschritt_text(fertig, f.gesamt)});
  } catch (...) {
  }
}

}  // namespace

std::string fortschritt_text(std::uint64_t fertig, std::uint64_t gesamt) {
  return fmt::format("Zeitlupe · Zwischenbilder {} von {}", fertig, gesamt);
}

TeilErgebnis rechnen(Rife& netz, const ZeitlupenJob& job, const std::string& quelle_pfad, const Farbe& farbe,
                     double fps, const Fortschritt& fortschritt) {
  const auto beginn = std::chrono::steady_clock::now();
  maske::sigpipe_aus();
  const clips::FolgeTeil& teil = job.teil;
  const std::uint32_t n = teil_bilder(teil, fps);
  const std::uint32_t kmax = eintrag(teil.tempo, n - 1).k;
  const auto lesen_bilder = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(kmax) + 2, UINT32_MAX));
  const Masse m{job.breite, job.hoehe, auf_128(job.breite), auf_128(job.hoehe)};

  const fs::path ffmpeg = sidecar::sidecar_pfad("ffmpeg");
  const auto leser_args = teil.geschaerft_pfad
                              ? lese_args_geschaerft(*teil.geschaerft_pfad, farbe, lesen_bilder)
                              : lese_args(teil, quelle_pfad, job.kante, m.w, m.h, farbe, lesen_bilder, fps);
  TeilDatei teil_datei(teil_name(job.ziel));  // a left-over of a failed run is never written into
  Lauf leser(ffmpeg, leser_args, Lauf::Art::lesen, "Zeitlupe lesen");
  Lauf schreiber(ffmpeg, schreib_args(m.w, m.h, farbe, teil_datei.pfad(), arbeits_rate(fps)), Lauf::Art::schreiben,
                 "Zeitlupe schreiben");
  Leser quelle(leser.ausgabe().get(), std::size_t(m.w) * m.h * 3);
  maske::RohrSchreiber ausgang(std::move(schreiber.eingabe()), PUFFER);
  const auto schreiben = [&](const std::vector<std::uint8_t>& bild) {
    try {
      ausgang.schreiben(bild);
    } catch (const Fehler& e) {
      throw Fehler(std::string("Zwischenbilder schreiben: ") + e.what());
    }
  };

  Fenster fenster(quelle);
  Mischer mischer(netz, m);
  for (std::uint32_t i = 0; i < n; ++i) {
    const Eintrag e = eintrag(teil.tempo, i);
    fenster.nach(e.k);
    if (e.tau > 0 && fenster.a().nummer == e.k && fenster.folgendes()) {
      schreiben(mischer.mitte(fenster.a(), fenster.b(), e.tau));
    } else {
      schreiben(fenster.a().rgb);
    }
    const std::uint64_t fertig = fortschritt.fertig + i + 1;
    if (fertig % 4 == 0 || i + 1 == n) melden_fortschritt(fortschritt, fertig);
  }

  ausgang.schliessen();
  quelle.leeren();
  const auto leser_code = leser.warten();
  const auto schreiber_code = schreiber.warten();
  if (!leser_code || *leser_code != 0) throw Fehler("ffmpeg (Zeitlupe lesen): " + leser.fehlertext());
  if (!schreiber_code || *schreiber_code != 0) throw Fehler("ffmpeg (Zeitlupe schreiben): " + schreiber.fehlertext());
  teil_datei.ablegen(job.ziel, "Zwischenbilder ablegen");

  TeilErgebnis ergebnis;
  ergebnis.bilder = n;
  ergebnis.gerechnet = mischer.gerechnet;
  ergebnis.sekunden = std::chrono::duration<double>(std::chrono::steady_clock::now() - beginn).count();
  ergebnis.netz_ms = mischer.gerechnet > 0 ? mischer.netz_s * 1000.0 / mischer.gerechnet : 0.0;
  melden("[zeitlupe]", fmt::format("{:.2f}–{:.2f} s ×{}: {} Bilder ({} gerechnet) {}×{} in {:.1f} s · Netz {:.0f} ms je Zwischenbild",
                                   teil.von, teil.bis, kurz(teil.tempo), n, ergebnis.gerechnet, m.w, m.h, ergebnis.sekunden,
                                   ergebnis.netz_ms));
  return ergebnis;
}

}  // namespace vesk::zwischenbilder
