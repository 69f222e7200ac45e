#pragma once

// The Save command of the extractor window: the checks, the save dialog (through the Dialogs
// seam) and the CSV file written through the engine's writer. The dialog keeps its file name,
// type and default extension from one save to the next while the program runs.

#include <QString>
#include <QStringList>
#include <string>

#include "extractor/app/dialogs.h"
#include "extractor/results/csv_export.h"
#include "extractor/results/result_list.h"
#include "template/status.h"

namespace quor::app {

// The Save menu's entries.
inline constexpr char kSaveAllCaption[] = "Save data as CSV {Excel or database}";
inline constexpr char kSaveCheckedCaption[] = "Save checked rows only";

// The file types the save dialog offers, type 1 first.
QStringList saveDialogFilters();

// Replaces the file at path with the CSV of the checked rows only, in list order (the same line
// format as writeCsvFile). On failure the old file is left as it was.
Status writeCheckedCsvFile(const ResultList& list, const std::string& path);

class SaveCommand {
 public:
  enum class Scope {
    kAllRows,      // every row, checked or not
    kCheckedRows,  // only the checked rows
  };

  SaveCommand(const ResultList& rows, Dialogs& dialogs);

  // Runs the command: "No data to be saved!" for an empty list, "No selection checked in grid!"
  // when no row is checked, else the save dialog; a cancelled dialog ends silently. A failed
  // write shows the "cannot be saved" message and leaves the old file and the list untouched.
  // Returns true when a file was written.
  bool run(Scope scope);

  const SaveDialogState& dialogState() const { return m_state; }
  // The path of the last file written, empty before the first.
  const QString& lastWritten() const { return m_lastWritten; }

 private:
  const ResultList& m_rows;
  Dialogs& m_dialogs;
  SaveDialogState m_state;
  QString m_lastWritten;
};

}  // namespace quor::app
