#pragma once

// Reading a fuzz input as a sequence of small choices and byte strings, so that one flat input
// can describe a template, a charset or a list of rows, and every input describes something.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace quor::fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size)
      : m_rest(reinterpret_cast<const char*>(data), size) {}

  bool empty() const { return m_rest.empty(); }

  // The next byte, or 0 when the input is used up.
  std::uint8_t byte() {
    if (m_rest.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(m_rest.front());
    m_rest.remove_prefix(1);
    return b;
  }

  // The bytes up to the next `separator` (which is consumed), or all that is left.
  std::string_view until(char separator) {
    const std::size_t end = m_rest.find(separator);
    const std::string_view part = m_rest.substr(0, end);
    m_rest.remove_prefix(end == std::string_view::npos ? m_rest.size() : end + 1);
    return part;
  }

  // Everything not read yet.
  std::string_view rest() {
    const std::string_view all = m_rest;
    m_rest = {};
    return all;
  }

 private:
  std::string_view m_rest;
};

// Ends the process with a message when an invariant of the code under test does not hold, so
// that the fuzzer keeps the input as a finding.
inline void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz invariant violated: %s\n", what);
    std::abort();
  }
}

}  // namespace quor::fuzz
