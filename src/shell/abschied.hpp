// The close handshake of the window: before the window closes, the page gets a short time to write
// what it still holds (a pending autosave). The first close request asks the page and waits; the
// page's answer or the end of the time limit lets the window close; further requests meanwhile
// only wait.
#pragma once

namespace vesk::shell {

inline constexpr unsigned kAbschiedFristMs = 2000;

class Abschied {
 public:
  enum class Schritt { schliessen, seite_fragen, warten };

  // A close request (window button, quit menu, SIGTERM): what the shell does now.
  Schritt anfragen();
  // The page has written everything: true when a close was waiting for it (close now).
  bool seite_bereit();
  // The time limit ran out: true when the close still waited (close now).
  bool frist_um();

 private:
  enum class Stand { ruhe, wartet, frei } stand_ = Stand::ruhe;
};

}  // namespace vesk::shell
