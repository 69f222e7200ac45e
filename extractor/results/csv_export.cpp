#include "extractor/results/csv_export.h"

#include <cstring>

#include "template/atomic_file.h"
#include "template/text.h"

namespace quor {

namespace {

// Lists are written in pieces of about this size, so that a large list needs no second copy in
// memory.
constexpr std::size_t kChunk = 1 << 20;

// True when value holds a byte that is not written as it is.
bool needsRewriting(std::string_view value) {
  for (const char c : value) {
    if (c == '\r' || c == '\n' || c == '"' || c == kValueJoiner[0]) return true;
  }
  return false;
}

void appendValue(std::string_view value, std::string& out) {
  out += '"';
  if (!needsRewriting(value)) {
    out += value;
  } else {
    for (const char c : value) {
      if (c == '\r' || c == '\n') {
        out += kLineBreakDot;
      } else if (c == '"') {
        out += "\"\"";
      } else if (c == kValueJoiner[0]) {
        out += kCsvValueJoiner;
      } else {
        out += c;
      }
    }
  }
  out += '"';
}

}  // namespace

std::string cannotBeSavedMessage(const std::string& fileName) {
  return "File " + fileName + " cannot be saved! \n\rPlease retry later, or save to a different " +
         "location on your computer...";
}

void appendCsvLine(const StoredRow& row, std::string& out) {
  appendValue(row.caption(), out);
  for (std::size_t i = 1; i < row.cellCount(); ++i) {
    out += ',';
    appendValue(row.cell(i), out);
  }
  out += "\r\n";
}

bool writeCsv(const ResultList& list, std::ostream& out) {
  std::string chunk(kCsvByteOrderMark);
  chunk.reserve(kChunk + 4096);
  list.forEachInOrder([&](const StoredRow& row, bool) {
    appendCsvLine(row, chunk);
    if (chunk.size() >= kChunk) {
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      chunk.clear();
    }
  });
  out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  out.flush();
  return static_cast<bool>(out);
}

std::string csvText(const ResultList& list) {
  std::string text(kCsvByteOrderMark);
  list.forEachInOrder([&](const StoredRow& row, bool) { appendCsvLine(row, text); });
  return text;
}

Status writeCsvFile(const ResultList& list, const std::string& path) {
  return writeStreamAtomically(path, [&](std::ostream& out) {
    return writeCsv(list, out) ? Status::ok() : Status::error("cannot write " + path);
  });
}

Status MySaveToCSV(const ResultList& list, const std::string& fileName) {
  if (list.empty()) return Status::ok();
  if (!writeCsvFile(list, fileName)) return Status::error(cannotBeSavedMessage(fileName));
  return Status::ok();
}

Status checkBeforeSave(const ResultList& list) {
  if (list.empty()) return Status::error(kNoDataMessage);
  if (lvnotchecked(list)) return Status::error(kNoSelectionMessage);
  return Status::ok();
}

void SDTypeChange(SaveDialogState& sd) {
  if (sd.filterIndex == 1) {
    sd.defaultExt = "xls";
  } else if (sd.filterIndex == 2) {
    sd.defaultExt = "csv";
  }
}

std::string withDefaultExtension(std::string_view name, std::string_view defaultExt) {
  const std::size_t slash = name.find_last_of('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  std::string result(name);
  if (!defaultExt.empty() && last.find('.') == std::string_view::npos) {
    result += '.';
    result += defaultExt;
  }
  return result;
}

}  // namespace quor
