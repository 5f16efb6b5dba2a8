// The clip track: sections, doubts and blocks of the pieces, the waiting loop and the cut.
#include "spur_quelle/clip.hpp"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "lib/datei.hpp"
#include "lib/fd.hpp"
#include "lib/fehler.hpp"
#include "lib/laufzeit.hpp"
#include "lib/teildatei.hpp"
#include "lib/text.hpp"
#include "lib/zahlen.hpp"
#include "ablage/ablage.hpp"
#include "spur_quelle/block.hpp"
#include "spur_quelle/job.hpp"

namespace vesk::spur_quelle {

namespace fs = std::filesystem;
using blende::Zweifel;

void to_json(nlohmann::ordered_json& j, const ClipSpur& c) {
  j = nlohmann::ordered_json::object();
  j["spur_pfad"] = c.spur_pfad;
  j["breite"] = c.breite;
  j["hoehe"] = c.hoehe;
  j["fps"] = c.fps;
  j["bilder"] = c.bilder;
  j["zweifel"] = zweifel_json(c.zweifel);
}

// Each piece passes on its source seconds and tempo, and the profile's frame count goes along; the
// resulting sections drive the block list, the cut and the doubt mapping, so all three must be
// given the same ones.
std::vector<auftrag::SpurAbschnitt> abschnitte_fuer(const std::vector<SpurStueck>& stuecke, std::uint32_t bilder) {
  std::vector<auftrag::TempoStueck> t;
  for (const auto& s : stuecke) t.push_back({s.von, s.bis, s.tempo});
  return auftrag::spur_abschnitte(t, bilder);
}

// Solves s + d·k for k at both ends of each doubt, which avoids testing frame by frame, and then
// shifts the result to the section's place in the joined clip.
std::vector<Zweifel> zweifel_fuer_abschnitte(const std::vector<Zweifel>& zweifel,
                                             const std::vector<auftrag::SpurAbschnitt>& abschnitte) {
  std::vector<Zweifel> aus;
  std::uint64_t versatz = 0;
  for (const auto& a : abschnitte) {
    const double s = a.quell_start, d = a.quell_schritt;
    for (const auto& z : zweifel) {
      // The first k at or after the doubt's start, and below it the last k before its end. With s
      // = 30, d = 0.5 and the doubt 31 to 32, lo = 2 and hi = 6 - 1 = 5, the positions 31 to 32.5.
      // The 1e-9 keeps a quotient that rounding left just above a whole number from being lifted
      // to the next one.
      const double lo = std::max(std::ceil((z.von_bild - s) / d - 1e-9), 0.0);
      const double hi = std::min(std::ceil((double(z.bis_bild) + 1 - s) / d - 1e-9) - 1, double(a.clip_bilder) - 1);
      // After the clamping, a doubt wholly before or after the section has hi below lo and adds
      // nothing; so does a section without frames, whose hi is -1.
      if (hi >= lo)
        aus.push_back({static_cast<std::uint32_t>(versatz + std::uint64_t(lo)),
                       static_cast<std::uint32_t>(versatz + std::uint64_t(hi)), z.grund});
    }
    // Sections without a doubt count as well, since the ranges are numbered through the whole
    // clip.
    versatz += a.clip_bilder;
  }
  return zweifel_zusammenziehen(std::move(aus));
}

std::vector<std::uint32_t> noetige_bloecke(const std::vector<auftrag::SpurAbschnitt>& abschnitte, std::uint32_t bilder,
                                           std::uint32_t block_bilder) {
  std::vector<std::uint32_t> bloecke;
  // An empty source gives 0 here, so the limits below never turn negative before the conversion to
  // unsigned.
  const double letztes = bilder == 0 ? 0.0 : double(bilder) - 1;
  for (const auto& a : abschnitte) {
    const double erstes = std::min(std::floor(a.quell_start), letztes);
    const double p = a.quell_start + a.quell_schritt * (a.clip_bilder == 0 ? 0.0 : double(a.clip_bilder) - 1);
    double ende = std::floor(p);
    // A last position between two frames also reads the following one. With start 148, step 0.5
    // and 4 frames, p is 149.5 and the end becomes 150, which adds block 1 at 150 frames a block.
    // The threshold must match the one in abschnitt_schreiben, or the cut could blend in a block
    // that nobody waited for.
    if (p - ende > 1e-6) ende += 1;
    ende = std::min(ende, letztes);
    for (auto b = std::uint64_t(erstes) / block_bilder; b <= std::uint64_t(ende) / block_bilder; ++b)
      bloecke.push_back(static_cast<std::uint32_t>(b));
  }
  // Pieces may overlap or run backwards in the source, and unique drops only neighbouring
  // duplicates, so sorting comes first. The ascending order also makes bloecke_abwarten ask for
  // the earliest missing block.
  std::sort(bloecke.begin(), bloecke.end());
  bloecke.erase(std::unique(bloecke.begin(), bloecke.end()), bloecke.end());
  return bloecke;
}

// ---- the cut -------------------------------------------------------------------------------------

namespace {

// Reads whole frames of one byte per pixel from the full-size plane. It keeps a reference to the
// profile, which must outlive it, and judges blocks by that profile's state, not by what has been
// computed since.
class QuellLeser {
 public:
  QuellLeser(const fs::path& pfad, const QuellSteckbrief& p) : p_(p), f_(std::uint64_t(p.breite) * p.hoehe) {
    fd_ = datei::oeffnen(pfad, "Quell-Spur öffnen");
  }
  std::uint64_t bytes() const { return f_; }
  // Frame i into `ziel`: from the plane when its block is done, else 255.
  void lesen(std::uint64_t i, std::vector<std::uint8_t>& ziel) const {
    if (!p_.fertig(i / p_.block_bilder)) {
      std::fill(ziel.begin(), ziel.end(), 255);
      return;
    }
    std::size_t gelesen = 0;
    while (gelesen < f_) {
      // pread may deliver less than asked, so the loop goes on behind what has arrived. `ziel`
      // must already hold bytes() values, as it is not resized here.
      const ssize_t n = ::pread(fd_.get(), ziel.data() + gelesen, f_ - gelesen, static_cast<off_t>(i * f_ + gelesen));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw Fehler(std::string("Quell-Spur lesen: ") + std::strerror(errno));
      // Without this a plane that ends too early would keep the loop turning for ever.
      if (n == 0) throw Fehler("Quell-Spur lesen: unerwartetes Dateiende");
      gelesen += static_cast<std::size_t>(n);
    }
  }

