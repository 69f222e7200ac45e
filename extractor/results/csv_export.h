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

#include <ostream>
#include <string>
#include <string_view>

#include "extractor/engine/row_store.h"
#include "extractor/results/result_list.h"
#include "template/status.h"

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
