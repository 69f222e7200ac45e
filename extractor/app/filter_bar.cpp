/*
 * Keeps one line edit per model column of a table view, lays each one over its header section, and
 * reports edits as filterChanged(column, text). Header resizes and moves, header geometry changes
 * and horizontal scrolling only reposition the edits. Column inserts, removals, header text
 * changes and model resets resync their number and placeholders, which then also repositions them.
 */
#include "extractor/app/filter_bar.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>

namespace quor::app {

FilterBar::FilterBar(QTableView* view, QWidget* parent) : QWidget(parent), m_view(view) {
  setObjectName("FilterBar");
  // A line edit's preferred height, so the bar is exactly as tall as the edits it holds.
  setFixedHeight(QLineEdit().sizeHint().height());
  QHeaderView* header = m_view->horizontalHeader();
  connect(header, &QHeaderView::sectionResized, this, &FilterBar::place);
  connect(header, &QHeaderView::sectionMoved, this, &FilterBar::place);
  connect(header, &QHeaderView::geometriesChanged, this, &FilterBar::place);
  connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, this, &FilterBar::place);
  QAbstractItemModel* model = m_view->model();
  connect(model, &QAbstractItemModel::columnsInserted, this, &FilterBar::sync);
  connect(model, &QAbstractItemModel::columnsRemoved, this, &FilterBar::sync);
  connect(model, &QAbstractItemModel::headerDataChanged, this, &FilterBar::sync);
  connect(model, &QAbstractItemModel::modelReset, this, &FilterBar::sync);
  sync();
}

void FilterBar::sync() {
  const int columns = m_view->model()->columnCount();
  // Only grows: the edit created for column n stays at index n, so the index each earlier edit
  // captured stays right.
  while (count() < columns) {
    const int column = count();
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QStringLiteral("Filter%1").arg(column));
    edit->setClearButtonEnabled(true);
    // column is captured by value, so each edit reports its own index.
    connect(edit, &QLineEdit::textChanged, this,
            [this, column](const QString& text) { emit filterChanged(column, text); });
    edit->show();
    m_edits.push_back(edit);
  }
  // Columns are never removed from the list; an edit without a column is only hidden.
  for (int column = 0; column < count(); ++column) {
    QLineEdit* e = edit(column);
    const QString caption =
        m_view->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    e->setPlaceholderText(caption);
    // A column without header text is called cell in the tip.
    e->setToolTip(tr("Shows only the rows whose %1 contains this text (case is ignored)")
                      .arg(caption.isEmpty() ? tr("cell") : caption));
  }
  place();
}

void FilterBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void FilterBar::place() {
  QHeaderView* header = m_view->horizontalHeader();
  // The header's left edge in this bar's coordinates: both lie in the same window.
  const int left = header->mapTo(window(), QPoint(0, 0)).x() - mapTo(window(), QPoint(0, 0)).x();
  const int columns = m_view->model()->columnCount();
  for (int column = 0; column < count(); ++column) {
    QLineEdit* e = edit(column);
    // Edits for columns beyond the model, hidden sections and zero-width sections are hidden; all
    // others are shown again, so a column that comes back gets its edit back.
    if (column >= columns || header->isSectionHidden(column) || header->sectionSize(column) <= 0) {
      e->hide();
      continue;
    }
    // sectionViewportPosition already takes horizontal scrolling and moved sections into account,
    // so each edit follows its visible column.
    e->setGeometry(left + header->sectionViewportPosition(column), 0, header->sectionSize(column),
                   height());
    e->show();
  }
}

}  // namespace quor::app
