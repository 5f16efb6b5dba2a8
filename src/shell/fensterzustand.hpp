// The saved state of the window `main` between starts: six attributes (flags 63: size, position,
// maximised, visible, decorations, full screen) in ".window-state.json" of the configuration
// folder. Read on the GTK main thread before the window shows, written when it closes.
#pragma once

#include <filesystem>
#include <optional>

namespace vesk::shell {

struct FensterZustand {
  int breite_px = 1280;  // inner size, logical pixels
  int hoehe_px = 820;
  std::optional<int> x_px;  // none: the system places the window
  std::optional<int> y_px;
  bool maximiert = false;
  bool sichtbar = true;
  bool dekoriert = true;
  bool vollbild = false;
};

inline constexpr unsigned kZustandsFlaggen = 63;

std::filesystem::path fensterzustand_datei(const std::filesystem::path& konfig_ordner);

// nullopt when there is no file or it cannot be read; sizes below the minimum are raised to it.
std::optional<FensterZustand> fensterzustand_lesen(const std::filesystem::path& datei);
// Written through a temporary file and a rename; errors are reported on standard error only.
void fensterzustand_schreiben(const std::filesystem::path& datei, const FensterZustand& zustand);

}  // namespace vesk::shell
