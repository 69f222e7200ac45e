#pragma once

// The CSV file of the result list, and the checks of the save command.
//
// File layout: the UTF-8 byte-order mark EF BB BF, then one line per item in list order, checked
// or not, no header. A line is the caption and then each sub-item, each written between double
// quotes, separated by commas, ended by CR LF (the last line too). Inside a value every CR and
// every LF becomes a middle dot (FlattenLineBreaks), a double quote is doubled, and each
// kValueJoiner is written as kCsvValueJoiner, so a cell holding k joined values becomes k CSV
// values; nothing else changes, and a row without quotes or joiners is written byte for byte.
//
// Layers: a line into a string, the list into a stream, the list into a file (replaced
// atomically), and MySaveToCSV, which adds the save command's message.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "extractor/engine/row_store.h"
#include "extractor/results/result_list.h"
#include "template/status.h"
#include "template/template.h"

namespace quor {

inline constexpr char kCsvByteOrderMark[] = "\xEF\xBB\xBF";

inline constexpr char kNoDataMessage[] = "No data to be saved!";
inline constexpr char kNoSelectionMessage[] = "No selection checked in grid!";

// "File <fileName> cannot be saved! " LF CR "Please retry later, or save to a different location
// on your computer..."
std::string cannotBeSavedMessage(const std::string& fileName);

// Appends the CSV line of row, CR LF included, to out.
void appendCsvLine(const StoredRow& row, std::string& out);

// Writes the byte-order mark and every line of the list to out. Returns false when the stream
// fails.
bool writeCsv(const ResultList& list, std::ostream& out);

// The whole file as a string.
std::string csvText(const ResultList& list);

// Replaces the file at path with the CSV of the list (also when the list is empty: the file then
// holds the byte-order mark only). On failure the old file is left as it was and the error names
// the step and the system's reason.
Status writeCsvFile(const ResultList& list, const std::string& path);

// The save command's writer: does nothing when the list is empty; otherwise writeCsvFile. On
// failure returns cannotBeSavedMessage(fileName); the list and the old file are untouched.
Status MySaveToCSV(const ResultList& list, const std::string& fileName);

// The checks btnSaveClick makes before it shows the save dialog: kNoDataMessage for an empty
// list, kNoSelectionMessage when no item is checked, ok otherwise.
Status checkBeforeSave(const ResultList& list);

// ---- Other forms of the rows, for programs that load them (the command line's --format)

enum class RowFormat {
  // The CSV file above, byte for byte.
  kCsv,
  // A header row of the column names, then one line per item with exactly one field per column
  // (RFC 4180): a field is quoted only when it holds a comma, a double quote or a line break,
  // and a double quote inside it is doubled. The values a formula or a multiple field joined
  // stay in their column, one per line (separated by LF); CR and LF of a value's own text become
  // middle dots, as in the CSV file. Lines end with CR LF; no byte-order mark.
  kCsvHeader,
  // JSON Lines: one object per item, each ended by LF, keys the column names in column order,
  // values strings; a cell of several joined values, and every cell of a multiple field (also
  // one with one value or none), is an array of strings. Bytes that are not UTF-8 become U+FFFD.
  // No byte-order mark.
  kJsonl,
};

// "csv", "csv-header", "jsonl"; nullopt for anything else.
std::optional<RowFormat> parseRowFormat(std::string_view name);

enum class RowOrder {
  kList,     // the list's order (Name order)
  kCapture,  // the order in which the items were appended
};

// One column of the rows, as csv-header and jsonl name it.
struct RowColumn {
  std::string name;
  bool multiple = false;  // jsonl writes the cell as an array whatever it holds
};

// The columns of a template's rows: field i's tag ("--" for a field without one); a name that
// an earlier column already has is followed by "#2", "#3", ... so that every name is unique.
std::vector<RowColumn> templateColumns(const ExtractionTemplate& tmpl);

struct RowExport {
  RowFormat format = RowFormat::kCsv;
  RowOrder order = RowOrder::kList;
  // kCsvHeader and kJsonl. An item with more cells than there are columns has its further cells
  // written too, named "#" and their 0-based index; an item with fewer gets empty fields (jsonl:
  // the keys are left out).
  std::vector<RowColumn> columns;
};

// Writes the items of the list as how says (kCsv with kList order: writeCsv). Returns false when
// the stream fails.
bool writeRows(const ResultList& list, const RowExport& how, std::ostream& out);

// The whole output as a string.
std::string rowsText(const ResultList& list, const RowExport& how);

// Replaces the file at path with the rows, as writeCsvFile does.
Status writeRowsFile(const ResultList& list, const RowExport& how, const std::string& path);

// The save dialog: its filter, and the state it keeps until the program ends.
inline constexpr char kSaveDialogFilter[] =
    "Excel Spreadsheet (*.xls)|*.xls|Excel CSV format (*.csv)|*.csv";
struct SaveDialogState {
  std::string fileName = "QuorPages Data";
  int filterIndex = 2;  // 1: Excel Spreadsheet (*.xls), 2: Excel CSV format (*.csv)
  std::string defaultExt = "csv";
};

// The file-type change handler: type 1 sets the default extension "xls", type 2 "csv"; any other
// index leaves it unchanged.
void SDTypeChange(SaveDialogState& sd);

// The file name as the dialog completes it: name followed by "." and defaultExt when the last
// component of name has no extension.
std::string withDefaultExtension(std::string_view name, std::string_view defaultExt);

}  // namespace quor
