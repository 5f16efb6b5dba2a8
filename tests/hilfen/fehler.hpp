// The message of the exception a call throws: tests compare it with the German text the user sees.
#pragma once

#include <functional>
#include <string>

#include "lib/fehler.hpp"

namespace testhilfe {

// What `fehler_von` gives when the call throws nothing.
inline constexpr const char* KEIN_FEHLER = "kein Fehler";

// Runs `f` and gives the message of the `E` it throws, or `KEIN_FEHLER`. Any other exception
// passes through and fails the test: a raw library exception is never taken for the error text.
template <typename E = vesk::Fehler>
std::string fehler_von(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return KEIN_FEHLER;
}

}  // namespace testhilfe
