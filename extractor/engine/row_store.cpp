/*
 * Stores each row as one packed allocation and indexes the rows in a linear-probing table whose
 * slots hold a 32-bit hash tag and the row id plus one. Append packs the row and hashes its
 * concatenated bytes. It then probes for an equal key and, if there is none, grows the table when
 * needed and fills the free slot. remove clears a slot by backward shifting, so no tombstones are
 * needed. Row ids index m_rows and are not reused, since a removed row leaves a null entry behind.
 */
#include "extractor/engine/row_store.h"

#include <cstring>
#include <functional>
#include <limits>
#include <new>

namespace quor {

// One stored row in a single allocation: this header, then the end offset of each cell
// (cellCount uint32s), then the cell bytes back to back (keySize bytes).
struct RowStore::Packed {
  std::uint64_t hash;
  std::uint32_t cellCount;
  std::uint32_t keySize;

  std::uint32_t* ends() { return reinterpret_cast<std::uint32_t*>(this + 1); }
  const std::uint32_t* ends() const { return reinterpret_cast<const std::uint32_t*>(this + 1); }
  char* bytes() { return reinterpret_cast<char*>(ends() + cellCount); }
  const char* bytes() const { return reinterpret_cast<const char*>(ends() + cellCount); }
  std::string_view key() const { return {bytes(), keySize}; }
};

namespace {

constexpr std::size_t kInitialTableSize = 16;

std::uint64_t hashKey(std::string_view key) { return std::hash<std::string_view>{}(key); }

// Slot tags take the high 32 bits while probing starts from the low bits, so a tag mismatch
// rejects most other keys without reading their bytes.
std::uint32_t tagOf(std::uint64_t h) { return static_cast<std::uint32_t>(h >> 32); }

}  // namespace

std::string rowKey(const ResultRow& row) {
  std::size_t size = 0;
  for (const std::string& cell : row) size += cell.size();
  std::string key;
  key.reserve(size);
  for (const std::string& cell : row) key += cell;
  return key;
}

// Cell i spans from the previous cell's end to its own: for cells "ab","c" the ends are {2,3}, so
// cell(1) starts at 2 with length 1, giving "c".
std::string_view StoredRow::cell(std::size_t i) const {
  const std::uint32_t begin = i == 0 ? 0 : m_ends[i - 1];
  return {m_bytes + begin, m_ends[i] - begin};
}

ResultRow StoredRow::toResultRow() const {
  ResultRow row;
  row.reserve(m_cellCount);
  for (std::size_t i = 0; i < m_cellCount; ++i) row.emplace_back(cell(i));
  return row;
}

void RowStore::Deleter::operator()(Packed* p) const {
  p->~Packed();
  ::operator delete(p);
}

RowStore::RowStore() : m_table(kInitialTableSize, Slot{0, 0}) {}

RowStore::~RowStore() = default;

RowStore::PackedPtr RowStore::pack(const ResultRow& row) {
  // An empty row still gets one end offset, set to 0 below, so it reads back as one empty cell.
  const std::size_t cellCount = row.empty() ? 1 : row.size();
  std::size_t keySize = 0;
  for (const std::string& cell : row) keySize += cell.size();
  constexpr std::size_t kLimit = std::numeric_limits<std::uint32_t>::max();
  // Offsets are uint32, so a longer key cannot be stored; Append turns the null into a failure.
  if (keySize > kLimit || cellCount > kLimit / 8) return nullptr;

  const std::size_t bytes = sizeof(Packed) + cellCount * sizeof(std::uint32_t) + keySize;
  // Raw storage for the header plus both trailing arrays; Deleter runs the destructor and frees
  // the block with the matching operator delete.
  PackedPtr p(new (::operator new(bytes)) Packed{0, static_cast<std::uint32_t>(cellCount),
                                                 static_cast<std::uint32_t>(keySize)});
  std::uint32_t* ends = p->ends();
  char* out = p->bytes();
  std::uint32_t offset = 0;
  if (row.empty()) ends[0] = 0;
  for (std::size_t i = 0; i < row.size(); ++i) {
    std::memcpy(out + offset, row[i].data(), row[i].size());
    offset += static_cast<std::uint32_t>(row[i].size());
    ends[i] = offset;
  }
  // The hash is taken over the copied bytes and kept, so grow and remove never hash a key again.
  p->hash = hashKey(p->key());
  return p;
}

StoredRow RowStore::view(const Packed& p) {
  StoredRow v;
  v.m_ends = p.ends();
  v.m_bytes = p.bytes();
  v.m_cellCount = p.cellCount;
  v.m_keySize = p.keySize;
  return v;
}

StoredRow RowStore::row(RowId id) const { return view(*m_rows[id]); }

std::size_t RowStore::probe(std::string_view key, std::uint64_t h) const {
  const std::size_t mask = m_table.size() - 1;
  const std::uint32_t tag = tagOf(h);
  // Linear probing from the home slot; the 70% limit in Append always leaves a free slot, so the
  // loop ends.
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    const Slot& s = m_table[i];
    if (s.id1 == 0) return i;
    if (s.tag == tag && m_rows[s.id1 - 1]->key() == key) return i;
  }
}

