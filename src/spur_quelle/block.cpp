// The sequencer of focus maps with hints, the plane writer and the computation of one block.
#include "blende/personenmaske.hpp"
#include "spur_quelle/block.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "blende/bildstrom.hpp"
#include "lib/fehler.hpp"
#include "lib/protokoll.hpp"

namespace vesk::spur_quelle {

namespace {

constexpr std::size_t MIB = 1u << 20;

// Reads errno, so it must be called before another library call can overwrite it.
std::string systemtext() { return std::strerror(errno); }

}  // namespace

// ---- sequencer -----------------------------------------------------------------------------------

std::vector<SpurHinweis> hinweise_im_block(const std::vector<SpurHinweis>& hinweise, std::uint64_t erstes,
                                           std::uint64_t letztes) {
  std::vector<SpurHinweis> aus;
  // Chosen by the clicked frame, not by the hint's range. A hint over 100 to 300 clicked at 200
  // applies in a block of frames 150 to 299 but not in the one before it.
  for (const auto& h : hinweise)
    if (erstes <= h.bild && h.bild <= letztes) aus.push_back(h);
  return aus;
}

// Advances the smoother and appends one reason, so frames must come through in order and exactly
// once; the position in gruende is what later places a doubt.
std::vector<std::uint8_t> BildFolge::normal(const std::vector<float>& tiefe, const std::vector<float>& maske) {
  const auto r = blende::fokus_mit_glaetter(tiefe, maske, breite, glaetter);
  gruende.push_back(r.grund);
  const float band = r.aus_personen ? blende::PERSONEN_BAND : blende::STANDARD_BAND;
  return blende::luma_fuer_spanne(tiefe, maske, r.spanne.von, r.spanne.bis, band);
}

std::vector<std::vector<std::uint8_t>> BildFolge::aufgeschobene_normal() {
  auto wartend = std::move(aufgeschoben);
  // A moved-from vector has no guaranteed content, so it is cleared explicitly before re-use.
  aufgeschoben.clear();
  std::vector<std::vector<std::uint8_t>> karten;
  for (const auto& [tiefe, maske] : wartend) karten.push_back(normal(tiefe, maske));
  return karten;
}

// Returns the maps that have become ready, in frame order: none, one or several. With a hint over
// 100 to 120 clicked at 105, frames 100 to 104 return nothing, 105 returns six maps, and later
// frames one each. Callers write the maps in sequence, so none may be dropped or reordered.
std::vector<std::vector<std::uint8_t>> BildFolge::bild(std::uint32_t nr, std::vector<float> tiefe,
                                                       std::vector<float> maske) {
  FolgenHinweis* h = nullptr;
  // Where hints overlap, the first in the list wins.
  for (auto& e : hinweise) {
    if (e.hinweis.von_bild <= nr && nr <= e.hinweis.bis_bild) {
      h = &e;
      break;
    }
  }
  if (h == nullptr) {
    // Frames still waiting for a hint's span come before this one and are now treated as ordinary
    // frames.
    auto karten = aufgeschobene_normal();
    karten.push_back(normal(tiefe, maske));
    return karten;
  }
  if (!h->spanne) {
    if (nr < h->hinweis.bild) {
      aufgeschoben.emplace_back(std::move(tiefe), std::move(maske));
      return {};
    }
    // Measured once and stored in the hint, so its remaining frames no longer wait.
    h->spanne = blende::hinweis_spanne(tiefe, maske, breite, hoehe, h->hinweis.x, h->hinweis.y).spanne;
  }
  const blende::Spanne s = *h->spanne;
  // The current frame joins the waiting ones, so that all of them take the same path and keep
  // their order.
  aufgeschoben.emplace_back(std::move(tiefe), std::move(maske));
  auto wartend = std::move(aufgeschoben);
  aufgeschoben.clear();
  std::vector<std::vector<std::uint8_t>> karten;
  for (const auto& [t, m] : wartend) {
    // Sets the smoother to the hint's span and forgets any pending candidate, so the first frame
    // after the hint's range continues from that span.
    glaetter.spanne = s;
    glaetter.kandidat.reset();
    glaetter.unbestaetigt = 0;
    gruende.push_back(blende::KEIN_ZWEIFEL);
    karten.push_back(blende::luma_fuer_spanne(t, m, s.von, s.bis, blende::PERSONEN_BAND));
  }
  return karten;
}

// ---- plane writer --------------------------------------------------------------------------------

EbenenSchreiber::EbenenSchreiber(int fd, std::size_t puffer, std::string schritt)
    : fd_(fd), puffer_(puffer), schritt_(std::move(schritt)) {}

void EbenenSchreiber::ablegen() {
  std::size_t geschrieben = 0;
  while (geschrieben < fuellung_) {
    // write may take fewer bytes than offered, so the loop goes on from where it stopped; an
    // interrupting signal only repeats the call.
    const ssize_t n = ::write(fd_, puffer_.data() + geschrieben, fuellung_ - geschrieben);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The failed bytes are discarded, so a later flush does not try to write them again.
      fuellung_ = 0;
      throw Fehler(systemtext());
    }
    geschrieben += static_cast<std::size_t>(n);
  }
  fuellung_ = 0;
}

