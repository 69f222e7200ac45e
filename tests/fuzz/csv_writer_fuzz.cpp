// The CSV writer over rows of arbitrary cells, after they went through the result list's
// duplicate rule and Name order: whatever the cells hold, the file is the byte-order mark and
// one CR LF-ended line per item.
//
// Input: rows separated by byte 0x01, each row's cells separated by NUL bytes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "extractor/results/collation.h"
#include "extractor/results/csv_export.h"
#include "extractor/results/result_list.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using quor::fuzz::require;

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto collation = quor::Collation::open("");
  require(collation.isOk(), "the root collation cannot be opened");
  quor::ResultList list(std::move(*collation));

  quor::fuzz::FuzzInput all(data, size);
  while (!all.empty()) {
    const std::string_view rowBytes = all.until('\x01');
    quor::fuzz::FuzzInput rowInput(reinterpret_cast<const std::uint8_t*>(rowBytes.data()),
                                   rowBytes.size());
    quor::ResultRow row;
    do {
      row.emplace_back(rowInput.until('\0'));
    } while (!rowInput.empty());
    list.Append(std::move(row));
  }

  const std::string csv = quor::csvText(list);
  require(csv.rfind(quor::kCsvByteOrderMark, 0) == 0, "the file does not start with the BOM");
  require(count(csv, "\r\n") == list.size(), "the file does not hold one line per item");
  require(count(csv, "\r") == list.size() && count(csv, "\n") == list.size(),
          "a CR or LF stands inside a line");
  if (!list.empty()) {
    require(csv.compare(csv.size() - 2, 2, "\r\n") == 0, "the last line is not ended");
  }
  return 0;
}