bool RowStore::LineIsAlreadyInGrid(const ResultRow& row) const {
  const std::string key = rowKey(row);
  return m_table[probe(key, hashKey(key))].id1 != 0;
}

// Takes the first free slot without comparing keys, which grow can do because the keys it
// reinserts are already distinct.
void RowStore::insertSlot(RowId id, std::uint64_t h) {
  const std::size_t mask = m_table.size() - 1;
  std::size_t i = h & mask;
  while (m_table[i].id1 != 0) i = (i + 1) & mask;
  m_table[i] = Slot{tagOf(h), id + 1};
}

void RowStore::grow() {
  // The swap leaves the previous slots in old; each is reinserted by its stored hash into the
  // doubled table, which stays a power of two.
  std::vector<Slot> old(m_table.size() * 2, Slot{0, 0});
  old.swap(m_table);
  for (const Slot& s : old) {
    if (s.id1 != 0) insertSlot(s.id1 - 1, m_rows[s.id1 - 1]->hash);
  }
}

std::optional<RowId> RowStore::Append(ResultRow row) {
  // Keeps id + 1 inside RowId, so it fits the id1 field.
  if (m_rows.size() >= std::numeric_limits<RowId>::max() - 1) return std::nullopt;
  PackedPtr p = pack(row);
  if (!p) return std::nullopt;
  std::size_t slot = probe(p->key(), p->hash);
  // An equal key is a duplicate: nothing is stored and the packed copy is freed on return.
  if (m_table[slot].id1 != 0) return std::nullopt;

  const RowId id = static_cast<RowId>(m_rows.size());
  // Keep the table at most 70% full so probe runs stay short.
  if ((m_size + 1) * 10 > m_table.size() * 7) {
    // With 16 slots and 11 rows, the 12th gives 120 > 112, so the table doubles to 32 slots first.
    grow();
    // Growing moves every slot, so the free slot found above must be looked up again.
    slot = probe(p->key(), p->hash);
  }
  m_table[slot] = Slot{tagOf(p->hash), id + 1};
  m_rows.push_back(std::move(p));
  ++m_size;
  return id;
}

void RowStore::remove(RowId id) {
  const Packed& p = *m_rows[id];
  const std::size_t mask = m_table.size() - 1;
  // Walks the row's probe run from its home slot; contains(id) guarantees that the slot is found.
  std::size_t hole = p.hash & mask;
  while (m_table[hole].id1 != id + 1) hole = (hole + 1) & mask;

  // Backward-shift deletion: pull later members of the probe run into the hole when their home
  // slot does not lie cyclically in (hole, j], so every lookup still finds them without
  // tombstones.
  for (std::size_t j = (hole + 1) & mask; m_table[j].id1 != 0; j = (j + 1) & mask) {
    const std::size_t home = m_rows[m_table[j].id1 - 1]->hash & mask;
    // When hole <= j the run has not wrapped; otherwise the range (hole, j] wraps past the end of
    // the table.
    const bool homeInRange = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (!homeInRange) {
      m_table[hole] = m_table[j];
      hole = j;
    }
  }
  m_table[hole] = Slot{0, 0};
  // The null entry keeps the id from coming back, so contains(id) turns false and ids stay unique.
  m_rows[id].reset();
  --m_size;
}

}  // namespace quor