void EbenenSchreiber::positionieren(std::uint64_t stelle) {
  // Buffered bytes belong to the old position and must go out before the seek.
  leeren();
  if (::lseek(fd_, static_cast<off_t>(stelle), SEEK_SET) < 0) throw Fehler(systemtext());
}

void EbenenSchreiber::schreiben(std::span<const std::uint8_t> daten) {
  try {
    while (!daten.empty()) {
      // Flushes only when full and more data is waiting. With a 65,536-byte buffer, 100,000 bytes
      // cause one flush and leave 34,464 buffered until leeren.
      if (fuellung_ == puffer_.size()) ablegen();
      const std::size_t n = std::min(daten.size(), puffer_.size() - fuellung_);
      std::memcpy(puffer_.data() + fuellung_, daten.data(), n);
      fuellung_ += n;
      daten = daten.subspan(n);
    }
  } catch (const Fehler& e) {
    throw Fehler(schritt_ + ": " + e.what());
  }
}

void EbenenSchreiber::leeren() { ablegen(); }

// ---- one block -----------------------------------------------------------------------------------

namespace {

// Writes each full map together with its reduced copy, which keeps both planes at the same frame.
struct Ebenen {
  EbenenSchreiber spur;
  EbenenSchreiber klein;
  std::uint32_t breite, hoehe;
  void karte(const std::vector<std::uint8_t>& k) {
    spur.schreiben(k);
    klein.schreiben(klein_bild(k, breite, hoehe));
  }
};

// The frame loop with both models held; returns the number of frames read.
std::uint32_t bilder_rechnen(const QuellSteckbrief& p, const BlockLage& lage, blende::ModellSperre::Halter& modell,
                             personen::PersonenSperre::Halter& netz, blende::Bildstrom& strom, BildFolge& folge,
                             Ebenen& ebenen, BlockErgebnis& ergebnis, const BildGemeldet& gerechnet) {
  std::vector<std::uint8_t> rgb(std::size_t(p.breite) * p.hoehe * 3);
  std::optional<std::vector<float>> vorige;
  std::uint32_t i = 0;
  for (; i < lage.n; ++i) {
    if (!strom.naechstes(rgb)) break;
    auto tiefe = modell.rechnen([&](blende::Modell& m) { return blende::tiefe(m, rgb, p.breite, p.hoehe); });
    blende::karte_glaetten(tiefe, vorige);
    personen::vorrang_lassen(netz);
    auto maske = netz.rechnen([&](personen::Personen& n) {
      return blende::personen_maske(n, rgb, p.breite, p.hoehe, p.quelle_breite, p.quelle_hoehe);
    });
    // Must come before folge.bild, which takes over the mask.
    ergebnis.kaesten.push_back(rahmen::rahmen_aus_maske(maske, p.breite, p.hoehe));
    // The sequencer may hold frames back, so the return value counts frames read, not maps
    // written.
    for (const auto& k : folge.bild(static_cast<std::uint32_t>(lage.erstes + i), std::move(tiefe), std::move(maske)))
      ebenen.karte(k);
    if (gerechnet) gerechnet(i + 1);
  }
  return i;
}

}  // namespace

