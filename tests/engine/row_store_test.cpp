/*
 * Checks RowStore's duplicate rule and its index. The cases show that a row's key is its cells'
 * bytes run together with nothing between them, compared byte for byte, and that a row counts as a
 * duplicate when any stored row has the same key. Append returns an id only for a row it takes,
 * and LineIsAlreadyInGrid gives the same answer beforehand. The tests cover cells kept as given,
 * keys freed by remove, random appends and removals against a linear scan, growth to many rows,
 * and the store used as a RecordSink.
 */
#include "extractor/engine/row_store.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quor {
namespace {

// The duplicate test as the rule states it: build every stored key anew and compare in turn.
bool linearIsPresent(const std::vector<ResultRow>& stored, const ResultRow& row) {
  // The incoming key is built once, and every stored key is rebuilt on each comparison. That makes
  // the search linear in the stored rows, which suits a reference for the hashed index.
  const std::string key = rowKey(row);
  for (const ResultRow& item : stored) {
    if (rowKey(item) == key) return true;
  }
  return false;
}

struct DuplicateCase {
  const char* name;
  ResultRow stored;
  ResultRow incoming;
  bool duplicate;
};

// Each case starts from a fresh store holding one row and checks that three answers agree: the
// lookup, whether Append gives an id, and the size. For example, {"a","bc",""} and {"ab","c"} both
// key to "abc", so the second Append gives no id and the size stays 1.
TEST(RowStoreTest, DuplicateRule) {
  const DuplicateCase cases[] = {
      {"same cells", {"Joe's Bar", "Austin"}, {"Joe's Bar", "Austin"}, true},
      {"cells fall differently, same characters", {"a", "bc", ""}, {"ab", "c"}, true},
      {"one field against many", {"ab"}, {"a", "", "b"}, true},
      {"letter case differs", {"Joe's Bar"}, {"joe's bar"}, false},
      {"one more character", {"ab", "c"}, {"ab", "cd"}, false},
      {"prefix of the stored key", {"abc"}, {"ab"}, false},
      {"all empty against one empty", {""}, {"", "", ""}, true},
      {"no cells against empty cells", {"", ""}, {}, true},
      {"precomposed against decomposed accent", {"caf\xC3\xA9"}, {"cafe\xCC\x81"}, false},
      {"embedded NUL counts", {std::string("a\0b", 3)}, {"ab"}, false},
      {"one-field rows by caption alone", {"Moe"}, {"Moe"}, true},
  };
  for (const DuplicateCase& c : cases) {
    SCOPED_TRACE(c.name);
    RowStore store;
    // The first row in an empty store must be taken, or the rest of the case checks nothing.
    ASSERT_TRUE(store.Append(c.stored).has_value());
    EXPECT_EQ(store.LineIsAlreadyInGrid(c.incoming), c.duplicate);
    EXPECT_EQ(store.Append(c.incoming).has_value(), !c.duplicate);
    EXPECT_EQ(store.size(), c.duplicate ? 1u : 2u);
  }
}

TEST(RowStoreTest, KeepsCellsAsGiven) {
  RowStore store;
  // The cells include an empty one, an embedded NUL (built with an explicit length of 3 so the
  // string keeps it) and multi-byte UTF-8, to show that none of them is trimmed or cut.
  const ResultRow row = {"Joe's Bar", "", std::string("x\0y", 3), "\xC3\xA9t\xC3\xA9"};
  const auto id = store.Append(row);
  ASSERT_TRUE(id);
  const StoredRow stored = store.row(*id);
  EXPECT_EQ(stored.cellCount(), 4u);
  EXPECT_EQ(stored.caption(), "Joe's Bar");
  EXPECT_EQ(stored.cell(2), std::string_view("x\0y", 3));
  EXPECT_EQ(stored.key(), rowKey(row));
  EXPECT_EQ(stored.toResultRow(), row);

  // A row without cells becomes an item with an empty caption.
  RowStore other;
  // A row with no cells is not refused.
  const auto empty = other.Append({});
  ASSERT_TRUE(empty);
  EXPECT_EQ(other.row(*empty).cellCount(), 1u);
  EXPECT_EQ(other.row(*empty).caption(), "");
}

TEST(RowStoreTest, DeletedRowIsCapturedAgain) {
  RowStore store;
  const auto a = store.Append({"A", "1"});
  const auto b = store.Append({"B", "2"});
  ASSERT_TRUE(a && b);
  // While the first row is stored, the same row is refused.
  EXPECT_FALSE(store.Append({"A", "1"}));
  store.remove(*a);
  EXPECT_FALSE(store.contains(*a));
  // {"A1"} has the same key as {"A","1"}, so a false here shows that remove took the key out of
  // the index, not only the row out of the list.
  EXPECT_FALSE(store.LineIsAlreadyInGrid({"A1"}));
  EXPECT_TRUE(store.LineIsAlreadyInGrid({"B", "2"}));
  const auto again = store.Append({"A", "1"});
  ASSERT_TRUE(again);
  EXPECT_GT(*again, *b) << "ids follow append order and are not reused";
  EXPECT_EQ(store.size(), 2u);
}

TEST(RowStoreTest, IndexAnswersAsTheLinearComparisonThroughAppendsAndRemovals) {
  // Short cells over a small alphabet make many keys collide across cell boundaries, and
  // removals run the table's backward shifts through long probe runs.
  std::mt19937 rng(20240611);
  auto randomRow = [&] {
    // Rows have 0 to 3 cells, each 0 to 2 letters from "ab", so keys are at most 6 letters long
    // and many different rows share a key.
    ResultRow row(rng() % 4);
    for (std::string& cell : row) {
      const std::size_t length = rng() % 3;
      for (std::size_t i = 0; i < length; ++i) cell += "ab"[rng() % 2];
    }
    return row;
  };
  RowStore store;
  std::vector<ResultRow> stored;  // what the list holds, in append order
  std::vector<RowId> ids;
  for (int step = 0; step < 20000; ++step) {
    // About one step in three removes a random row by position. The store, stored and ids stay
    // aligned index for index.
    if (!stored.empty() && rng() % 3 == 0) {
      const std::size_t victim = rng() % stored.size();
      store.remove(ids[victim]);
      stored.erase(stored.begin() + static_cast<std::ptrdiff_t>(victim));
      ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(victim));
      continue;
    }
    const ResultRow row = randomRow();
    // The reference is taken before Append, so it answers for the list as it was before this row.
    const bool present = linearIsPresent(stored, row);
    ASSERT_EQ(store.LineIsAlreadyInGrid(row), present) << "step " << step;
    const auto id = store.Append(row);
    ASSERT_EQ(id.has_value(), !present) << "step " << step;
    if (id) {
      stored.push_back(row);
      ids.push_back(*id);
    }
    ASSERT_EQ(store.size(), stored.size());
  }
  // Every key stored is still found after all the shifting.
  for (const ResultRow& row : stored) EXPECT_TRUE(store.LineIsAlreadyInGrid(row));
}

