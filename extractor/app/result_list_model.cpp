#include "extractor/app/result_list_model.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QUrl>
#include <string>

#include "extractor/engine/result_row.h"

namespace quor::app {

namespace {

// A cell as the list shows it: values the engine joined (kValueJoiner, a byte that is never
// UTF-8) read as the CSV file writes them, '","' between them.
QString qText(std::string_view text) {
  if (text.find(kValueJoiner) == std::string_view::npos) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  }
  std::string shown;
  shown.reserve(text.size() + 8);
  for (const char c : text) {
    if (c == kValueJoiner[0]) {
      shown += kCsvValueJoiner;
    } else {
      shown += c;
    }
  }
  return QString::fromStdString(shown);
}

// Links are drawn in the blue of a web page, without the underline of each cell being a widget.
const QColor kLinkColor(0, 0, 238);

}  // namespace

ResultListModel::ResultListModel(ResultList& rows, QObject* parent)
    : QAbstractTableModel(parent),
      m_rows(rows),
      m_shownRows(static_cast<int>(rows.size())),
      m_shownColumns(static_cast<int>(rows.columns().size())),
      m_shownCaptions(rows.columns()),
      m_shownIndicator(rows.sortIndicator()) {}

int ResultListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : m_shownRows;
}

int ResultListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : m_shownColumns;
}

bool ResultListModel::isWebAddress(std::string_view text) {
  return text.starts_with("http://") || text.starts_with("https://") || text.starts_with("www.");
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_shownRows || index.column() >= m_shownColumns) {
    return {};
  }
  const auto row = static_cast<std::size_t>(index.row());
  const auto column = static_cast<std::size_t>(index.column());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return qText(m_rows.cellText(row, column));
    case Qt::CheckStateRole:
      if (column != 0) return {};
      return m_rows.isChecked(row) ? Qt::Checked : Qt::Unchecked;
    case Qt::ForegroundRole:
      if (isWebAddress(m_rows.cellText(row, column))) return QBrush(kLinkColor);
      return {};
    case Qt::FontRole:
      if (isWebAddress(m_rows.cellText(row, column))) {
        QFont font;
        font.setUnderline(true);
        return font;
      }
      return {};
    case kLinkRole: {
      const std::string_view text = m_rows.cellText(row, column);
      if (!isWebAddress(text)) return {};
      const QString address = qText(text);
      return QUrl(text.starts_with("www.") ? "http://" + address : address);
    }
    default:
      return {};
  }
}

bool ResultListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole ||
      index.row() >= m_shownRows) {
    return false;
  }
  const bool checked = value.value<Qt::CheckState>() == Qt::Checked;
  m_rows.setChecked(static_cast<std::size_t>(index.row()), checked);
  emit dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

Qt::ItemFlags ResultListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant ResultListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  if (section < 0 || static_cast<std::size_t>(section) >= m_shownCaptions.size()) return {};
  return qText(m_shownCaptions[static_cast<std::size_t>(section)]);
}

void ResultListModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= m_shownColumns) return;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  m_rows.sortByColumn(static_cast<std::size_t>(column),
                      order == Qt::AscendingOrder ? SortOrder::kAscending : SortOrder::kDescending);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  orderChanged();
}

void ResultListModel::clickHeader(int column) {
  if (column < 0 || column >= m_shownColumns) return;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  m_rows.clickHeader(static_cast<std::size_t>(column));
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  orderChanged();
}

void ResultListModel::rowsChanged() {
  const int columns = static_cast<int>(m_rows.columns().size());
  if (columns > m_shownColumns) {
    beginInsertColumns({}, m_shownColumns, columns - 1);
    m_shownColumns = columns;
    m_shownCaptions = m_rows.columns();
    endInsertColumns();
  }
  if (m_rows.columns() != m_shownCaptions) {
    m_shownCaptions = m_rows.columns();
    emit headerDataChanged(Qt::Horizontal, 0, m_shownColumns - 1);
  }
  const int rows = static_cast<int>(m_rows.size());
  if (rows < m_shownRows) {
    // Rows left by a route other than deleteSelection: their places are unknown.
    beginResetModel();
    m_shownRows = rows;
    endResetModel();
  } else {
    const int before = m_shownRows;
    if (rows > before) {
      beginInsertRows({}, before, rows - 1);
      m_shownRows = rows;
      endInsertRows();
    }
    // The rows may have moved: a new row takes its place in Name order. One notification
    // covers them all; the view repaints what it shows.
    if (before > 0 && m_shownColumns > 0) {
      emit dataChanged(index(0, 0), index(before - 1, m_shownColumns - 1));
    }
  }
  orderChanged();
}

void ResultListModel::checksChanged() {
  if (m_shownRows > 0) {
    emit dataChanged(index(0, 0), index(m_shownRows - 1, 0), {Qt::CheckStateRole});
  }
}

void ResultListModel::orderChanged() {
  if (m_rows.sortIndicator() != m_shownIndicator) {
    m_shownIndicator = m_rows.sortIndicator();
    emit sortIndicatorChanged();
  }
}

void ResultListModel::selectAll() {
  m_rows.SelectAll();
  checksChanged();
}

void ResultListModel::deselectAll() {
  m_rows.DeselectAll();
  checksChanged();
}

void ResultListModel::inverseSelection() {
  m_rows.InverseSelection();
  checksChanged();
}

std::size_t ResultListModel::deleteSelection() {
  if (m_rows.checkedCount() == 0) return 0;
  // The checked rows lie anywhere in the list; one reset is cheaper than a removal per row.
  beginResetModel();
  const std::size_t deleted = m_rows.DeleteSelection();
  m_shownRows = static_cast<int>(m_rows.size());
  endResetModel();
  return deleted;
}

}  // namespace quor::app
