// Error type of the native side: every fallible operation throws `vesk::Fehler` with the German
// text that the page shows ("<failing step>: <cause>"). Boundaries (dispatcher, thread entries,
// GLib callbacks) catch it and pass the text on unchanged.
#pragma once

#include <stdexcept>
#include <string>

namespace vesk {

struct Fehler : std::runtime_error {
  explicit Fehler(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace vesk
