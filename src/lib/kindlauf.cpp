/*
 * Runs ffmpeg as a child with one data pipe and collects its error output on a separate thread.
 * That thread appends each piece to a bounded tail under a mutex, which reading the tail also
 * takes. It ends when the error pipe does, so the owner waits for or kills the child before
 * joining it.
 */
#include "lib/kindlauf.hpp"

#include <unistd.h>

#include <cerrno>

#include "lib/fehler.hpp"
#include "lib/text.hpp"
#include "lib/vorrang.hpp"

namespace vesk::kindprozess {

namespace {

bool folgebyte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Takes the child by value: when a throw leaves here, the child's destructor kills and reaps it.
Kind pruefen(Kind kind, Richtung richtung) {
  if (richtung == Richtung::lesen && !kind.ausgabe().offen()) throw Fehler("ffmpeg ohne Ausgabe");
  if (richtung == Richtung::schreiben && !kind.eingabe().offen()) throw Fehler("ffmpeg ohne Eingang");
  return kind;
}

}  // namespace

void FehlerEnde::anhaengen(std::string_view stueck) {
  roh_.append(stueck);
  // Keep a margin beyond the limit so that the final cut can still find a character boundary.
  const std::size_t behalten = grenze_ + 8;
  // Trimming only at twice the kept size spares most appends from moving the buffer: with a limit
  // of 4000 it may grow to 8016 bytes before it is cut back to 4008.
  if (roh_.size() > 2 * behalten) roh_.erase(0, roh_.size() - behalten);
}

std::string FehlerEnde::text() const {
  std::string t = text::gueltig(roh_);
  if (t.size() <= grenze_) return t;
  std::size_t schnitt = t.size() - grenze_;
  while (schnitt < t.size() && folgebyte(t[schnitt])) ++schnitt;
  return t.substr(schnitt);
}

Kind ffmpeg_starten(const std::filesystem::path& programm, const std::vector<std::string>& argumente,
                    Richtung richtung, std::string_view schritt) {
  Stroeme stroeme;
  stroeme.eingabe = richtung == Richtung::schreiben;
  stroeme.ausgabe = richtung == Richtung::lesen;
  stroeme.fehler = true;
  try {
    return starten(programm, vorrang::argumente_fuer(programm, argumente), stroeme);
  } catch (const StartFehler& e) {
    throw Fehler("ffmpeg (" + std::string(schritt) + ") starten: " + e.what());
  }
}

Lauf::Lauf(Kind kind, std::size_t grenze) : kind_(std::move(kind)), ende_(grenze) {
  if (!kind_.fehler().offen()) return;
  // The thread owns the descriptor and closes it on ending; it also holds this, so a Lauf must
  // stay where it was built.
  abfluss_ = std::thread([this, fd = Fd(kind_.fehler().freigeben())] {
    char puffer[4096];
    for (;;) {
      const ssize_t k = ::read(fd.get(), puffer, sizeof puffer);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) break;
      std::lock_guard<std::mutex> s(sperre_);
      ende_.anhaengen(std::string_view(puffer, std::size_t(k)));
    }
  });
}

Lauf::Lauf(const std::filesystem::path& programm, const std::vector<std::string>& argumente, Art art,
           std::string_view schritt)
    : Lauf(pruefen(ffmpeg_starten(programm, argumente, art, schritt), art)) {}

void Lauf::abfluss_beenden() noexcept {
  if (abfluss_.joinable()) abfluss_.join();
}

Lauf::~Lauf() {
  // A living child would keep the error pipe open and the join would hang, so the kill comes
  // first; kind_ reaps the child when it is destroyed afterwards.
  if (!kind_.abgeholt()) kind_.toeten();
  abfluss_beenden();
}

std::optional<int> Lauf::warten() {
  const auto code = kind_.warten();
  abfluss_beenden();
  return code;
}

std::string Lauf::fehlertext() const {
  std::lock_guard<std::mutex> s(sperre_);
  return text::trimmen(ende_.text());
}

}  // namespace vesk::kindprozess
