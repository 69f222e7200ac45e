/*
 * Runs the Save command: it checks the list, asks the dialog for a path, and then writes either
 * every row through MySaveToCSV or only the checked rows through writeCheckedCsvFile. The dialog's
 * file name, 1-based type index and default extension are kept in m_state between runs, and
 * lastWritten changes only after a successful write.
 */
#include "extractor/app/save_command.h"

#include <ostream>

#include "template/atomic_file.h"

namespace quor::app {

QStringList saveDialogFilters() {
  // kSaveDialogFilter pairs captions with patterns; the dialog wants the captions, which name
  // their patterns.
  const QStringList parts = QString::fromUtf8(kSaveDialogFilter).split('|');
  QStringList filters;
  // Captions sit at the even positions, so "A|*.a|B|*.b" gives A and B, and a trailing part that
  // has no pattern after it is dropped by the i + 1 bound.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) filters << parts[i];
  return filters;
}

Status writeCheckedCsvFile(const ResultList& list, const std::string& path) {
  return writeStreamAtomically(path, [&](std::ostream& out) {
    // The whole file is built in memory, byte order mark first, and written in one call; unchecked
    // rows are skipped and the rest keep their list order.
    std::string text = kCsvByteOrderMark;
    list.forEachInOrder([&](const StoredRow& row, bool checked) {
      if (checked) appendCsvLine(row, text);
    });
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return out ? Status::ok() : Status::error("cannot write " + path);
  });
}

SaveCommand::SaveCommand(const ResultList& rows, Dialogs& dialogs)
    : m_rows(rows), m_dialogs(dialogs) {}

bool SaveCommand::run(Scope scope) {
  if (const Status ready = checkBeforeSave(m_rows); !ready) {
    m_dialogs.message(QString::fromStdString(ready.message()));
    return false;
  }
  Dialogs::FileRequest request;
  request.fileName = QString::fromStdString(m_state.fileName);
  request.filters = saveDialogFilters();
  // m_state counts types from 1 and the dialog counts from 0; the index read back after the dialog
  // is turned back into the 1-based form.
  request.selectedFilter = m_state.filterIndex - 1;
  request.defaultSuffix = QString::fromStdString(m_state.defaultExt);
  request.confirmOverwrite = true;
  const std::optional<QString> chosen = m_dialogs.saveFileName(request);
  if (!chosen || chosen->isEmpty()) return false;

  // The type picked in the dialog decides the extension a bare name gets.
  m_state.filterIndex = request.selectedFilter + 1;
  SDTypeChange(m_state);
  const std::string path = withDefaultExtension(chosen->toStdString(), m_state.defaultExt);
  m_state.fileName = path;

  Status written = Status::ok();
  if (scope == Scope::kAllRows) {
    written = MySaveToCSV(m_rows, path);
  } else if (!writeCheckedCsvFile(m_rows, path)) {
    written = Status::error(cannotBeSavedMessage(path));
  }
  if (!written) {
    m_dialogs.message(QString::fromStdString(written.message()));
    return false;
  }
  m_lastWritten = QString::fromStdString(path);
  return true;
}

}  // namespace quor::app