 private:
  const QuellSteckbrief& p_;
  std::uint64_t f_;
  Fd fd_;
};

// Writes one section's frames at the writer's current position, so sections must be passed in clip
// order. `pa` and `pb` are scratch frames of the caller, reused to spare an allocation per frame.
void abschnitt_schreiben(const QuellLeser& leser, const auftrag::SpurAbschnitt& a, std::uint32_t bilder,
                         std::vector<std::uint8_t>& pa, std::vector<std::uint8_t>& pb, EbenenSchreiber& aus) {
  const std::uint64_t letztes = bilder == 0 ? 0 : bilder - 1;
  // At full tempo, source frames are copied one to one from the truncated start. Unlike the slowed
  // path, nothing is clamped to the last frame here, so the section has to lie within the source.
  if (a.quell_schritt >= 1.0) {
    const auto i0 = static_cast<std::uint64_t>(a.quell_start);
    for (std::uint64_t i = i0; i < i0 + a.clip_bilder; ++i) {
      leser.lesen(i, pa);
      aus.schreiben(pa);
    }
    return;
  }
  for (std::uint32_t k = 0; k < a.clip_bilder; ++k) {
    // Positions past the last source frame are held on it, so a slowed ending repeats that frame.
    const double g = std::min(a.quell_start + a.quell_schritt * k, double(letztes));
    const auto i = static_cast<std::uint64_t>(std::floor(g));
    leser.lesen(i, pa);
    const double f = g - double(i);
    // Blends by distance: start 40, step 0.25 and k = 3 give g = 40.75, so the values 100 and 200
    // become 0.25 · 100 + 0.75 · 200 = 175. The last frame has no successor and a whole position
    // needs none, so both are written unblended.
    if (i < letztes && f > 1e-6) {
      leser.lesen(i + 1, pb);
      for (std::size_t x = 0; x < pa.size(); ++x)
        pa[x] = static_cast<std::uint8_t>(std::min(std::round((1 - f) * pa[x] + f * pb[x]), 255.0));
    }
    aus.schreiben(pa);
  }
}

}  // namespace

void platz_pruefen(const fs::path& ziel, const std::vector<auftrag::SpurAbschnitt>& abschnitte, std::uint64_t bild_bytes) {
  std::uint64_t bilder = 0;
  for (const auto& a : abschnitte) bilder += a.clip_bilder;
  if (bilder > CLIP_BILDER_MAX) throw Fehler("Clip-Spur anlegen: Der Clip wäre länger als 24 Stunden");
  struct statvfs platz {};
  // The parent directory is asked because `ziel` itself need not exist yet.
  if (::statvfs(ziel.parent_path().c_str(), &platz) != 0)
    throw Fehler(std::string("Clip-Spur anlegen: ") + std::strerror(errno));
  const std::uint64_t frei = std::uint64_t(platz.f_bavail) * platz.f_frsize;
  // One byte per pixel and frame: a minute at 1920 × 1080 is 900 × 2,073,600 bytes, reported as
  // 1.9 GB.
  const std::uint64_t noetig = bilder * bild_bytes;
  if (noetig > frei)
    throw Fehler(fmt::format("Clip-Spur anlegen: {:.1f} GB nötig, aber nur {:.1f} GB frei", noetig / 1e9, frei / 1e9));
}

// Best effort: a directory that cannot be listed or a file that cannot be removed is passed over,
// and the cut goes on.
void teilreste_entfernen(const fs::path& ziel) {
  const std::string vorn = ziel.stem().string() + ".teil-";
  const std::string hinten = ziel.extension().string();
  std::error_code fehler;
  for (fs::directory_iterator it(ziel.parent_path(), fehler), ende; !fehler && it != ende; it.increment(fehler)) {
    const std::string name = it->path().filename().string();
    // The exact length is tested first, so prefix and ending cannot overlap and the 16 characters
    // taken below exist. Other files beside the track keep their place.
    if (name.size() != vorn.size() + 16 + hinten.size() || !name.starts_with(vorn) || !name.ends_with(hinten)) continue;
    const std::string_view mitte = std::string_view(name).substr(vorn.size(), 16);
    if (mitte.find_first_not_of("0123456789abcdef") != std::string_view::npos) continue;
    std::error_code egal;
    fs::remove(it->path(), egal);  // a link is removed, not followed
  }
}

// The checks run before anything is created, and old leftovers go before the new temporary
// appears, so the sweep cannot hit it.
ClipSpur clip_spur_aus_quelle(const fs::path& ordner, const std::string& media_id,
                              const std::vector<SpurStueck>& stuecke, const fs::path& ziel) {
  const Pfade pf = pfade(ordner, media_id);
  const auto p = steckbrief_lesen(pf.steckbrief);
  if (!p) throw Fehler("Schärfe-Spur der Quelle ist noch nicht angelegt");
  const auto abschnitte = abschnitte_fuer(stuecke, p->bilder);
  if (abschnitte.empty()) throw Fehler("Die Stücke liegen außerhalb der Quelle");
  ebene_pruefen(pf.spur, std::uint64_t(p->breite) * p->hoehe, p->bilder);
  platz_pruefen(ziel, abschnitte, std::uint64_t(p->breite) * p->hoehe);
  teilreste_entfernen(ziel);
  const QuellLeser leser(pf.spur, *p);
  std::optional<TeilDatei> teil;
  Fd fd;
  try {
    teil.emplace(ziel, ".y");
    // There is no O_CREAT, so the temporary must already exist, and O_NOFOLLOW makes the open fail
    // if a link stands in its place.
    fd = Fd(::open(teil->pfad().c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.offen()) throw Fehler(std::strerror(errno));
  } catch (const Fehler& e) {
    throw Fehler(std::string("Clip-Spur anlegen: ") + e.what());
  }
  EbenenSchreiber aus(fd.get(), 1u << 20, "Clip-Spur schreiben");
  std::vector<std::uint8_t> pa(leser.bytes()), pb(leser.bytes());
  std::uint64_t bilder = 0;
  for (const auto& a : abschnitte) {
    abschnitt_schreiben(leser, a, p->bilder, pa, pb, aus);
    bilder += a.clip_bilder;
  }
  // The order matters: the buffered rest must reach the file, and a failure on closing must
  // surface, before the track is moved to its final name.
  aus.leeren();
  fd.schliessen_pruefen();
  teil->ablegen(ziel);
  // A profile beside the track belongs to a single-clip focus track and would vouch for this one.
  fs::path alt = ziel;
  std::error_code egal;
  fs::remove(alt.replace_extension("json"), egal);
  ClipSpur c;
  c.spur_pfad = text::pfad_text(ziel);
  c.breite = p->breite;
  c.hoehe = p->hoehe;
  c.bilder = static_cast<std::uint32_t>(std::min<std::uint64_t>(bilder, 0xFFFFFFFFu));
  c.zweifel = zweifel_fuer_abschnitte(p->zweifel, abschnitte);
  return c;
}

// ---- waiting for the blocks ----------------------------------------------------------------------

QuellSteckbrief bloecke_abwarten(const std::string& media_id, const fs::path& pfad, QuellSteckbrief profil,
                                 const std::vector<std::uint32_t>& bloecke, const ClipWarten& warten) {
  // Allows a single start per call; a job that ends early then leads to an error instead of
  // endless restarts.
  bool gestartet = false;
  for (;;) {
    const auto offen = std::find_if(bloecke.begin(), bloecke.end(), [&](std::uint32_t b) { return !profil.fertig(b); });
    if (offen == bloecke.end()) return profil;
    const auto s = laufende();
    if (s && s->laeuft_fuer(media_id)) {
      // Set anew in each round, so the priority moves on as blocks are finished.
      s->vorrang_setzen(*offen);
    } else if (!gestartet) {
      gestartet = true;
      warten.starten(profil, *offen);
    } else {
      std::string text = "Die Rechnung der Schärfe-Spur ist stehen geblieben, bevor alle Blöcke fertig waren";
      // Read afresh, because the job may have recorded its error after the profile in hand was
      // read.
      const auto jetzt = steckbrief_lesen(pfad);
      if (jetzt && jetzt->fehler) text += ": " + *jetzt->fehler;
      throw Fehler(text);
    }
    warten.schlafen();
    auto neu = steckbrief_lesen(pfad);
    if (!neu) throw Fehler("Schärfe-Spur der Quelle ist noch nicht angelegt — erst spur_quelle_starten");
    profil = std::move(*neu);
  }
}

namespace {

// Compares with a small tolerance; NaN fails each comparison and is refused.
bool tempo_gueltig(double t) {
  for (double g : {1.0, 0.5, 0.25, 0.125})
    if (std::abs(t - g) <= 1e-9) return true;
  return false;
}

}  // namespace

ClipSpur spur_clip_bereitstellen(const App& app, const std::string& media_id, const std::string& mark_id,
                                 const std::vector<SpurStueck>& stuecke) {
  // Both ids go into file paths further down, so they are checked before any path is built.
  ablage::nur_uuid(media_id);
  ablage::nur_uuid(mark_id, "mark_id");
  std::vector<auftrag::Stueck> bereiche;
  for (const auto& s : stuecke) bereiche.push_back({s.von, s.bis});
  if (auto fehler = auftrag::stuecke_pruefen(bereiche)) throw Fehler(*fehler);
  for (std::size_t i = 0; i < stuecke.size(); ++i) {
    if (!tempo_gueltig(stuecke[i].tempo))
      throw Fehler(fmt::format("Stück {}: Tempo {} gibt es nicht (1, ½, ¼, ⅛)", i + 1, kurz(stuecke[i].tempo)));
    if (stuecke[i].bis > auftrag::HOECHSTE_SEKUNDE)
      throw Fehler(fmt::format("Stück {}: Zeiten müssen innerhalb von 24 Stunden liegen", i + 1));
  }
  const fs::path quellen = ablage::ablage_ordner(app, "quellen");
  const fs::path clips = ablage::ablage_ordner(app, "clips");
  const Pfade pf = pfade(quellen, media_id);
  auto profil = steckbrief_lesen(pf.steckbrief);
  if (!profil) throw Fehler("Schärfe-Spur der Quelle ist noch nicht angelegt — erst spur_quelle_starten");
  const auto bloecke = noetige_bloecke(abschnitte_fuer(stuecke, profil->bilder), profil->bilder, profil->block_bilder);
  if (bloecke.empty()) throw Fehler("Die Stücke liegen außerhalb der Quelle");
  ClipWarten warten;
  warten.starten = [&](const QuellSteckbrief& p, std::uint32_t block) {
    // The path comes from a stored file: checked as a start from the page is.
    quelle_lokal_pruefen(p.quelle_pfad);
    // A block is 150 frames at 15 fps, so its number times 10 is its start in seconds: block 3
    // starts at 30.0.
    starten_intern(app, media_id, p.quelle_pfad, p.quelle_breite, p.quelle_hoehe, block * 10.0);
  };
  // On the command's own thread, woken by each recorded block and each job's end.
  warten.schlafen = [] { fortschritt_abwarten(std::chrono::milliseconds(200)); };
  // The returned profile is dropped, as the cut reads the file again.
  bloecke_abwarten(media_id, pf.steckbrief, std::move(*profil), bloecke, warten);
  const fs::path ziel = clips / (mark_id + ".spur.y");
  // Taken only after the wait, so the lock is held for the cut alone.
  std::lock_guard sperre(NACHRECHNEN_SPERRE);
  return laufzeit::blockierend([&] { return clip_spur_aus_quelle(quellen, media_id, stuecke, ziel); });
}

}  // namespace vesk::spur_quelle

namespace vesk::lesen {

spur_quelle::SpurStueck Leser<spur_quelle::SpurStueck>::lesen(const json& j) {
  using S = spur_quelle::SpurStueck;
  return satz_lesen<S>(j, "SpurStueck", {feld("von", &S::von), feld("bis", &S::bis), feld("tempo", &S::tempo, Art::Frei)});
}

}  // namespace vesk::lesen
