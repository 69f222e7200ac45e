#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quor {

// One extracted record: one UTF-8 text cell per template field, cell i for field i.
using ResultRow = std::vector<std::string>;

// What the engine puts between several values it joins inside one cell (the matches of a
// multiple field, the groups of a formula). The CSV file writes it as kCsvValueJoiner, so each
// joined value becomes a column of its own, while a double quote of a value's own text is
// doubled. Kept apart from the written form so that the two can never be mistaken for each
// other: it is the byte FF, which well-formed UTF-8 never holds, and cell text is well-formed
// because it comes from pattern matches, which never match ill-formed bytes.
inline constexpr char kValueJoiner[] = "\xFF";

// The three characters double quote, comma, double quote: a joiner as the CSV file shows it.
inline constexpr char kCsvValueJoiner[] = "\",\"";

// A cell as the windows show it: each kValueJoiner as kCsvValueJoiner, as the CSV file reads.
inline std::string shownCellText(std::string_view cell) {
  std::string shown;
  shown.reserve(cell.size());
  for (const char c : cell) {
    if (c == kValueJoiner[0]) {
      shown += kCsvValueJoiner;
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace quor
