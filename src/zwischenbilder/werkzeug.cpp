/*
 * Starts a child process with one data pipe, in or out, and collects its standard error on a
 * separate thread, so the child can't stall on a full error pipe. That thread ends when its pipe
 * reaches the end or fails, so the process is awaited or killed before the thread is joined.
 */
#include "zwischenbilder/werkzeug.hpp"

#include <unistd.h>

#include <cerrno>

#include "lib/fehler.hpp"
#include "lib/text.hpp"

namespace vesk::zwischenbilder {

namespace {

kindprozess::Kind starten(const std::filesystem::path& programm, const std::vector<std::string>& argumente,
                          Werkzeug::Art art, std::string_view schritt) {
  kindprozess::Stroeme stroeme;
  stroeme.eingabe = art == Werkzeug::Art::schreiben;
  stroeme.ausgabe = art == Werkzeug::Art::lesen;
  stroeme.fehler = true;
  try {
    return kindprozess::starten(programm, argumente, stroeme);
  } catch (const kindprozess::StartFehler& e) {
    throw Fehler("ffmpeg (" + std::string(schritt) + ") starten: " + e.what());
  }
}

}  // namespace

Werkzeug::Werkzeug(const std::filesystem::path& programm, const std::vector<std::string>& argumente, Art art,
                   std::string_view schritt)
    : kind_(starten(programm, argumente, art, schritt)) {
  // Both checks precede the thread: a throwing constructor skips `~Werkzeug`, and destroying a
  // joinable thread would end the program.
  if (art == Art::lesen && !kind_.ausgabe().offen()) throw Fehler("ffmpeg ohne Ausgabe");
  if (art == Art::schreiben && !kind_.eingabe().offen()) throw Fehler("ffmpeg ohne Eingang");
  if (kind_.fehler().offen()) {
    abfluss_ = std::thread([fd = kind_.fehler().get(), ende = &ende_] {
      char puffer[4096];
      for (;;) {
        const ssize_t k = ::read(fd, puffer, sizeof puffer);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        ende->anhaengen(std::string_view(puffer, std::size_t(k)));
      }
    });
  }
}

void Werkzeug::abfluss_beenden() noexcept {
  // After `warten` the thread is already joined, so the destructor's second call skips this. The
  // descriptor is closed only after the join, while nobody reads from it.
  if (abfluss_.joinable()) abfluss_.join();
  kind_.fehler().schliessen();
}

Werkzeug::~Werkzeug() {
  if (!kind_.abgeholt()) kind_.toeten();
  abfluss_beenden();
}

std::optional<int> Werkzeug::warten() {
  const auto code = kind_.warten();
  abfluss_beenden();
  return code;
}

// Complete only after `warten`, which joins the thread that appends to `ende_`.
std::string Werkzeug::fehlertext() const { return text::trimmen(ende_.text()); }

}  // namespace vesk::zwischenbilder
