#pragma once

// The row store: every captured row that is in the result list, and the duplicate rule.
//
// A row's key is the texts of all its cells run together with nothing between them, so rows
// whose cells split the same characters differently ("ab","c" and "a","bc","") have the same key
// and count as the same row. A new row is appended only when no stored row has its key.
//
// Rows are kept packed: one allocation per row holding the cell texts back to back, so the key of
// a stored row is a contiguous byte range and is never rebuilt. An open-addressing table of row
// ids, keyed by a hash of those bytes, answers LineIsAlreadyInGrid in expected O(1) and follows
// removals; its answers are those of comparing the new key with every stored key in turn.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "extractor/engine/record_matcher.h"
#include "extractor/engine/result_row.h"

namespace quor {

// Names one stored row for as long as it is stored. Ids are handed out in append order and never
// reused, so a smaller id means an earlier append.
using RowId = std::uint32_t;

// The key of a row: its cells concatenated in order.
std::string rowKey(const ResultRow& row);

// A read-only view of one stored row. Valid until the row is removed from its store.
class StoredRow {
 public:
  StoredRow() = default;
  std::size_t cellCount() const { return m_cellCount; }
  // REQUIRES: i < cellCount().
  std::string_view cell(std::size_t i) const;
  // Cell 0, the caption of the row's list item.
  std::string_view caption() const { return cell(0); }
  // All cells run together: the row key.
  std::string_view key() const { return {m_bytes, m_keySize}; }
  ResultRow toResultRow() const;

 private:
  friend class RowStore;
  const std::uint32_t* m_ends = nullptr;  // end offset of each cell within m_bytes
  const char* m_bytes = nullptr;
  std::uint32_t m_cellCount = 0;
  std::uint32_t m_keySize = 0;
};

// Stores rows without duplicates. As a RecordSink it appends every row the record matcher hands
// it and keeps the template failures it reports.
class RowStore : public RecordSink {
 public:
  RowStore();
  ~RowStore() override;
  RowStore(const RowStore&) = delete;
  RowStore& operator=(const RowStore&) = delete;

  // True when a stored row has the same key as row (same bytes, same length).
  bool LineIsAlreadyInGrid(const ResultRow& row) const;

  // Stores row unless LineIsAlreadyInGrid(row); returns the new row's id, or nothing for a
  // duplicate. A row without cells is stored as one empty cell, since a list item always has a
  // caption; its key is empty either way. Fails (returns nothing and stores nothing) only for a
  // row larger than 4 GiB, which no page can produce.
  std::optional<RowId> Append(ResultRow row);

  // Removes a stored row; later rows with its key are appended again.
  // REQUIRES: contains(id).
  void remove(RowId id);

  bool contains(RowId id) const { return id < m_rows.size() && m_rows[id] != nullptr; }
  // REQUIRES: contains(id). The view stays valid until the row is removed.
  StoredRow row(RowId id) const;

  // Hints for walks over many rows in an order unrelated to memory: first prefetchSlot for a batch
  // of ids, then prefetchRow for the same batch, then row(), so the loads overlap.
  void prefetchSlot(RowId id) const { __builtin_prefetch(&m_rows[id]); }
  void prefetchRow(RowId id) const { __builtin_prefetch(m_rows[id].get()); }

  // Number of stored rows.
  std::size_t size() const { return m_size; }
  // One more than the largest id handed out so far.
  RowId idLimit() const { return static_cast<RowId>(m_rows.size()); }

  // RecordSink: Append, dropping the answer.
  void addRow(ResultRow row) override { Append(std::move(row)); }
  void templateFailed(const TemplateFailure& failure) override { m_failures.push_back(failure); }
  // The failures reported so far, oldest first.
  const std::vector<TemplateFailure>& failures() const { return m_failures; }

 private:
  struct Packed;
  struct Slot {
    std::uint32_t tag;  // high bits of the key hash; spares most byte comparisons
    std::uint32_t id1;  // row id + 1; 0 marks a free slot
  };
  struct Deleter {
    void operator()(Packed* p) const;
  };
  using PackedPtr = std::unique_ptr<Packed, Deleter>;

  static PackedPtr pack(const ResultRow& row);
  static StoredRow view(const Packed& p);
  // The slot holding a row whose key equals key (hash h), or the free slot where it would go.
  std::size_t probe(std::string_view key, std::uint64_t h) const;
  void grow();
  void insertSlot(RowId id, std::uint64_t h);

  std::vector<PackedPtr> m_rows;  // indexed by id; null once removed
  std::vector<Slot> m_table;      // size is a power of two
  std::size_t m_size = 0;
  std::vector<TemplateFailure> m_failures;
};

}  // namespace quor
