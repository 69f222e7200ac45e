/*
 * Holds the field grid's candidate rows and serves them to a Qt table view. setCandidates and
 * clearRows reset the whole model, the view reads cells through data and headerData, and edits
 * come back through setData, which emits dataChanged for the edited cell. checkedFields turns the
 * ticked rows into FieldRow values for the template editor, and findAfter scans the cells for the
 * find dialog; both read the same m_rows. With m_rows empty the model still reports one row, which
 * data, setData and flags treat as past the end.
 */
#include "authoring/field_grid_model.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QStringList>

namespace quor::authoring {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The option entries are converted to QStrings once, on the first call, and the same list is
// reused; setData checks every Options edit against it.
const QStringList& optionEntries() {
  static const QStringList kEntries = [] {
    QStringList entries;
    for (const std::string& entry : fieldOptionEntries()) entries << qs(entry);
    return entries;
  }();
  return kEntries;
}

}  // namespace

bool looksLikeUrl(const QString& text) {
  for (const char* start : {"http://", "https://", "www.", "mailto:"}) {
    if (text.startsWith(QLatin1String(start), Qt::CaseInsensitive)) return true;
  }
  return false;
}

FieldGridModel::FieldGridModel(QObject* parent) : QAbstractTableModel(parent) {}

void FieldGridModel::setCandidates(const std::vector<FieldCandidate>& candidates) {
  // The reset brackets tell attached views to drop their indexes; every candidate becomes an
  // unchecked row that keeps its number, tag, options and sample.
  beginResetModel();
  m_rows.clear();
  m_rows.reserve(candidates.size());
  for (const FieldCandidate& c : candidates) {
    m_rows.push_back({c.number, false, qs(c.tag), qs(c.options), qs(c.sample)});
  }
  endResetModel();
}

void FieldGridModel::clearRows() {
  beginResetModel();
  m_rows.clear();
  endResetModel();
}

// Unticked rows are skipped and the rest keep grid order; the Options text is turned into a
// FieldRowKind, which is why setData accepts only the drop-down's entries there.
std::vector<FieldRow> FieldGridModel::checkedFields() const {
  std::vector<FieldRow> fields;
  for (const Row& row : m_rows) {
    if (!row.checked) continue;
    fields.push_back(
        {row.tag.toStdString(), row.sample.toStdString(), FieldRowKind(row.options.toStdString())});
  }
  return fields;
}

std::optional<QModelIndex> FieldGridModel::findAfter(const QString& text,
                                                     const QModelIndex& from) const {
  // An empty search text matches nothing rather than every cell.
  if (text.isEmpty()) return std::nullopt;
  const int columns = kColumnCount;
  // Cells are numbered row * columns + column and the search starts one past `from`. With five
  // columns, `from` at row 2, column 4 gives 2*5+4+1 = 15, which is row 3, column 0. The
  // arithmetic is done in long long so that the product cannot overflow int.
  const long long start =
      from.isValid() ? static_cast<long long>(from.row()) * columns + from.column() + 1 : 0;
  const long long cells = static_cast<long long>(m_rows.size()) * columns;
  for (long long cell = start; cell < cells; ++cell) {
    const int row = static_cast<int>(cell / columns);
    const int column = static_cast<int>(cell % columns);
    // The Select column's text is always empty, so it never matches.
    if (cellText(m_rows[row], column).contains(text, Qt::CaseInsensitive)) {
      return index(row, column);
    }
  }
  return std::nullopt;
}

int FieldGridModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // One row is reported even without candidates, so the grid shows an empty placeholder row; data
  // returns nothing for it.
  return m_rows.empty() ? 1 : static_cast<int>(m_rows.size());
}

int FieldGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QString FieldGridModel::cellText(const Row& row, int column) const {
  // kSelect has no case here and falls to the default, so it yields empty text.
  switch (column) {
    case kNumber:
      return QString::number(row.number);
    case kTag:
      return row.tag;
    case kOptions:
      return row.options;
    case kSample:
      return row.sample;
    default:
      return QString();
  }
}

QVariant FieldGridModel::data(const QModelIndex& index, int role) const {
  // This also turns away the placeholder row, whose index is past the end of m_rows.
  if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size())) return QVariant();
  const Row& row = m_rows[static_cast<std::size_t>(index.row())];
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      // The Select column shows only its check box, never text.
      if (column == kSelect) return QVariant();
      return cellText(row, column);
    case Qt::CheckStateRole:
      if (column == kSelect) return row.checked ? Qt::Checked : Qt::Unchecked;
      return QVariant();
    case Qt::ForegroundRole:
      // Tag and Sample cells whose text looks like a link are drawn in the palette's link colour,
      // and the FontRole case below underlines them.
      if ((column == kTag || column == kSample) && looksLikeUrl(cellText(row, column))) {
        return QApplication::palette().color(QPalette::Link);
      }
      return QVariant();
    case Qt::FontRole:
      if ((column == kTag || column == kSample) && looksLikeUrl(cellText(row, column))) {
        QFont font;
        font.setUnderline(true);
        return font;
      }
      return QVariant();
    case Qt::TextAlignmentRole:
      if (column == kNumber) return int(Qt::AlignRight | Qt::AlignVCenter);
      return QVariant();
    default:
      return QVariant();
  }
}

bool FieldGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size())) return false;
  Row& row = m_rows[static_cast<std::size_t>(index.row())];
  const int column = index.column();
  // A check state is accepted only on the Select column, and other columns take only EditRole. The
  // Number column is never editable, so it falls to the final else.
  if (column == kSelect && role == Qt::CheckStateRole) {
    row.checked = value.toInt() == Qt::Checked;
  } else if (role != Qt::EditRole) {
    return false;
  } else if (column == kTag) {
    row.tag = value.toString();
  } else if (column == kSample) {
    row.sample = value.toString();
  } else if (column == kOptions) {
    // Only the drop-down's entries: "Create Current Extraction Mask" reads the kind from them.
    const QString text = value.toString();
    // Besides the drop-down's entries, kSingleExtraction is also accepted; any other text leaves
    // the row unchanged and reports failure.
    if (!optionEntries().contains(text) && text != QLatin1String(kSingleExtraction)) return false;
    row.options = text;
  } else {
    return false;
  }
  // Only the edited cell is reported, with the role that changed; the main window listens to this
  // signal to renew its preview.
  emit dataChanged(index, index, {role});
  return true;
}

Qt::ItemFlags FieldGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // The placeholder row is enabled but can be neither selected nor edited.
  if (index.row() >= static_cast<int>(m_rows.size())) return Qt::ItemIsEnabled;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  switch (index.column()) {
    case kSelect:
      return flags | Qt::ItemIsUserCheckable;
    case kTag:
    case kOptions:
    case kSample:
      return flags | Qt::ItemIsEditable;
    default:
      return flags;
  }
}

QVariant FieldGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Only horizontal display text is given; the vertical header gets nothing.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
  static const char* const kHeaders[kColumnCount] = {"#", "Select", "Field Tags", "Options",
                                                     "Field Sample Value"};
  if (section < 0 || section >= kColumnCount) return QVariant();
  return QString::fromUtf8(kHeaders[section]);
}

}  // namespace quor::authoring
