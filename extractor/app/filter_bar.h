#pragma once

// The filter bar of the result list: one line edit per column of a table view, each lined up with
// its column's header section as columns are resized or the table scrolls sideways. It sits
// directly above the table's header and tells its owner what was typed; the filtering itself is
// the model's.

#include <QString>
#include <QWidget>
#include <vector>

class QLineEdit;
class QTableView;

namespace quor::app {

class FilterBar final : public QWidget {
  Q_OBJECT

 public:
  // REQUIRES: view and its model outlive the bar.
  explicit FilterBar(QTableView* view, QWidget* parent = nullptr);

  int count() const { return static_cast<int>(m_edits.size()); }
  // REQUIRES: 0 <= column < count().
  QLineEdit* edit(int column) const { return m_edits[static_cast<std::size_t>(column)]; }

 signals:
  // The text of column's edit changed (typed, cleared or set).
  void filterChanged(int column, const QString& text);

 public slots:
  // One edit per column of the view's model, each over its column.
  void sync();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();

  QTableView* m_view;
  std::vector<QLineEdit*> m_edits;
};

}  // namespace quor::app
