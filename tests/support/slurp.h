#pragma once

// Reading a whole file in a test, bytes unchanged.

#include <fstream>
#include <sstream>
#include <string>

namespace quor::testing {

// The bytes of the file at path; empty when it cannot be read.
inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace quor::testing
