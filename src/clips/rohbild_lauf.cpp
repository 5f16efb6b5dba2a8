#include "clips/rohbild_lauf.hpp"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "clips/graphdatei.hpp"
#include "lib/fd.hpp"
#include "lib/kindlauf.hpp"
#include "rechengrund/rohr.hpp"

namespace vesk::clips {

namespace {

// Writes all of `n` bytes; a closed pipe throws `AbnehmerWeg`, other errors `Fehler`.
void ganz_schreiben(int fd, const std::uint8_t* p, std::size_t n, bool zum_kodierer, const std::string& schritt) {
  while (n > 0) {
    const ssize_t k = ::write(fd, p, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      if (zum_kodierer && errno == EPIPE) throw AbnehmerWeg("Kodierer nimmt keine Bilder mehr an");
      throw Fehler(schritt + ": " + std::strerror(errno));
    }
    p += k;
    n -= static_cast<std::size_t>(k);
  }
}

void lauf_zufuehren(const RohPlan& plan, std::size_t k, const std::array<std::string, 2>& zwischen, int kodierer,
                    const std::filesystem::path& ffmpeg, const std::filesystem::path& clip, std::chrono::milliseconds frist) {
  const Laufkind& lauf = plan.kinder[k];
  const std::string schritt = fmt::format("Teile zusammenfügen: ffmpeg (Lauf {} von {})", k + 1, plan.kinder.size());
  std::vector<std::string> args = lauf.args;
  const GraphDatei graph(args, clip);
  kindprozess::Lauf kind(ffmpeg, args, kindprozess::Richtung::lesen, schritt);
  Fd datei;
  if (lauf.halten_ab) {
    datei = Fd(::open(zwischen[lauf.datei].c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
    if (!datei.offen()) throw Fehler(schritt + ": " + std::strerror(errno));
  }
  std::vector<std::uint8_t> bild(plan.bild_bytes);
  for (std::int64_t nr = lauf.erstes;; ++nr) {
    bool ganz = false;
    try {
      ganz = rechengrund::genau_lesen_bis(kind.ausgabe().get(), bild, frist);
    } catch (const rechengrund::FristVerpasst&) {
      throw Fehler(fmt::format("{}: seit {} s kein Bild", schritt,
                               std::chrono::duration_cast<std::chrono::seconds>(frist).count()));
    } catch (const Fehler& e) {
      throw Fehler(schritt + ": " + e.what());
    }
    if (!ganz) break;
    const bool halten = lauf.halten_ab && nr >= *lauf.halten_ab;
    ganz_schreiben(halten ? datei.get() : kodierer, bild.data(), bild.size(), !halten, schritt);
  }
  const auto code = kind.warten();
  if (!code || *code != 0) throw Fehler(schritt + ": " + kind.fehlertext());
}

}  // namespace

void platz_pruefen(std::uint64_t noetig, std::uint64_t frei) {
  if (noetig <= frei) return;
  // Tenths of a GB, the need rounded up and the space down: the two figures never read as enough.
  const double gb_noetig = std::ceil(static_cast<double>(noetig) / 1e8) / 10;
  const double gb_frei = std::floor(static_cast<double>(frei) / 1e8) / 10;
  throw Fehler(fmt::format("Teile zusammenfügen: {:.1f} GB nötig, aber nur {:.1f} GB frei", gb_noetig, gb_frei));
}

std::uint64_t frei_in(const std::filesystem::path& ordner) {
  struct statvfs platz {};
  if (::statvfs(ordner.c_str(), &platz) != 0) throw Fehler(std::string("Teile zusammenfügen: ") + std::strerror(errno));
  return std::uint64_t(platz.f_bavail) * platz.f_frsize;
}

void rohbild_zufuehren(const RohPlan& plan, const std::array<std::string, 2>& zwischen, int kodierer,
                       const std::filesystem::path& ffmpeg, const std::filesystem::path& clip,
                       std::chrono::milliseconds frist) {
  rechengrund::sigpipe_aus();
  for (std::size_t k = 0; k < plan.kinder.size(); ++k) lauf_zufuehren(plan, k, zwischen, kodierer, ffmpeg, clip, frist);
}

}  // namespace vesk::clips