BlockErgebnis block_rechnen(const QuellSteckbrief& p, std::uint32_t block, blende::ModellSperre& tiefe,
                            personen::PersonenSperre& personen, int spur, int klein, const BildGemeldet& gerechnet) {
  const BlockLage lage = block_lage(p, block);
  BlockErgebnis ergebnis;
  if (lage.n == 0) {
    // An empty block keeps the stored accelerator name and touches neither the models nor the
    // planes.
    ergebnis.beschleuniger = p.beschleuniger;
    return ergebnis;
  }
  // Blocks are ten seconds long, so block 3 starts at 30.0 s.
  blende::Bildstrom strom({p.quelle_pfad, 10.0 * block, 10.0, p.breite, p.hoehe, FPS});
  const std::uint64_t f = std::uint64_t(p.breite) * p.hoehe;
  const std::uint64_t kf = std::uint64_t(p.klein_breite) * p.klein_hoehe;
  Ebenen ebenen{{spur, MIB, "Spur schreiben"}, {klein, 64 * 1024, "Kleine Spur schreiben"}, p.breite, p.hoehe};
  ebenen.spur.positionieren(lage.erstes * f);
  ebenen.klein.positionieren(lage.erstes * kf);
  BildFolge folge;
  for (const auto& h : hinweise_im_block(p.hinweise, lage.erstes, lage.erstes + lage.n - 1))
    folge.hinweise.push_back({h, std::nullopt});
  folge.breite = p.breite;
  folge.hoehe = p.hoehe;
  std::uint32_t gelesen = 0;
  {
    auto modell = tiefe.sperren();
    if (modell.vergiftet()) throw Fehler("Modell gesperrt");
    auto netz = personen.sperren();
    if (netz.vergiftet()) throw Fehler("Personen-Modell gesperrt");
    ergebnis.beschleuniger = modell->beschleuniger;
    gelesen = bilder_rechnen(p, lage, modell, netz, strom, folge, ebenen, ergebnis, gerechnet);
    netz.loslassen();
  }
  // If the source ended before a hint's frame, frames are still waiting. They go out before the
  // white fill, or the following frames would sit at the wrong offsets.
  for (const auto& k : folge.aufgeschobene_normal()) ebenen.karte(k);
  const bool alle = gelesen == lage.n;
  if (!alle) {
    // Fills the block to its full length: after 40 of 150 frames, 110 white ones follow. They add
    // no reason and so raise no doubt.
    const std::vector<std::uint8_t> weiss(f, 255), weiss_klein(kf, 255);
    for (std::uint32_t i = gelesen; i < lage.n; ++i) {
      ebenen.spur.schreiben(weiss);
      ebenen.klein.schreiben(weiss_klein);
    }
  }
  ebenen.spur.leeren();
  ebenen.klein.leeren();
  const auto code = strom.beenden(alle);
  if (!alle) {
    // Only a short read with a failing exit code is an error; with code 0 the source simply ended
    // and the filled block counts as computed.
    if (code != 0) throw Fehler(fmt::format("ffmpeg (Block {}): {}", block, strom.fehler_text()));
    melden("[spur-quelle]", fmt::format("Block {}: {} von {} Bildern geliefert (Dateiende) — Rest scharf", block,
                                        gelesen, lage.n));
  }
  ergebnis.zweifel = blende::zweifel_verdichten(folge.gruende);
  for (auto& z : ergebnis.zweifel) {
    // Reasons are numbered from the block's start, while the profile uses frames of the whole
    // track. In a block starting at frame 300, 4 to 9 becomes 304 to 309.
    z.von_bild += static_cast<std::uint32_t>(lage.erstes);
    z.bis_bild += static_cast<std::uint32_t>(lage.erstes);
  }
  return ergebnis;
}

}  // namespace vesk::spur_quelle
