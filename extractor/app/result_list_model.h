#pragma once

// A table model over the engine's result list, for a QTableView. It holds no copy of the rows:
// every cell is read from the list when the view asks for it, so only the rows on screen cost
// anything. The list is changed by captures outside the model; rowsChanged() then tells the view
// in one batched notification per capture (never a reset per added row).

#include <QAbstractTableModel>
#include <cstddef>
#include <optional>

#include "extractor/results/result_list.h"

namespace quor::app {

class ResultListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The web address of a cell that shows one (see isWebAddress), as a QUrl.
  static constexpr int kLinkRole = Qt::UserRole + 1;

  explicit ResultListModel(ResultList& rows, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  // The view's sort request: the list sorts itself by the column's text.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  ResultList& list() { return m_rows; }
  const ResultList& list() const { return m_rows; }

  // Call after the list gained rows or columns behind the model's back (a capture, a loaded
  // template). Rows appended with a Name may have been sorted anywhere, so the new rows are
  // announced at the end and the cells of the old ones as changed.
  void rowsChanged();
  // A click on a column header: sorts as ResultList::clickHeader does.
  void clickHeader(int column);
  // The selection commands; each visits every row once and repaints the check boxes.
  void selectAll();
  void deselectAll();
  void inverseSelection();
  // Deletes the checked rows. Returns how many were deleted.
  std::size_t deleteSelection();

  // The arrow the header should show, as the list keeps it.
  std::optional<SortIndicator> sortIndicator() const { return m_rows.sortIndicator(); }

  // True for texts shown as links: those beginning "http://", "https://" or "www.".
  static bool isWebAddress(std::string_view text);

 signals:
  // The header arrow to show changed (a sort, or a new row put the list back in Name order).
  void sortIndicatorChanged();

 private:
  void checksChanged();
  void orderChanged();

  ResultList& m_rows;
  int m_shownRows = 0;
  int m_shownColumns = 0;
  std::vector<std::string> m_shownCaptions;
  std::optional<SortIndicator> m_shownIndicator;
};

}  // namespace quor::app
