// The engine's own error type. Its texts are English; the measuring service wraps them.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace tamrola {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A list of sizes or names written as "[1, 2, 3]" / "[\"a\", \"b\"]".
std::string als_liste(const std::vector<std::size_t>& werte);
std::string als_liste(const std::vector<std::string>& namen);

}  // namespace tamrola
