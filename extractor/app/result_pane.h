#pragma once

// The window's result page: the "   Select..." and "   Save..." buttons with their menus above
// the list of captured rows, and the filter bar over the list's header. The rows live in the
// engine's ResultList; the pane shows them through ResultListModel and runs the selection and save
// commands on them. The selection commands act on the rows the filter shows; Save writes the list.

#include <QString>
#include <QWidget>
#include <map>
#include <memory>

#include "extractor/app/dialogs.h"
#include "extractor/app/result_list_model.h"
#include "extractor/app/save_command.h"
#include "extractor/results/result_list.h"

class QMenu;
class QTableView;
class QTimer;
class QToolButton;

namespace quor::app {

class FilterBar;

class ResultPane : public QWidget {
  Q_OBJECT

 public:
  ResultPane(ResultList& rows, Dialogs& dialogs, QWidget* parent = nullptr);
  ~ResultPane() override;

  // True when rows were added since the last save that wrote every row.
  bool hasUnsavedRows() const;

  // For the window's tests and screenshots.
  QTableView* view() const { return m_view; }
  ResultListModel* model() const { return m_model; }
  QMenu* selectMenu() const { return m_selectMenu; }
  QMenu* saveMenu() const { return m_saveMenu; }
  QToolButton* selectButton() const { return m_selectButton; }
  QToolButton* saveButton() const { return m_saveButton; }
  FilterBar* filterBar() const { return m_filterBar; }

 public slots:
  // After each capture (or a loaded template): shows the new rows and columns, the entry count.
  void rowsChanged();
  void selectAll();
  void deselectAll();
  void inverseSelection();
  // Deletes the checked rows shown, then shows the new entry count. The row at the top of the
  // list stays there (the next kept row when it was deleted).
  void deleteSelection();
  // Filters the list by column's text at once (the filter bar's edits do it after a pause in
  // typing when the list is long).
  void setFilter(int column, const QString& text);
  // The Save command over every row; true when a file was written.
  bool save();
  // The same over the checked rows only.
  bool saveChecked();

 signals:
  // The entry count text, " N entries", for the status bar.
  void countChanged(const QString& entryText);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showSortIndicator();
  void applyColumnWidths();
  void emitCount();
  void filterEdited(int column, const QString& text);

  ResultList& m_rows;
  Dialogs& m_dialogs;
  SaveCommand m_save;
  ResultListModel* m_model = nullptr;
  QTableView* m_view = nullptr;
  FilterBar* m_filterBar = nullptr;
  // Filter texts typed but not applied yet, by column.
  std::map<int, QString> m_pendingFilters;
  QTimer* m_filterTimer = nullptr;
  QToolButton* m_selectButton = nullptr;
  QToolButton* m_saveButton = nullptr;
  QMenu* m_selectMenu = nullptr;
  QMenu* m_saveMenu = nullptr;
  bool m_unsaved = false;
  bool m_showingIndicator = false;
};

}  // namespace quor::app
