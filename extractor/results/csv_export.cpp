/*
 * Turns a result list into text: the plain CSV file, a CSV with a header row, or JSON Lines, plus
 * helpers for the save command and its dialog. writeRows and rowsText hand the work to
 * produceRows, which gets rows from forEachRow in list or append order, formats each with the
 * appender for the chosen format, and passes the text on in pieces of about kChunk bytes. Plain
 * CSV in list order goes through writeCsv and appendCsvLine instead, which write the same bytes.
 * File output goes through writeStreamAtomically, and MySaveToCSV replaces its error with the save
 * command's message.
 */
#include "extractor/results/csv_export.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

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
    // Only the first byte of kValueJoiner is tested, here and in every other place that looks for
    // joiners.
    if (c == '\r' || c == '\n' || c == '"' || c == kValueJoiner[0]) return true;
  }
  return false;
}

void appendValue(std::string_view value, std::string& out) {
  out += '"';
  // Fast path: a value with nothing to rewrite is appended in one step.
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

// ---- csv-header and jsonl

// Calls f(StoredRow) for every item, in list order or in append order.
template <class F>
void forEachRow(const ResultList& list, RowOrder order, F&& f) {
  if (order == RowOrder::kList) {
    // The bool passed by forEachInOrder is ignored, so checked and unchecked items are both
    // written.
    list.forEachInOrder([&](const StoredRow& row, bool) { f(row); });
    return;
  }
  // Ids are handed out in append order.
  std::vector<std::pair<RowId, std::size_t>> byId;
  byId.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) byId.emplace_back(list.idAt(i), i);
  std::sort(byId.begin(), byId.end());
  for (const auto& [id, index] : byId) f(list.item(index));
}

// The values a cell holds: the texts between its joiners (one value for a cell without any).
std::vector<std::string_view> cellValues(std::string_view cell) {
  std::vector<std::string_view> values;
  // With J the joiner, "xJyJ" gives "x", "y" and ""; an empty cell gives one empty value. substr
  // with npos takes the rest of the cell.
  for (std::size_t from = 0;;) {
    const std::size_t joiner = cell.find(kValueJoiner[0], from);
    values.push_back(cell.substr(from, joiner == std::string_view::npos ? joiner : joiner - from));
    if (joiner == std::string_view::npos) break;
    from = joiner + 1;
  }
  return values;
}

// The name of column i: the export's, or "#i" for a cell beyond them.
std::string columnName(const RowExport& how, std::size_t i) {
  // With 3 columns, cell 4 is named "#4".
  return i < how.columns.size() ? how.columns[i].name : "#" + std::to_string(i);
}

// One RFC 4180 field: the text, CR and LF of its values turned into middle dots and its joiners
// into LF, quoted when it holds a comma, a quote or a line break.
void appendRfcField(std::string_view text, std::string& out) {
  // Whether to quote is known only after the whole text is scanned, so the field is built apart
  // and wrapped afterwards. Joiners become LF and force quotes; the value's own CR and LF become
  // dots and do not. a"b is written as "a""b".
  std::string field;
  field.reserve(text.size());
  bool quote = false;
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      field += kLineBreakDot;
    } else if (c == kValueJoiner[0]) {
      field += '\n';
      quote = true;
    } else {
      if (c == ',' || c == '"') quote = true;
      field += c;
      if (c == '"') field += '"';
    }
  }
  if (quote) out += '"';
  out += field;
  if (quote) out += '"';
}

void appendCsvHeaderLine(const StoredRow& row, const RowExport& how, std::string& out) {
  // Fewer cells than columns leave empty fields: with 3 columns and cells x and y the line is x,y,
  // and extra cells are still written.
  const std::size_t count = std::max(row.cellCount(), how.columns.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    if (i < row.cellCount()) appendRfcField(row.cell(i), out);
  }
  out += "\r\n";
}

// Appends text as a JSON string; bytes that are not well-formed UTF-8 become U+FFFD.
void appendJsonString(std::string_view text, std::string& out) {
  out += '"';
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = bytes[i];
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // The length of a well-formed sequence starting at i, 0 when it is not one.
    std::size_t length = 0;
    // Bytes 80 to C1 and F5 to FF start no sequence and keep length 0. The bounds below for the
    // second byte exclude overlong forms (E0, F0), surrogates (ED) and code points above U+10FFFF
    // (F4).
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
    }
    // A sequence that would run past the end is treated as ill-formed; the bounds check also keeps
    // the reads below inside the text.
    if (length > 0 && i + length <= n) {
      const unsigned char c1 = bytes[i + 1];
      unsigned char low = 0x80, high = 0xBF;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
      bool ok = c1 >= low && c1 <= high;
      for (std::size_t k = 2; ok && k < length; ++k) ok = (bytes[i + k] & 0xC0) == 0x80;
      if (!ok) length = 0;
    } else {
      length = 0;
    }
    if (length == 0) {
      // One U+FFFD per rejected byte, and scanning resumes at the next byte: a text ending in E2
      // 82 gives two replacement characters.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  out += '"';
}

