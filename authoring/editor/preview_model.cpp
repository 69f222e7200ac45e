/*
 * Exposes a TemplatePreview to Qt views as a flat table: rows come from the preview's result list
 * and columns from the template's fields, and each new preview resets the whole model.
 * createPreviewTable builds the read-only view both editors place over it.
 */
#include "authoring/editor/preview_model.h"

#include <QHeaderView>
#include <string>
#include <utility>

#include "extractor/engine/result_row.h"

namespace quor::authoring {

PreviewModel::PreviewModel(QObject* parent) : QAbstractTableModel(parent) {}

void PreviewModel::setPreview(TemplatePreview preview) {
  // The reset brackets the move so attached views drop their cached indexes and rebuild.
  beginResetModel();
  m_preview = std::move(preview);
  endResetModel();
}

int PreviewModel::rowCount(const QModelIndex& parent) const {
  // A preview without a result list, such as a default one, has no rows.
  if (parent.isValid() || !m_preview.rows) return 0;
  return static_cast<int>(m_preview.rows->size());
}

int PreviewModel::columnCount(const QModelIndex& parent) const {
  // Columns follow the fields even when there are no rows, so headers still show.
  return parent.isValid() ? 0 : static_cast<int>(m_preview.tmpl.fields.size());
}

QString PreviewModel::cell(int row, int column) const {
  // Reached only through data(), which has already checked both bounds.
  const std::string_view text =
      m_preview.rows->cellText(static_cast<std::size_t>(row), static_cast<std::size_t>(column));
  return QString::fromStdString(shownCellText(text));
}

QTableView* createPreviewTable(PreviewModel* model, QWidget* parent) {
  auto* table = new QTableView(parent);
  table->setModel(model);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setWordWrap(false);
  table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
  return table;
}

QVariant PreviewModel::data(const QModelIndex& index, int role) const {
  // The bounds checks also cover a preview without a list, since rowCount is then 0.
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
  // The tooltip repeats the cell so a long value can be read in full.
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  return cell(index.row(), index.column());
}

QString PreviewModel::columnHeader(int column) const {
  const auto i = static_cast<std::size_t>(column);
  // E.g. tag "X" filled in 3 of 5 records heads its column as "X", then "3 of 5".
  return QString::fromStdString(m_preview.tmpl.fields[i].tag) +
         QStringLiteral("\n%1 of %2").arg(m_preview.filled[i]).arg(m_preview.records);
}

QVariant PreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Row headers number from 1.
  if (orientation == Qt::Vertical) return section + 1;
  if (section < 0 || section >= columnCount()) return {};
  return columnHeader(section);
}

}  // namespace quor::authoring
