#pragma once

// A table model over the engine's result list, for a QTableView. It holds no copy of the rows:
// every cell is read from the list when the view asks for it, so only the rows on screen cost
// anything. The list is changed by captures outside the model; rowsChanged() then tells the view
// in one batched notification per capture (never a reset per added row).
//
// Filter. Each column can have a filter text; while any is set, the model shows only the rows
// where every non-empty filter text is a case-insensitive substring of its cell (the cell as
// shown). The rows that pass are kept as a vector of list positions in list order: rebuilt when a
// filter text changes or the list is sorted, extended for the rows a capture adds (only those
// rows are tested; the positions of the others are shifted past them), and kept in step with
// Delete Selection. The selection commands act on the rows shown; the list itself, and so the
// entry count and Save, keep every row.

#include <QAbstractTableModel>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "extractor/engine/row_store.h"
#include "extractor/results/result_list.h"

namespace quor::app {

class ResultListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The web address of a cell that shows one (see isWebAddress), as a QUrl.
  static constexpr int kLinkRole = Qt::UserRole + 1;

  explicit ResultListModel(ResultList& rows, QObject* parent = nullptr);
  ~ResultListModel() override;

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

  // The sink captures should hand their rows to: it appends them to the list and notes where each
  // one went, so that rowsChanged() extends the filtered rows instead of filtering the whole list
  // again. Rows appended to the list directly are shown too, at the cost of a new filter pass.
  RecordSink& sink();

  // Call after the list gained rows or columns behind the model's back (a capture, a loaded
  // template). Rows appended with a Name may have been sorted anywhere, so the new rows are
  // announced at the end and the cells of the old ones as changed.
  void rowsChanged();
  // A click on a column header: sorts as ResultList::clickHeader does.
  void clickHeader(int column);
  // The selection commands act on the rows shown: every row while no filter is set. Each visits
  // those rows once and repaints the check boxes.
  void selectAll();
  void deselectAll();
  void inverseSelection();
  // Deletes the checked rows among those shown; checked rows that a filter hides stay, checked.
  // Returns how many were deleted. The view is told of the removed ranges (a reset when they
  // are very many); rowAfterDeletion() then says where a row it showed has gone.
  std::size_t deleteSelection();
  // Where the row that was model row oldRow before the last deleteSelection() is now; for a row
  // that was deleted, the next row that was kept (the last row when none follows; -1 when the
  // model is empty).
  int rowAfterDeletion(int oldRow) const;

  // Sets the filter text of column (empty: no filter on it) and shows the rows that pass.
  void setFilter(int column, const QString& text);
  QString filter(int column) const;
  // True while some filter text is set.
  bool filtering() const { return !m_needles.empty(); }
  // The list's size as of the last rowsChanged(), filter change, sort or deletion.
  std::size_t knownListSize() const { return m_knownSize; }
  // The list position of the model's row. REQUIRES: 0 <= row < rowCount().
  std::size_t listIndex(int row) const {
    return filtering() ? m_passing[static_cast<std::size_t>(row)] : static_cast<std::size_t>(row);
  }

  // The arrow the header should show, as the list keeps it.
  std::optional<SortIndicator> sortIndicator() const { return m_rows.sortIndicator(); }

  // True for texts shown as links: those beginning "http://", "https://" or "www.".
  static bool isWebAddress(std::string_view text);

 signals:
  // The header arrow to show changed (a sort, or a new row put the list back in Name order).
  void sortIndicatorChanged();

 private:
  class AppendTap;
  // One filter text, ready for matching.
  struct Needle {
    std::size_t column = 0;
    QString text;
    std::string asciiLower;  // the text in lower case when it is all ASCII
    bool ascii = false;
  };

  void checksChanged();
  void orderChanged();
  // Shows rows the list gained since the last rowsChanged(), before a command relies on the rows
  // shown.
  void catchUp();
  // listIndex(row) where the row is shown and in the list; nothing otherwise.
  std::optional<std::size_t> listPosition(int row) const;
  bool passes(const StoredRow& row) const;
  // Filters the whole list afresh.
  void rebuildPassing();
  // Brings m_passing up to date with the appends noted since the last call; false when they do
  // not account for the list as it is (then the caller rebuilds).
  bool extendPassing();

  ResultList& m_rows;
  std::unique_ptr<AppendTap> m_tap;
  // What the list gained through the tap since the last rowsChanged().
  std::vector<AppendResult> m_appends;
  // The list's size at the last rowsChanged() (or filter, sort or deletion).
  std::size_t m_knownSize = 0;
  std::vector<QString> m_filters;  // by column; may be shorter than the columns
  std::vector<Needle> m_needles;   // the non-empty filters
  // While filtering: the list positions of the rows that pass, ascending.
  std::vector<std::uint32_t> m_passing;
  // The model rows the last deleteSelection() removed, ascending.
  std::vector<int> m_deletedRows;
  // Rows shown (the list's size, or the passing rows while filtering) as last told to the view.
  int m_shownRows = 0;
  int m_shownColumns = 0;
  std::vector<std::string> m_shownCaptions;
  std::optional<SortIndicator> m_shownIndicator;
};

}  // namespace quor::app
