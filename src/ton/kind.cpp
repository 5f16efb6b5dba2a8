/*
 * Runs a child process and drains both its output pipes in one poll loop, so neither can fill up
 * and stall the child while the other is read. kind_ausfuehren starts the child, lets kind_lesen
 * read both pipes to their end, closes them and only then reaps it.
 */
#include "ton/kind.hpp"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace vesk::ton {

void hinten_behalten(std::string& text, std::size_t grenze) {
  if (text.size() <= grenze) return;
  // The cut may land inside a UTF-8 character. Continuation bytes (10xxxxxx) are skipped, so valid
  // text can end up as much as 3 bytes shorter than the limit.
  std::size_t start = text.size() - grenze;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  text.erase(0, start);
}

std::string kind_lesen(kindprozess::Kind& kind, const std::function<void(std::string_view)>& bei_ausgabe,
                       std::size_t err_grenze) {
  std::string err;
  std::array<char, 65536> puffer;
  std::array<pollfd, 2> fds{pollfd{kind.ausgabe().get(), POLLIN, 0}, pollfd{kind.fehler().get(), POLLIN, 0}};
  int offen = 2;
  while (offen > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      throw LeseFehler(std::strerror(errno));
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // Any event leads to a read, not just POLLIN: a hang-up without data must reach read() to be
      // seen as the end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, puffer.data(), puffer.size());
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        throw LeseFehler(std::strerror(errno));
      }
      if (n == 0) {
        // poll skips negative descriptors, so the closed pipe is no longer reported.
        fds[i].fd = -1;
        --offen;
      } else if (i == 0) {
        bei_ausgabe(std::string_view(puffer.data(), static_cast<std::size_t>(n)));
      } else {
        err.append(puffer.data(), static_cast<std::size_t>(n));
        if (err_grenze > 0) hinten_behalten(err, err_grenze);
      }
    }
  }
  return err;
}

KindErgebnis kind_ausfuehren(const std::filesystem::path& programm, const std::vector<std::string>& argumente,
                             bool aus_behalten, std::size_t err_grenze) {
  kindprozess::Kind kind = kindprozess::starten(programm, argumente, {.eingabe = false, .ausgabe = true, .fehler = true});
  KindErgebnis ergebnis;
  ergebnis.err = kind_lesen(
      kind,
      [&](std::string_view stueck) {
        if (aus_behalten) ergebnis.aus.append(stueck);
      },
      err_grenze);
  kind.ausgabe().schliessen();
  kind.fehler().schliessen();
  ergebnis.code = kind.warten();
  return ergebnis;
}

}  // namespace vesk::ton
