/*
 * Implements the dialog seam with Qt's own message boxes and file dialogs, each centred on the
 * parent held by QtDialogs. Saving and opening share one helper that sets up a QFileDialog from
 * the request and writes the filter the user picked back into it.
 */
#include "extractor/app/dialogs_qt.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace quor::app {
namespace {

QString titleOr(const QString& title) {
  return title.isEmpty() ? QString::fromUtf8(kDefaultDialogTitle) : title;
}

// Runs a file dialog for request; the chosen file, or nullopt when cancelled.
std::optional<QString> runFileDialog(QWidget* parent, Dialogs::FileRequest& request,
                                     QFileDialog::AcceptMode mode) {
  QFileDialog dialog(parent, request.caption, request.directory);
  dialog.setAcceptMode(mode);
  dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                     : QFileDialog::AnyFile);
  if (!request.filters.isEmpty()) {
    dialog.setNameFilters(request.filters);
    // An out-of-range selectedFilter is ignored, leaving the dialog's own choice of filter.
    if (request.selectedFilter >= 0 && request.selectedFilter < request.filters.size()) {
      dialog.selectNameFilter(request.filters.at(request.selectedFilter));
    }
  }
  if (!request.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(request.defaultSuffix);
  // Overwrite confirmation only matters for saving; an open dialog never asks it.
  if (!request.confirmOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
  // Cancelling and an accepted dialog with no file both count as cancelled.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  // indexOf gives -1 when no filters were given, so selectedFilter is -1 after such a dialog.
  request.selectedFilter = static_cast<int>(request.filters.indexOf(dialog.selectedNameFilter()));
  return dialog.selectedFiles().front();
}

}  // namespace

void QtDialogs::message(const QString& text, const QString& title) {
  QMessageBox::information(m_parent, titleOr(title), text);
}

Dialogs::Answer QtDialogs::ask(const QString& text, const QString& title) {
  const QMessageBox::StandardButton button = QMessageBox::question(
      m_parent, titleOr(title), text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
      QMessageBox::Yes);
  if (button == QMessageBox::Yes) return Answer::kYes;
  if (button == QMessageBox::No) return Answer::kNo;
  return Answer::kCancel;
}

std::optional<QString> QtDialogs::saveFileName(FileRequest& request) {
  return runFileDialog(m_parent, request, QFileDialog::AcceptSave);
}

std::optional<QString> QtDialogs::openFileName(FileRequest& request) {
  return runFileDialog(m_parent, request, QFileDialog::AcceptOpen);
}

}  // namespace quor::app
