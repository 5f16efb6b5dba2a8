/*
 * Builds the whole line first, then writes and flushes it under one lock shared by all callers, so
 * lines stay whole.
 */
#include "lib/protokoll.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace vesk {

void melden(std::string_view tag, std::string_view text) {
  static std::mutex sperre;
  std::string zeile;
  zeile.reserve(tag.size() + text.size() + 2);
  zeile.append(tag).append(" ").append(text).append("\n");
  std::lock_guard lock(sperre);
  std::fwrite(zeile.data(), 1, zeile.size(), stderr);
  std::fflush(stderr);
}

}  // namespace vesk
