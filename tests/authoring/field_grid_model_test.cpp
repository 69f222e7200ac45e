/*
 * Checks FieldGridModel on its own, fed a fixed list of four candidates. It covers how rows show
 * their number, tag, option and tick, which cells take edits, and which samples are styled as
 * links. It also checks that clearRows leaves one placeholder row that refuses edits, that
 * checkedFields returns ticked rows in grid order with their option turned into a kind, and the
 * order in which findAfter walks the cells.
 */
#include "authoring/field_grid_model.h"

#include <gtest/gtest.h>

#include <QFont>

namespace quor::authoring {
namespace {

// Every candidate starts as kSingleExtraction. The samples differ on purpose: a plain word, markup
// that holds an address, a bare address, and a mail address.
std::vector<FieldCandidate> candidates() {
  return {{1, "SPANname", kSingleExtraction, "Acme"},
          {2, "AwebOH", kSingleExtraction, "href=\"http://acme.test/\">acme"},
          {3, "AwebIT", kSingleExtraction, "http://acme.test/"},
          {4, "SPANmail", kSingleExtraction, "Mailto:info@acme.test"}};
}

TEST(FieldGridModelTest, RowsShowTheirCellsAndCheckBoxes) {
  FieldGridModel grid;
  grid.setCandidates(candidates());
  ASSERT_EQ(grid.rowCount(), 4);
  EXPECT_EQ(grid.data(grid.index(0, FieldGridModel::kNumber)).toString(), "1");
  EXPECT_EQ(grid.data(grid.index(0, FieldGridModel::kTag)).toString(), "SPANname");
  EXPECT_EQ(grid.data(grid.index(0, FieldGridModel::kOptions)).toString(), "Single Extraction");
  EXPECT_EQ(grid.data(grid.index(0, FieldGridModel::kSelect), Qt::CheckStateRole).toInt(),
            Qt::Unchecked);
  EXPECT_FALSE(grid.flags(grid.index(0, FieldGridModel::kNumber)) & Qt::ItemIsEditable);
  EXPECT_TRUE(grid.flags(grid.index(0, FieldGridModel::kSample)) & Qt::ItemIsEditable);
  // Cell text that looks like an address shows as a link; markup that holds one does not.
  const struct {
    int row;
    bool link;
  } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}};
  for (const auto& c : cases) {
    const QModelIndex cell = grid.index(c.row, FieldGridModel::kSample);
    EXPECT_EQ(grid.data(cell, Qt::FontRole).value<QFont>().underline(), c.link) << c.row;
    EXPECT_EQ(grid.data(cell, Qt::ForegroundRole).isValid(), c.link) << c.row;
  }
  grid.clearRows();
  // rowCount counts the placeholder row, so it is 1 and not 0 after clearing.
  EXPECT_EQ(grid.rowCount(), 1);  // the empty row
  EXPECT_FALSE(grid.setData(grid.index(0, FieldGridModel::kTag), "x"));
}

TEST(FieldGridModelTest, CheckedFieldsKeepGridOrderAndKinds) {
  FieldGridModel grid;
  grid.setCandidates(candidates());
  EXPECT_TRUE(grid.checkedFields().empty());
  // The rows are ticked as 3 then 1, but checkedFields must still return row 1 first, because it
  // keeps grid order and not tick order.
  for (int row : {3, 1}) {
    ASSERT_TRUE(
        grid.setData(grid.index(row, FieldGridModel::kSelect), Qt::Checked, Qt::CheckStateRole));
  }
  ASSERT_TRUE(grid.setData(grid.index(3, FieldGridModel::kOptions), "Email mask"));
  ASSERT_TRUE(grid.setData(grid.index(1, FieldGridModel::kOptions), "Next Page by Class"));
  const std::vector<FieldRow> fields = grid.checkedFields();
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].tag, "AwebOH");
  EXPECT_EQ(fields[0].kind, "Next Page by Class");
  EXPECT_EQ(fields[1].tag, "SPANmail");
  EXPECT_EQ(fields[1].value, "Mailto:info@acme.test");
  // "Email mask" is stored as the kind code "E", while the next-page option keeps its full text.
  EXPECT_EQ(fields[1].kind, "E");
  // Unticking takes a row out again.
  ASSERT_TRUE(
      grid.setData(grid.index(1, FieldGridModel::kSelect), Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_EQ(grid.checkedFields().size(), 1u);
}

TEST(FieldGridModelTest, FindGoesRowByRowFromTheCellAfter) {
  FieldGridModel grid;
  grid.setCandidates(candidates());
  // An invalid index starts the search at the top. The match ignores case: "ACME" finds row 0's
  // sample.
  const auto first = grid.findAfter("ACME", QModelIndex());
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, grid.index(0, FieldGridModel::kSample));
  // The search starts at the cell after the given one. From row 0's sample, no earlier column of
  // row 1 holds "acme", so row 1's sample is next.
  const auto second = grid.findAfter("acme", *first);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, grid.index(1, FieldGridModel::kSample));
  // Number cells are searched too: "3" is first found in row 2's number column.
  EXPECT_EQ(*grid.findAfter("3", QModelIndex()), grid.index(2, FieldGridModel::kNumber));
  // Starting from the last row's sample leaves nothing to search, and the search does not wrap
  // round to the top.
  EXPECT_FALSE(grid.findAfter("acme", grid.index(3, FieldGridModel::kSample)));
  EXPECT_FALSE(grid.findAfter("", QModelIndex()));
  EXPECT_FALSE(grid.findAfter("Quor rocks!", QModelIndex()));
}

}  // namespace
}  // namespace quor::authoring
