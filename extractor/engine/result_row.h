#pragma once

#include <string>
#include <vector>

namespace quor {

// One extracted record: one UTF-8 text cell per template field, cell i for field i.
using ResultRow = std::vector<std::string>;

// The three characters that join several values inside one cell; the CSV file shows each
// joined value as a column of its own.
inline constexpr char kValueJoiner[] = "\",\"";

}  // namespace quor
