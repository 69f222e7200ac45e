#pragma once

// The second page's result pane: the "Select..." and "Save..." buttons above the list of
// captured rows. A plain table stands in for the list view until the full one (sorting,
// filtering, large lists) arrives; the interface is the one the window relies on.

#include <QString>
#include <QWidget>
#include <cstddef>

#include "extractor/app/dialogs.h"
#include "extractor/results/result_list.h"

class QPushButton;
class QTableWidget;

namespace quor::app {

class ResultPane : public QWidget {
  Q_OBJECT

 public:
  // REQUIRES: rows and dialogs outlive the pane.
  ResultPane(ResultList& rows, Dialogs& dialogs, QWidget* parent);

  // True while rows were captured that no save has written yet.
  bool hasUnsavedRows() const;

 public slots:
  // The rows or the columns of the list changed (rows added by a capture, a template loaded).
  void rowsChanged();
  void selectAll();
  void deselectAll();
  void inverseSelection();
  void deleteSelection();
  // The Save command: asks for a file and writes every row as CSV. True when the file was
  // written.
  bool save();

 signals:
  // The entry count text for the status bar, " N entries".
  void countChanged(QString entryText);

 private:
  ResultList& m_rows;
  Dialogs& m_dialogs;
  QPushButton* m_select;
  QPushButton* m_save;
  QTableWidget* m_table;
  bool m_unsaved = false;
  std::size_t m_shownRows = 0;
};

}  // namespace quor::app
