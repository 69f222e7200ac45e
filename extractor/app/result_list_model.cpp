#include "extractor/app/result_list_model.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QUrl>
#include <algorithm>
#include <string>
#include <utility>

#include "extractor/engine/result_row.h"

namespace quor::app {

namespace {

// A cell as the list shows it: values the engine joined (kValueJoiner, a byte that is never
// UTF-8) read as the CSV file writes them, '","' between them.
QString qText(std::string_view text) {
  if (text.find(kValueJoiner) == std::string_view::npos) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  }
  return QString::fromStdString(shownCellText(text));
}

// Links are drawn in the blue of a web page, without the underline of each cell being a widget.
const QColor kLinkColor(0, 0, 238);

// More appends than this between two rowsChanged() calls are placed by a new filter pass: placing
// each one costs a walk over the others.
constexpr std::size_t kMaxPlacedAppends = 4096;
// A deletion of more separate ranges than this resets the view instead of telling it of each.
constexpr std::size_t kMaxRemovedRanges = 256;

bool isAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// needle (lower case ASCII, not empty) in text (ASCII), ignoring case.
bool containsAsciiLower(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return false;
  const std::size_t last = text.size() - needle.size();
  for (std::size_t i = 0; i <= last; ++i) {
    std::size_t k = 0;
    while (k < needle.size() && asciiLower(text[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

}  // namespace

// Appends to the list and notes what each append did.
class ResultListModel::AppendTap final : public RecordSink {
 public:
  explicit AppendTap(ResultListModel& model) : m_model(model) {}
  void addRow(ResultRow row) override {
    const AppendResult result = m_model.m_rows.Append(std::move(row));
    // Only a filter needs to know where the rows went; setting one starts from a full pass.
    if (result.kind != AppendResult::Kind::kDuplicate && m_model.filtering()) {
      m_model.m_appends.push_back(result);
    }
  }
  void templateFailed(const TemplateFailure& failure) override {
    m_model.m_rows.templateFailed(failure);
  }

 private:
  ResultListModel& m_model;
};

ResultListModel::ResultListModel(ResultList& rows, QObject* parent)
    : QAbstractTableModel(parent),
      m_rows(rows),
      m_tap(std::make_unique<AppendTap>(*this)),
      m_knownSize(rows.size()),
      m_shownRows(static_cast<int>(rows.size())),
      m_shownColumns(static_cast<int>(rows.columns().size())),
      m_shownCaptions(rows.columns()),
      m_shownIndicator(rows.sortIndicator()) {}

ResultListModel::~ResultListModel() = default;

RecordSink& ResultListModel::sink() { return *m_tap; }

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
  if (!index.isValid() || index.column() >= m_shownColumns) return {};
  const std::optional<std::size_t> position = listPosition(index.row());
  if (!position) return {};
  const std::size_t row = *position;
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
  if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole) return false;
  const std::optional<std::size_t> position = listPosition(index.row());
  if (!position) return false;
  const bool checked = value.value<Qt::CheckState>() == Qt::Checked;
  m_rows.setChecked(*position, checked);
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
  if (filtering()) rebuildPassing();
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  orderChanged();
}

void ResultListModel::clickHeader(int column) {
  if (column < 0 || column >= m_shownColumns) return;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  m_rows.clickHeader(static_cast<std::size_t>(column));
  if (filtering()) rebuildPassing();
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
  if (filtering() && !extendPassing()) rebuildPassing();
  m_appends.clear();
  m_knownSize = m_rows.size();
  const int rows =
      filtering() ? static_cast<int>(m_passing.size()) : static_cast<int>(m_rows.size());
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

std::optional<std::size_t> ResultListModel::listPosition(int row) const {
  // Checked against the list as well: while a deletion tells the view of its ranges one by one,
  // the list is already shorter than the rows the view still knows.
  if (row < 0 || row >= m_shownRows) return std::nullopt;
  const auto r = static_cast<std::size_t>(row);
  if (filtering() && r >= m_passing.size()) return std::nullopt;
  const std::size_t position = filtering() ? m_passing[r] : r;
  if (position >= m_rows.size()) return std::nullopt;
  return position;
}

bool ResultListModel::passes(const StoredRow& row) const {
  for (const Needle& needle : m_needles) {
    const std::string_view cell =
        needle.column < row.cellCount() ? row.cell(needle.column) : std::string_view();
    if (needle.ascii && isAscii(cell)) {
      if (!containsAsciiLower(cell, needle.asciiLower)) return false;
    } else if (!qText(cell).contains(needle.text, Qt::CaseInsensitive)) {
      return false;
    }
  }
  return true;
}

void ResultListModel::rebuildPassing() {
  m_passing.clear();
  std::uint32_t position = 0;
  m_rows.forEachInOrder([&](const StoredRow& row, bool) {
    if (passes(row)) m_passing.push_back(position);
    ++position;
  });
  m_passing.shrink_to_fit();
}

bool ResultListModel::extendPassing() {
  if (m_rows.size() != m_knownSize + m_appends.size() || m_appends.size() > kMaxPlacedAppends) {
    return false;
  }
  // Where each new row is now: a later append at or before an earlier one's place pushed it on.
  std::vector<std::size_t> placed;
  placed.reserve(m_appends.size());
  for (const AppendResult& append : m_appends) {
    if (append.kind != AppendResult::Kind::kInserted) return false;  // the whole list moved
    for (std::size_t& p : placed) {
      if (p >= append.index) ++p;
    }
    placed.push_back(append.index);
  }
  std::sort(placed.begin(), placed.end());
  // The old rows fill the places left, in their order: the one at old position x has as many new
  // rows before it as new places lie below x plus that number.
  std::vector<std::uint32_t> merged;
  merged.reserve(m_passing.size() + placed.size());
  std::size_t j = 0;
  auto takeNew = [&] {
    if (passes(m_rows.item(placed[j]))) merged.push_back(static_cast<std::uint32_t>(placed[j]));
    ++j;
  };
  for (const std::uint32_t x : m_passing) {
    while (j < placed.size() && placed[j] <= x + j) takeNew();
    merged.push_back(static_cast<std::uint32_t>(x + j));
  }
  while (j < placed.size()) takeNew();
  m_passing = std::move(merged);
  return true;
}

void ResultListModel::setFilter(int column, const QString& text) {
  if (column < 0) return;
  const auto c = static_cast<std::size_t>(column);
  if (m_filters.size() <= c) m_filters.resize(c + 1);
  if (m_filters[c] == text) return;
  m_filters[c] = text;
  m_needles.clear();
  for (std::size_t i = 0; i < m_filters.size(); ++i) {
    if (m_filters[i].isEmpty()) continue;
    Needle needle;
    needle.column = i;
    needle.text = m_filters[i];
    const QByteArray utf8 = m_filters[i].toUtf8();
    needle.ascii =
        isAscii(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    if (needle.ascii) {
      for (const char ch : utf8) needle.asciiLower += asciiLower(ch);
    }
    m_needles.push_back(std::move(needle));
  }
  // Another set of rows: the view starts afresh.
  beginResetModel();
  m_appends.clear();
  m_knownSize = m_rows.size();
  if (filtering()) {
    rebuildPassing();
  } else {
    m_passing.clear();
    m_passing.shrink_to_fit();
  }
  m_shownRows = filtering() ? static_cast<int>(m_passing.size()) : static_cast<int>(m_rows.size());
  endResetModel();
}

QString ResultListModel::filter(int column) const {
  if (column < 0 || static_cast<std::size_t>(column) >= m_filters.size()) return QString();
  return m_filters[static_cast<std::size_t>(column)];
}

void ResultListModel::catchUp() {
  if (m_rows.size() != m_knownSize || !m_appends.empty()) rowsChanged();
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
  catchUp();
  if (!filtering()) {
    m_rows.SelectAll();
  } else {
    for (const std::uint32_t p : m_passing) m_rows.setChecked(p, true);
  }
  checksChanged();
}

void ResultListModel::deselectAll() {
  catchUp();
  if (!filtering()) {
    m_rows.DeselectAll();
  } else {
    for (const std::uint32_t p : m_passing) m_rows.setChecked(p, false);
  }
  checksChanged();
}

void ResultListModel::inverseSelection() {
  catchUp();
  if (!filtering()) {
    m_rows.InverseSelection();
  } else {
    for (const std::uint32_t p : m_passing) m_rows.setChecked(p, !m_rows.isChecked(p));
  }
  checksChanged();
}

std::size_t ResultListModel::deleteSelection() {
  catchUp();
  m_deletedRows.clear();
  if (m_rows.checkedCount() == 0) return 0;
  // One walk in list order: the checked rows shown go, the checked rows hidden stay.
  std::vector<std::size_t> deleted;  // list positions
  std::vector<std::size_t> kept;     // list positions of checked rows a filter hides
  std::size_t position = 0;
  std::size_t shown = 0;  // index into m_passing while filtering
  m_rows.forEachInOrder([&](const StoredRow&, bool checked) {
    const bool isShown = !filtering() || (shown < m_passing.size() && m_passing[shown] == position);
    if (checked) {
      if (isShown) {
        m_deletedRows.push_back(static_cast<int>(filtering() ? shown : position));
        deleted.push_back(position);
      } else {
        kept.push_back(position);
      }
    }
    if (filtering() && isShown) ++shown;
    ++position;
  });
  if (deleted.empty()) return 0;

  // Ranges of neighbouring rows, last first, so that each leaves the rows above in place.
  std::vector<std::pair<int, int>> ranges;
  for (const int row : m_deletedRows) {
    if (!ranges.empty() && ranges.back().second + 1 == row) {
      ranges.back().second = row;
    } else {
      ranges.emplace_back(row, row);
    }
  }
  const bool reset = ranges.size() > kMaxRemovedRanges;
  if (reset) beginResetModel();

  for (const std::size_t p : kept) m_rows.setChecked(p, false);
  const std::size_t count = m_rows.DeleteSelection();
  // A kept row moves up by the deleted rows before it.
  auto after = [&deleted](std::size_t p) {
    return p - static_cast<std::size_t>(std::lower_bound(deleted.begin(), deleted.end(), p) -
                                        deleted.begin());
  };
  for (const std::size_t p : kept) m_rows.setChecked(after(p), true);
  if (filtering()) {
    std::vector<std::uint32_t> passing;
    passing.reserve(m_passing.size() - deleted.size());
    std::size_t d = 0;
    for (const std::uint32_t p : m_passing) {
      while (d < deleted.size() && deleted[d] < p) ++d;
      if (d < deleted.size() && deleted[d] == p) continue;
      passing.push_back(static_cast<std::uint32_t>(p - d));
    }
    m_passing = std::move(passing);
  }
  m_knownSize = m_rows.size();
  m_appends.clear();

  if (reset) {
    m_shownRows -= static_cast<int>(m_deletedRows.size());
    endResetModel();
  } else {
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
      beginRemoveRows({}, it->first, it->second);
      m_shownRows -= it->second - it->first + 1;
      endRemoveRows();
    }
  }
  return count;
}

int ResultListModel::rowAfterDeletion(int oldRow) const {
  if (m_shownRows == 0) return -1;
  const auto before = static_cast<int>(
      std::lower_bound(m_deletedRows.begin(), m_deletedRows.end(), oldRow) - m_deletedRows.begin());
  return std::clamp(oldRow - before, 0, m_shownRows - 1);
}

}  // namespace quor::app