void appendJsonLine(const StoredRow& row, const RowExport& how, std::string& out) {
  out += '{';
  // The loop runs over the row's own cells, so a short row simply leaves out the later keys.
  for (std::size_t i = 0; i < row.cellCount(); ++i) {
    if (i > 0) out += ',';
    appendJsonString(columnName(how, i), out);
    out += ':';
    const std::string_view cell = row.cell(i);
    // A multiple column is always an array; any other column becomes one only when its cell holds
    // a joiner.
    const bool multiple = i < how.columns.size() && how.columns[i].multiple;
    if (!multiple && cell.find(kValueJoiner[0]) == std::string_view::npos) {
      appendJsonString(cell, out);
      continue;
    }
    out += '[';
    // An empty cell gives [] rather than [""], which cellValues would produce.
    if (!cell.empty()) {
      bool first = true;
      for (const std::string_view value : cellValues(cell)) {
        if (!first) out += ',';
        appendJsonString(value, out);
        first = false;
      }
    }
    out += ']';
  }
  out += "}\n";
}

// Hands the output to emit in pieces of about kChunk bytes.
template <class Emit>
void produceRows(const ResultList& list, const RowExport& how, Emit&& emit) {
  std::string chunk;
  // The size check runs after a whole line is appended, so a chunk can exceed kChunk by one line;
  // the extra reserve covers that in most cases.
  chunk.reserve(kChunk + 4096);
  if (how.format == RowFormat::kCsv) {
    chunk += kCsvByteOrderMark;
  } else if (how.format == RowFormat::kCsvHeader) {
    for (std::size_t i = 0; i < how.columns.size(); ++i) {
      if (i > 0) chunk += ',';
      appendRfcField(how.columns[i].name, chunk);
    }
    chunk += "\r\n";
  }
  forEachRow(list, how.order, [&](const StoredRow& row) {
    switch (how.format) {
      case RowFormat::kCsv:
        appendCsvLine(row, chunk);
        break;
      case RowFormat::kCsvHeader:
        appendCsvHeaderLine(row, how, chunk);
        break;
      case RowFormat::kJsonl:
        appendJsonLine(row, how, chunk);
        break;
    }
    if (chunk.size() >= kChunk) {
      emit(chunk);
      chunk.clear();
    }
  });
  // Always called once at the end, even with nothing pending; an empty list still emits the
  // byte-order mark or the header row.
  emit(chunk);
}

}  // namespace

std::optional<RowFormat> parseRowFormat(std::string_view name) {
  if (name == "csv") return RowFormat::kCsv;
  if (name == "csv-header") return RowFormat::kCsvHeader;
  if (name == "jsonl") return RowFormat::kJsonl;
  return std::nullopt;
}

std::vector<RowColumn> templateColumns(const ExtractionTemplate& tmpl) {
  std::vector<RowColumn> columns;
  columns.reserve(tmpl.fields.size());
  for (const TemplateField& field : tmpl.fields) {
    // Tags "a", "a", "a" give "a", "a#2", "a#3"; the loop keeps counting past names already taken,
    // so "a#2", "a", "a" gives "a#2", "a", "a#3".
    const std::string base = field.tag.empty() ? std::string(kUnnamedColumnCaption) : field.tag;
    std::string name = base;
    for (int n = 2; std::any_of(columns.begin(), columns.end(),
                                [&](const RowColumn& c) { return c.name == name; });
         ++n) {
      name = base + "#" + std::to_string(n);
    }
    columns.push_back({std::move(name), field.multiple});
  }
  return columns;
}

bool writeRows(const ResultList& list, const RowExport& how, std::ostream& out) {
  // The same bytes produceRows would give for this case, written without going through it.
  if (how.format == RowFormat::kCsv && how.order == RowOrder::kList) return writeCsv(list, out);
  produceRows(list, how, [&](const std::string& chunk) {
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  });
  out.flush();
  // The stream's error state persists, so a failure in any earlier write shows here.
  return static_cast<bool>(out);
}

std::string rowsText(const ResultList& list, const RowExport& how) {
  std::string text;
  produceRows(list, how, [&](const std::string& chunk) { text += chunk; });
  return text;
}

Status writeRowsFile(const ResultList& list, const RowExport& how, const std::string& path) {
  return writeStreamAtomically(path, [&](std::ostream& out) {
    // A failed stream becomes an error naming path, which writeStreamAtomically then returns.
    return writeRows(list, how, out) ? Status::ok() : Status::error("cannot write " + path);
  });
}

std::string cannotBeSavedMessage(const std::string& fileName) {
  return "File " + fileName + " cannot be saved! \n\rPlease retry later, or save to a different " +
         "location on your computer...";
}

void appendCsvLine(const StoredRow& row, std::string& out) {
  // Field 0 comes from row.caption(), not cell(0), so the loop starts at cell 1: three cells give
  // caption,cell 1,cell 2.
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
    // Same chunking as produceRows, writing to out directly.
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
  // An empty list returns ok without touching any file.
  if (list.empty()) return Status::ok();
  // Whatever writeCsvFile reports is replaced by the save command's message.
  if (!writeCsvFile(list, fileName)) return Status::error(cannotBeSavedMessage(fileName));
  return Status::ok();
}

Status checkBeforeSave(const ResultList& list) {
  // Checks run in this order, so an empty list reports kNoDataMessage before lvnotchecked is
  // asked.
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
  // Only the part after the last slash is searched for a dot: "dir.v2/report" becomes
  // "dir.v2/report.csv", while "report.old" and ".profile" stay as they are; an empty defaultExt
  // adds nothing.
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