TEST(RowStoreTest, ManyDistinctRowsSurviveTableGrowth) {
  RowStore store;
  for (int i = 0; i < 50000; ++i) {
    ASSERT_TRUE(store.Append({"Name " + std::to_string(i), std::to_string(i % 7)}));
  }
  for (int i = 0; i < 50000; i += 997) {
    // The name and the number are joined into one cell, so each hit relies on the key ignoring
    // cell boundaries. For example, i = 997 gives "Name 997" and 997 % 7 = 3, so the lookup is
    // "Name 9973".
    EXPECT_TRUE(store.LineIsAlreadyInGrid({"Name " + std::to_string(i) + std::to_string(i % 7)}));
  }
  // The loop stopped at 49999, so no row named "Name 50000" was ever appended.
  EXPECT_FALSE(store.LineIsAlreadyInGrid({"Name 50000", "0"}));
}

TEST(RowStoreTest, AsRecordSinkAppendsRowsAndKeepsFailures) {
  RowStore store;
  // Through the base reference, addRow appends under the same duplicate rule, and templateFailed
  // records the failure in failures().
  RecordSink& sink = store;
  sink.addRow({"A", "x"});
  sink.addRow({"A", "x"});
  sink.templateFailed(TemplateFailure{2, 1, "bad escape"});
  sink.addRow({"A", ""});  // the partial row of the failed record
  // Two rows are kept: {"A","x"} and the partial {"A",""}. The repeated {"A","x"} was dropped, and
  // the failure did not stop later rows.
  EXPECT_EQ(store.size(), 2u);
  ASSERT_EQ(store.failures().size(), 1u);
  EXPECT_EQ(store.failures()[0].record, 2);
  EXPECT_EQ(store.failures()[0].field, 1);
}

}  // namespace
}  // namespace quor
