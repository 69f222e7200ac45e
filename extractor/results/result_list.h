#pragma once

// The result list: the captured rows as items (caption = cell 0, sub-items = the other cells)
// with a check mark each, the column captions, the order of the items and the selection
// commands. It is the model the extractor's window shows and the CSV export writes.
//
// Order. The items are kept in ascending Name order (ICU collation, see collation.h; equal Names
// keep their append order). A row whose Name is empty is appended at the end and stays there
// until the next row with a non-empty Name re-sorts the list, which moves it to the top (the empty
// text sorts first). Sorting by a column on request replaces the order until the next row with a
// non-empty Name returns the list to Name order.
//
// Cost. Appending is O(log n): Name order lives in an order-statistics tree of precomputed
// collation keys, and the duplicate test is a hash lookup (row_store.h). Item access by position
// is O(log n); walking all items in order is O(n). A sort by column is O(n log n).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extractor/engine/record_matcher.h"
#include "extractor/engine/result_row.h"
#include "extractor/engine/row_store.h"
#include "extractor/results/collation.h"
#include "extractor/results/order_tree.h"
#include "template/template.h"

namespace quor {

// The captions of a list that has seen no template.
inline constexpr std::array<const char*, 8> kDefaultColumnCaptions = {
    "Name", "Address", "ZIP", "City", "Phone", "Fax", "HTTP", "Email"};
// The caption of a column that the loaded template does not name.
inline constexpr char kUnnamedColumnCaption[] = "--";

enum class SortOrder { kAscending, kDescending };

// The column and direction the header arrow shows.
struct SortIndicator {
  std::size_t column = 0;
  SortOrder order = SortOrder::kAscending;
  bool operator==(const SortIndicator&) const = default;
};

// What Append did, so that a view can tell its widgets.
struct AppendResult {
  enum class Kind {
    kDuplicate,  // nothing changed
    kInserted,   // one item was inserted at index; the others kept their order
    kReordered,  // one item was added and the whole list was re-sorted by Name
  };
  Kind kind = Kind::kDuplicate;
  std::size_t index = 0;  // kInserted and kReordered: where the new item is now
};

class ResultList : public RecordSink {
 public:
  explicit ResultList(Collation collation);
  ~ResultList() override;
  ResultList(const ResultList&) = delete;
  ResultList& operator=(const ResultList&) = delete;

  // ---- Columns

  // Never fewer than eight; never removed.
  const std::vector<std::string>& columns() const { return m_columns; }
  // Relabels the columns for a loaded template: every caption becomes "--", columns captioned
  // "--" are appended until there is one per field, then column i takes field i's tag.
  void applyTemplateColumns(const ExtractionTemplate& tmpl);

  // ---- Items

  std::size_t size() const { return m_store.size(); }
  bool empty() const { return m_store.size() == 0; }
  // REQUIRES: index < size(). O(log n). The view stays valid until the item is deleted.
  StoredRow item(std::size_t index) const { return m_store.row(idAt(index)); }
  RowId idAt(std::size_t index) const;
  // The text the item at index shows in column: its caption for column 0, sub-item column - 1
  // after that, "" where the item has no such sub-item.
  std::string_view cellText(std::size_t index, std::size_t column) const;

  // Calls f(StoredRow, bool checked) for every item in list order. O(n).
  template <class F>
  void forEachInOrder(F&& f) const;

  // ---- Appending rows (the duplicate rule)

  // True when an item has the same row key as row.
  bool LineIsAlreadyInGrid(const ResultRow& row) const { return m_store.LineIsAlreadyInGrid(row); }
  // Appends row as a new unchecked item unless LineIsAlreadyInGrid(row).
  AppendResult Append(ResultRow row);

  // RecordSink: rows from the record matcher are appended; failures are kept, oldest first.
  void addRow(ResultRow row) override { Append(std::move(row)); }
  void templateFailed(const TemplateFailure& failure) override { m_failures.push_back(failure); }
  const std::vector<TemplateFailure>& failures() const { return m_failures; }

  // ---- Order

  // Sorts all items by the text of column (ICU collation; equal texts keep their order).
  void sortByColumn(std::size_t column, SortOrder order);
  // A click on a column header: ascending, or the opposite direction when the arrow already
  // shows this column.
  void clickHeader(std::size_t column);
  // The arrow shown in the header: none until the first sort; Name ascending after a row re-sorts
  // the list by Name.
  std::optional<SortIndicator> sortIndicator() const { return m_indicator; }

  // ---- Check marks and selection commands

