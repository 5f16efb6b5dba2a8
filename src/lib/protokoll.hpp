// Diagnostics on standard error, one line each, prefixed with the module's bracketed tag
// ("[clip]", "[takt]"). Safe to call from any thread; lines never interleave.
#pragma once

#include <string_view>

namespace vesk {

void melden(std::string_view tag, std::string_view text);

}  // namespace vesk
