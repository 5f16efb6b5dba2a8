#include "clips/ffmpeg_lauf.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "clips/quelle_info.hpp"
#include "clips/rohbild_lauf.hpp"
#include "lib/kindlauf.hpp"
#include "lib/protokoll.hpp"
#include "lib/text.hpp"
#include "lib/vorrang.hpp"
#include "sidecar/sidecar.hpp"

namespace vesk::clips {

namespace {

constexpr std::string_view kSchluessel = "out_time_us=";

enum class Ausgang { fertig, gescheitert, still };

// The event loop of one run: reads both pipes as they come, hands every standard-output line to
// `zeile`, keeps the error tail, and ends when the child has exited (or a wait outlasts the
// watchdog). Any output, on either pipe, restarts the watchdog.
template <class Handler>
Ausgang ffmpeg_ereignisse(kindprozess::Kind& kind, const std::optional<std::chrono::seconds>& waechter,
                          kindprozess::FehlerEnde& ende, Handler&& zeile) {
  using Uhr = std::chrono::steady_clock;
  const int frist_ms = waechter ? static_cast<int>(std::chrono::milliseconds(*waechter).count()) : -1;
  ZeilenPuffer zeilen;
  pollfd fds[2] = {{kind.ausgabe().get(), POLLIN, 0}, {kind.fehler().get(), POLLIN, 0}};
  int offen = 2;
  char puffer[65536];
  while (offen > 0) {
    int r = ::poll(fds, 2, frist_ms);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (r == 0) return Ausgang::still;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, puffer, sizeof puffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fds[i].fd = -1;
        --offen;
        if (i == 0) {
          if (auto letzte = zeilen.rest()) zeile(*letzte);
        }
        continue;
      }
      std::string_view stueck(puffer, static_cast<std::size_t>(n));
      if (i == 0) {
        for (const auto& z : zeilen.anhaengen(stueck)) zeile(z);
      } else {
        ende.anhaengen(stueck);
      }
    }
  }
  // Both pipes are closed: the termination is the last event, under the same watchdog.
  kind.ausgabe().schliessen();
  kind.fehler().schliessen();
  if (!waechter) return kind.warten() == 0 ? Ausgang::fertig : Ausgang::gescheitert;
  const auto frist = Uhr::now() + *waechter;
  while (!kind.abgeholt()) {
    if (Uhr::now() >= frist) return Ausgang::still;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return kind.code() == 0 ? Ausgang::fertig : Ausgang::gescheitert;
}

// The thread that writes a run's standard input. `beenden` waits for it (the pipe's reader has
// ended by then, so a blocked write returns); leaving a scope early ends the child first.
class Zufuhr {
 public:
  Zufuhr(kindprozess::Kind& kind, const std::function<void(int)>& schreiben) : kind_(kind) {
    if (!schreiben) return;
    faden_ = std::thread([this, schreiben] {
      try {
        schreiben(kind_.eingabe().get());
      } catch (...) {
        fehler_ = std::current_exception();
      }
      kind_.eingabe().schliessen();
    });
  }
  Zufuhr(const Zufuhr&) = delete;
  Zufuhr& operator=(const Zufuhr&) = delete;
  ~Zufuhr() {
    if (!faden_.joinable()) return;
    kind_.toeten();
    faden_.join();
  }
  void beenden() {
    if (faden_.joinable()) faden_.join();
  }
  // Rethrows the feed's error, unless ffmpeg merely stopped taking its input.
  void pruefen() const {
    if (!fehler_) return;
    try {
      std::rethrow_exception(fehler_);
    } catch (const AbnehmerWeg&) {
    }
  }

 private:
  kindprozess::Kind& kind_;
  std::thread faden_;
  std::exception_ptr fehler_;
};

}  // namespace

std::vector<std::string> ZeilenPuffer::anhaengen(std::string_view stueck) {
  std::vector<std::string> zeilen;
  offen_.append(stueck);
  std::size_t anfang = 0;
  for (std::size_t lf; (lf = offen_.find('\n', anfang)) != std::string::npos; anfang = lf + 1) {
    std::size_t e = lf;
    if (e > anfang && offen_[e - 1] == '\r') --e;
    zeilen.push_back(text::gueltig(std::string_view(offen_).substr(anfang, e - anfang)));
  }
  offen_.erase(0, anfang);
  return zeilen;
}

std::optional<std::string> ZeilenPuffer::rest() {
  if (offen_.empty()) return std::nullopt;
  std::string z = text::gueltig(offen_);
  offen_.clear();
  return z;
}

std::optional<double> fortschritt_aus_zeile(std::string_view zeile, double gesamt_s, double von, double bis) {
  if (zeile.substr(0, kSchluessel.size()) != kSchluessel) return std::nullopt;
  auto wert = f64_text(text::trimmen(zeile.substr(kSchluessel.size())));
  if (!wert || std::isnan(*wert)) return std::nullopt;  // "N/A" before the first frame
  double f = *wert / 1'000'000.0 / gesamt_s;
  if (std::isnan(f)) return std::nullopt;
  if (f < 0) f = 0;
  if (f > 0.99) f = 0.99;
  return von + (bis - von) * f;
}

void ffmpeg_laufen_im_bereich(const App& app, const FfmpegLauf& lauf) {
  ffmpeg_laufen_mit(app, sidecar::sidecar_pfad("ffmpeg"), lauf);
}

void ffmpeg_laufen_mit(const App& app, const std::filesystem::path& programm, const FfmpegLauf& lauf) {
  kindprozess::Stroeme stroeme;
  stroeme.eingabe = static_cast<bool>(lauf.zufuhr);
  kindprozess::Kind kind = [&] {
    try {
      return kindprozess::starten(programm, vorrang::argumente_fuer(programm, lauf.argumente), stroeme);
    } catch (const kindprozess::StartFehler& e) {
      throw Fehler(std::string("ffmpeg starten: ") + e.what());
    }
  }();
  Zufuhr zufuhr(kind, lauf.zufuhr);
  kindprozess::FehlerEnde ende;
  auto ausgang = ffmpeg_ereignisse(kind, lauf.waechter, ende, [&](const std::string& zeile) {
    auto anteil = fortschritt_aus_zeile(zeile, lauf.gesamt_s, lauf.von, lauf.bis);
    if (!anteil) return;
    try {
      app.senden(lauf.ereignis, nlohmann::ordered_json{{"mark_id", lauf.mark_id}, {"anteil", *anteil}});
    } catch (...) {
      // A progress event that cannot be delivered never fails the run.
    }
  });
  if (ausgang == Ausgang::still) kind.toeten();
  zufuhr.beenden();
  switch (ausgang) {
    case Ausgang::fertig:
      zufuhr.pruefen();
      return;
    case Ausgang::gescheitert:
      // A feed that failed on its own (not because ffmpeg stopped reading) is the cause.
      zufuhr.pruefen();
      throw Fehler("ffmpeg: " + text::werkzeug_ursache(ende.text()));
    case Ausgang::still: {
      const auto s = lauf.waechter->count();
      melden("[ffmpeg]", fmt::format("{} s ohne Lebenszeichen — beendet", s));
      throw Fehler(fmt::format("ffmpeg antwortet nicht (seit {} s kein Fortschritt) und wurde beendet", s));
    }
  }
}

}  // namespace vesk::clips