  // REQUIRES: index < size().
  bool isChecked(std::size_t index) const { return m_meta[idAt(index)].checked; }
  void setChecked(std::size_t index, bool checked);
  std::size_t checkedCount() const { return m_checkedCount; }

  void SelectAll();
  void DeselectAll();
  void InverseSelection();
  // Deletes every checked item; the others keep their order. Returns how many were deleted.
  std::size_t DeleteSelection();

 private:
  struct Meta {
    // Collation key of the Name, in m_keys. It outlives its row until the Name order is rebuilt,
    // since separators in the tree may still point at a deleted row's key.
    const std::uint8_t* nameKey = nullptr;
    std::uint32_t nameKeySize = 0;
    bool checked = false;
    bool inTail = false;  // appended with an empty Name since the last re-sort
  };
  // Holds the Name keys back to back in large blocks: one allocation per block, not per row.
  class KeyArena {
   public:
    const std::uint8_t* add(std::string_view key);
    std::size_t bytes() const { return m_bytes; }

   private:
    static constexpr std::size_t kBlock = 1 << 20;
    std::vector<std::unique_ptr<std::uint8_t[]>> m_blocks;
    std::uint8_t* m_free = nullptr;
    std::size_t m_left = 0;
    std::size_t m_bytes = 0;
  };

  // Name order: collation key, then append order.
  struct NameLess {
    bool operator()(const OrderEntry& a, const OrderEntry& b) const {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      if (a.prefix2 != b.prefix2) return a.prefix2 < b.prefix2;
      const std::uint32_t n = a.keySize < b.keySize ? a.keySize : b.keySize;
      if (n > 16) {
        if (const int c = std::memcmp(a.key + 16, b.key + 16, n - 16); c != 0) return c < 0;
      }
      if (a.keySize != b.keySize) return a.keySize < b.keySize;
      return a.id < b.id;
    }
  };

  OrderEntry entryOf(RowId id) const;
  // Moves the rows appended with an empty Name into Name order.
  void flushTail();
  void setCheckedId(RowId id, bool checked);
  // The items in list order.
  std::vector<RowId> orderedIds() const;
  // Builds the Name order afresh from the rows it holds, with their keys in a new arena, so the
  // keys of deleted rows can go.
  void rebuildNameOrder();

  Collation m_collation;
  RowStore m_store;
  std::vector<Meta> m_meta;  // indexed by RowId
  KeyArena m_keys;
  OrderTree<NameLess> m_nameOrder;
  std::vector<RowId> m_tail;
  // When set, the order of a sort by column, covering every item outside m_tail.
  std::optional<std::vector<RowId>> m_columnOrder;
  std::optional<SortIndicator> m_indicator;
  std::vector<std::string> m_columns;
  std::size_t m_checkedCount = 0;
  std::size_t m_keptKeys = 0;  // keys of deleted rows still held
  std::vector<TemplateFailure> m_failures;
  std::string m_keyScratch;
};

template <class F>
void ResultList::forEachInOrder(F&& f) const {
  // Rows in list order lie scattered in memory; visiting them in batches lets the loads of a
  // batch overlap instead of waiting for each in turn.
  constexpr std::size_t kBatch = 32;
  RowId batch[kBatch];
  std::size_t n = 0;
  auto flush = [&] {
    for (std::size_t i = 0; i < n; ++i) {
      m_store.prefetchSlot(batch[i]);
      __builtin_prefetch(&m_meta[batch[i]]);
    }
    for (std::size_t i = 0; i < n; ++i) m_store.prefetchRow(batch[i]);
    for (std::size_t i = 0; i < n; ++i) f(m_store.row(batch[i]), m_meta[batch[i]].checked);
    n = 0;
  };
  auto visit = [&](RowId id) {
    batch[n++] = id;
    if (n == kBatch) flush();
  };
  if (m_columnOrder) {
    for (RowId id : *m_columnOrder) visit(id);
  } else {
    m_nameOrder.forEach([&](const OrderEntry& e) { visit(e.id); });
  }
  for (RowId id : m_tail) visit(id);
  flush();
}

// True when no item of the list is checked, also when it has none.
bool lvnotchecked(const ResultList& lv);

// The status-bar text for count rows: " %d entries" (" 1 entries" too).
std::string entryCountText(std::size_t count);

// The widths FormResize gives the eight standard columns (Name, Address, ZIP, City, Phone, Fax,
// HTTP, Email) for a list listWidth pixels wide, each division truncated. Columns beyond the
// eighth keep their widths. A width that would come out below zero (Fax, in a list narrower than
// 160 pixels) is 0; a negative listWidth counts as 0.
std::array<int, 8> formResizeColumnWidths(int listWidth);

}  // namespace quor
