/*
 * Keeps the captured rows in a RowStore and, per RowId, a Meta entry with the row's Name collation
 * key, check mark and tail flag. The list order has up to three parts. One is the order tree of
 * Name keys, held in a block arena. Another is a vector of ids, set only by a column sort, which
 * stands in for the tree. The last is a tail of rows appended with an empty Name, shown after the
 * rest. Append, sortByColumn and DeleteSelection keep these parts in step, and idAt and
 * forEachInOrder read them in that order.
 */
#include "extractor/results/result_list.h"

#include <algorithm>

namespace quor {

namespace {

// Packs the eight key bytes from position from into one big-endian integer, padding with zeros
// past size, so integer order matches byte order; key {0x01,0x02} from 0 gives 0x0102000000000000.
std::uint64_t bigEndianAt(const std::uint8_t* key, std::uint32_t size, std::uint32_t from) {
  std::uint64_t p = 0;
  for (std::uint32_t i = from; i < from + 8; ++i) p = (p << 8) | (i < size ? key[i] : 0u);
  return p;
}

int compareBytes(std::string_view a, std::string_view b) { return a.compare(b); }

}  // namespace

ResultList::ResultList(Collation collation)
    : m_collation(std::move(collation)),
      m_nameOrder(NameLess{}),
      m_columns(kDefaultColumnCaptions.begin(), kDefaultColumnCaptions.end()) {}

ResultList::~ResultList() = default;

void ResultList::applyTemplateColumns(const ExtractionTemplate& tmpl) {
  // Captions are reset first, so columns past the template's fields read "--"; the column count
  // only grows.
  for (std::string& caption : m_columns) caption = kUnnamedColumnCaption;
  while (m_columns.size() < tmpl.fields.size()) m_columns.emplace_back(kUnnamedColumnCaption);
  for (std::size_t i = 0; i < tmpl.fields.size(); ++i) m_columns[i] = tmpl.fields[i].tag;
}

RowId ResultList::idAt(std::size_t index) const {
  const std::size_t ordered = m_nameOrder.size();
  // Positions past the tree fall in the tail: with 5 ordered and 2 tail rows, index 6 reads
  // m_tail[1].
  if (index >= ordered) return m_tail[index - ordered];
  return m_columnOrder ? (*m_columnOrder)[index] : m_nameOrder.at(index).id;
}

std::string_view ResultList::cellText(std::size_t index, std::size_t column) const {
  const StoredRow row = item(index);
  return column < row.cellCount() ? row.cell(column) : std::string_view();
}

OrderEntry ResultList::entryOf(RowId id) const {
  // The first sixteen key bytes go in as two integer prefixes, so NameLess settles most
  // comparisons without touching the key bytes.
  const Meta& m = m_meta[id];
  return OrderEntry{bigEndianAt(m.nameKey, m.nameKeySize, 0),
                    bigEndianAt(m.nameKey, m.nameKeySize, 8), m.nameKey, m.nameKeySize, id};
}

void ResultList::flushTail() {
  for (RowId id : m_tail) {
    // Clearing inTail makes DeleteSelection erase the row from the tree later.
    m_meta[id].inTail = false;
    m_nameOrder.insert(entryOf(id));
  }
  m_tail.clear();
}

AppendResult ResultList::Append(ResultRow row) {
  const std::optional<RowId> appended = m_store.Append(std::move(row));
  // A duplicate yields the default result, kDuplicate at index 0.
  if (!appended) return {};
  const RowId id = *appended;
  const std::string_view name = m_store.row(id).caption();

  if (m_meta.size() <= id) m_meta.resize(static_cast<std::size_t>(id) + 1);
  Meta& m = m_meta[id];
  // The key is built in scratch, then copied into the arena; Meta points at the arena copy.
  m_collation.sortKey(name, m_keyScratch);
  m.nameKey = m_keys.add(m_keyScratch);
  m.nameKeySize = static_cast<std::uint32_t>(m_keyScratch.size());

  if (name.empty()) {
    // Assigning an empty Name to a new item changes nothing, so nothing is re-sorted.
    m.inTail = true;
    m_tail.push_back(id);
    // Tail rows come last, so the new row sits at size() - 1.
    return {AppendResult::Kind::kInserted, size() - 1};
  }
  // Only when tail rows move into the tree or a column order is dropped does more than one item
  // change place.
  const bool reordered = !m_tail.empty() || m_columnOrder.has_value();
  flushTail();
  m_columnOrder.reset();
  m_indicator = SortIndicator{0, SortOrder::kAscending};
  const std::size_t index = m_nameOrder.insert(entryOf(id));
  return {reordered ? AppendResult::Kind::kReordered : AppendResult::Kind::kInserted, index};
}

std::vector<RowId> ResultList::orderedIds() const {
  std::vector<RowId> ids;
  ids.reserve(size());
  if (m_columnOrder) {
    ids = *m_columnOrder;
  } else {
    m_nameOrder.forEach([&](const OrderEntry& e) { ids.push_back(e.id); });
  }
  ids.insert(ids.end(), m_tail.begin(), m_tail.end());
  return ids;
}

void ResultList::sortByColumn(std::size_t column, SortOrder order) {
  // The ids are taken before the tail is flushed, so the stable sort starts from the order on
  // screen and ties keep it.
  std::vector<RowId> ids = orderedIds();
  // The rows at the end take part in the sort and, afterwards, in Name order.
  flushTail();

  std::vector<std::string> keys;
  // Indexed by RowId; its views point into the arena or into keys, which both outlive the sort.
  std::vector<std::string_view> keyOf(m_meta.size());
  if (column == 0) {
    for (RowId id : ids) {
      keyOf[id] = {reinterpret_cast<const char*>(m_meta[id].nameKey), m_meta[id].nameKeySize};
    }
  } else {
    // keys is sized once before any view is taken, so no reallocation can leave a view dangling.
    keys.resize(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const StoredRow row = m_store.row(ids[i]);
      // A row without this cell sorts as empty text.
      m_collation.sortKey(column < row.cellCount() ? row.cell(column) : std::string_view(),
                          keys[i]);
      keyOf[ids[i]] = keys[i];
    }
  }
  if (order == SortOrder::kAscending) {
    std::stable_sort(ids.begin(), ids.end(),
                     [&](RowId a, RowId b) { return compareBytes(keyOf[a], keyOf[b]) < 0; });
  } else {
    // Descending uses > rather than reversing the result, so equal texts still keep their earlier
    // order.
    std::stable_sort(ids.begin(), ids.end(),
                     [&](RowId a, RowId b) { return compareBytes(keyOf[a], keyOf[b]) > 0; });
  }
  m_columnOrder = std::move(ids);
  m_indicator = SortIndicator{column, order};
}

void ResultList::clickHeader(std::size_t column) {
  // Only an ascending arrow on this same column reverses; a descending arrow there sorts ascending
  // again.
  const bool reverse =
      m_indicator && m_indicator->column == column && m_indicator->order == SortOrder::kAscending;
  sortByColumn(column, reverse ? SortOrder::kDescending : SortOrder::kAscending);
}

void ResultList::setCheckedId(RowId id, bool checked) {
  Meta& m = m_meta[id];
  // Returning on no change keeps m_checkedCount exact when a row is set twice.
  if (m.checked == checked) return;
  m.checked = checked;
  if (checked) {
    ++m_checkedCount;
  } else {
    --m_checkedCount;
  }
}

void ResultList::setChecked(std::size_t index, bool checked) { setCheckedId(idAt(index), checked); }

void ResultList::SelectAll() {
  for (RowId id = 0; id < m_store.idLimit(); ++id) {
    if (m_store.contains(id)) setCheckedId(id, true);
  }
}

void ResultList::DeselectAll() {
  for (RowId id = 0; id < m_store.idLimit(); ++id) {
    if (m_store.contains(id)) setCheckedId(id, false);
  }
}

void ResultList::InverseSelection() {
  for (RowId id = 0; id < m_store.idLimit(); ++id) {
    if (m_store.contains(id)) setCheckedId(id, !m_meta[id].checked);
  }
}

std::size_t ResultList::DeleteSelection() {
  if (m_checkedCount == 0) return 0;
  std::size_t deleted = 0;
  for (RowId id = 0; id < m_store.idLimit(); ++id) {
    if (!m_store.contains(id) || !m_meta[id].checked) continue;
    Meta& m = m_meta[id];
    // Tail rows are not in the tree, so only the others are erased from it.
    if (!m.inTail) m_nameOrder.erase(entryOf(id));
    m_store.remove(id);
    m.checked = false;
    // The key stays: the tree's separators may still name this row.
    ++m_keptKeys;
    ++deleted;
  }
  auto gone = [&](RowId id) { return !m_store.contains(id); };
  // Tail and column order are cleaned once after the loop, not per deleted row.
  std::erase_if(m_tail, gone);
  if (m_columnOrder) std::erase_if(*m_columnOrder, gone);
  m_checkedCount = 0;
  // For example, 100 live rows and 1125 kept keys trigger a rebuild.
  if (m_keptKeys > size() + 1024) rebuildNameOrder();
  return deleted;
}

void ResultList::rebuildNameOrder() {
  std::vector<RowId> ids;
  ids.reserve(m_nameOrder.size());
  m_nameOrder.forEach([&](const OrderEntry& e) { ids.push_back(e.id); });
  m_nameOrder.clear();
  KeyArena keys;
  // Every live row's key is copied, tail rows too, though only tree rows are inserted again.
  for (RowId id = 0; id < m_store.idLimit(); ++id) {
    Meta& m = m_meta[id];
    if (m_store.contains(id)) {
      m.nameKey = keys.add({reinterpret_cast<const char*>(m.nameKey), m.nameKeySize});
    } else {
      m.nameKey = nullptr;
      m.nameKeySize = 0;
    }
  }
  // The old arena is freed only after all live keys have been copied out of it.
  m_keys = std::move(keys);
  for (RowId id : ids) m_nameOrder.insert(entryOf(id));
  m_keptKeys = 0;
}

const std::uint8_t* ResultList::KeyArena::add(std::string_view key) {
  // A key that does not fit starts a new block, and the old block's rest goes unused; a key over
  // kBlock gets a block of its own size.
  if (key.size() > m_left) {
    const std::size_t size = std::max(kBlock, key.size());
    m_blocks.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(size));
    m_free = m_blocks.back().get();
    m_left = size;
  }
  std::uint8_t* at = m_free;
  // An empty key stores nothing and returns the current free pointer, which is null before the
  // first block.
  if (!key.empty()) std::memcpy(at, key.data(), key.size());
  m_free += key.size();
  m_left -= key.size();
  m_bytes += key.size();
  return at;
}

bool lvnotchecked(const ResultList& lv) { return lv.checkedCount() == 0; }

std::string entryCountText(std::size_t count) { return " " + std::to_string(count) + " entries"; }

std::array<int, 8> formResizeColumnWidths(int listWidth) {
  const int w = std::max(listWidth, 0);
  std::array<int, 8> widths{};
  widths[0] = w / 4;                        // Name
  widths[1] = widths[0];                    // Address
  widths[2] = w / 16;                       // ZIP
  widths[3] = w / 8;                        // City
  widths[4] = widths[2];                    // Phone
  // Fax is ten pixels narrower than ZIP; a width of 320 gives ZIP 20 and Fax 10.
  widths[5] = std::max(widths[2] - 10, 0);  // Fax
  widths[6] = widths[3];                    // HTTP
  widths[7] = widths[2];                    // Email
  return widths;
}

}  // namespace quor
