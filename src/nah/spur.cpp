/*
 * Streams a file of raw one-byte-per-pixel planes through memory one plane at a time, resampling
 * those of close-up parts and passing the others on. Reading is strictly sequential, so the plane
 * counts per part alone decide which part a plane belongs to. The result takes the target's name
 * only after flush and close have succeeded.
 */
#include "nah/spur.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "clips/folgeketten.hpp"
#include "lib/fehler.hpp"
#include "lib/teildatei.hpp"
#include "lib/text.hpp"
#include "nah/weg.hpp"

namespace vesk::nah {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t PUFFER = 8 * 1024;

// The result of fclose is dropped here, so the success path closes the output by hand and checks
// it.
struct Schliesser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using Datei = std::unique_ptr<std::FILE, Schliesser>;

[[noreturn]] void scheitern(const char* schritt, int fehler) {
  throw Fehler(std::string(schritt) + ": " + std::strerror(fehler));
}

Datei oeffnen(const fs::path& pfad, const char* art, const char* schritt) {
  Datei f(std::fopen(pfad.c_str(), art));
  if (!f) scheitern(schritt, errno);
  // setvbuf has to come before the first read or write on the stream.
  std::setvbuf(f.get(), nullptr, _IOFBF, PUFFER);
  return f;
}

// One plane, or false at the end of the track.
bool ebene_lesen(std::FILE* f, std::vector<std::uint8_t>& ebene) {
  const std::size_t n = std::fread(ebene.data(), 1, ebene.size(), f);
  // An incomplete plane at the end counts as the end of the track and is not written.
  if (n == ebene.size()) return true;
  if (std::ferror(f)) scheitern("Spur lesen", errno);
  return false;
}

void schreiben(std::FILE* f, const std::uint8_t* daten, std::size_t n) {
  if (n > 0 && std::fwrite(daten, 1, n, f) != n) scheitern("Spur schreiben", errno);
}

// The plane cropped as frame j of a close-up part shows its picture, at the full plane size.
std::vector<std::uint8_t> zugeschnitten(const std::vector<std::uint8_t>& ebene, const clips::FolgeTeil& teil,
                                        std::size_t j, const clips::BlendeAuftrag& b) {
  // The crop is computed in the plane's own size from the part's zoom curve. A crop 320 wide on a
  // plane 640 wide gives a step of 0.5, so 640 output pixels cover the crop.
  const Rechteck r = ausschnitt(blick(teil.zoom, j, b.fps), b.breite, b.hoehe);
  const Achse ax = gewichte(r.x0, r.breite / b.breite, b.breite, b.breite);
  const Achse ay = gewichte(r.y0, r.hoehe / b.hoehe, b.hoehe, b.hoehe);
  return grau_ausschnitt(ebene, b.breite, b.hoehe, ax, ay);
}

bool hat_nahaufnahme(const clips::ClipAuftrag& a) {
  return std::any_of(a.folge->begin(), a.folge->end(), [](const clips::FolgeTeil& t) { return t.nah_pfad.has_value(); });
}

}  // namespace

std::optional<std::string> spur_zuschneiden(const clips::ClipAuftrag& auftrag, const fs::path& ziel) {
  // The order matters: `hat_nahaufnahme` dereferences `folge` without a check of its own.
  if (!auftrag.blende || !auftrag.folge || !hat_nahaufnahme(auftrag)) return std::nullopt;
  const clips::BlendeAuftrag& b = *auftrag.blende;
  const std::size_t groesse = std::size_t(b.breite) * b.hoehe;
  // With size 0 every read would count as a whole plane, and the crop would divide by zero.
  if (groesse == 0) return std::nullopt;  // a track without planes has nothing to crop
  const auto& teile = *auftrag.folge;
  const auto bilder = clips::spur_bilder_je_teil(teile);

  fs::path teil_pfad = ziel;
  teil_pfad.replace_extension(ziel.extension().string() + ".teil");
  Datei ein = oeffnen(b.spur_pfad, "rb", "Spur lesen");
  TeilDatei teil(teil_pfad, Uebernehmen{});
  Datei aus = oeffnen(teil_pfad, "wb", "Spur schreiben");
  std::vector<std::uint8_t> ebene(groesse);
  bool ende = false;
  for (std::size_t k = 0; k < teile.size() && !ende; ++k) {
    // Counts of 3, 0 and 2 give planes 0 to 2 to the first part and 3 to 4 to the third. `j`
    // restarts per part because the zoom curve is evaluated from the part's start.
    for (std::uint64_t j = 0; j < bilder[k]; ++j) {
      if (!ebene_lesen(ein.get(), ebene)) {
        ende = true;
        break;
      }
      if (!teile[k].nah_pfad) {
        schreiben(aus.get(), ebene.data(), groesse);
        continue;
      }
      const auto neu = zugeschnitten(ebene, teile[k], std::size_t(j), b);
      schreiben(aus.get(), neu.data(), neu.size());
    }
  }
  for (std::size_t n; (n = std::fread(ebene.data(), 1, ebene.size(), ein.get())) > 0;) schreiben(aus.get(), ebene.data(), n);
  if (std::ferror(ein.get())) scheitern("Spur schreiben", errno);
  // Buffered bytes may fail to be written only at this point, so both results are checked before
  // the rename. release() keeps the deleter from closing the file a second time.
  if (std::fflush(aus.get()) != 0) throw Fehler(std::strerror(errno));
  if (std::fclose(aus.release()) != 0) throw Fehler(std::strerror(errno));
  teil.ablegen(ziel, "Spur ablegen");
  return text::pfad_text(ziel);
}

}  // namespace vesk::nah
