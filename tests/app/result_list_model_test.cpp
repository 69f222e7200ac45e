/*
 * Checks the table model over a ResultList: the cells, captions, check boxes and links it reports,
 * and the signals it sends to views. Each test appends rows straight to the list and then calls
 * rowsChanged, so the model catches up in one step. Notifications records signals only from its
 * construction on, so building it after a first rowsChanged leaves that first insert uncounted.
 * Rows are always read back through the model in view order, which is sorted order and not the
 * order they were appended.
 */
#include "extractor/app/result_list_model.h"

#include <gtest/gtest.h>

#include <QUrl>
#include <string>
#include <vector>

#include "extractor/engine/result_row.h"
#include "tests/app/save_fake_dialogs.h"

namespace quor::app {
namespace {

using testing::rootCollation;

// Counts what the model tells its views.
struct Notifications {
  // Each lambda captures this, so the recorder has to stay in place for as long as the model may
  // send the signals it listens to.
  explicit Notifications(ResultListModel& model) {
    QObject::connect(
        &model, &QAbstractItemModel::rowsInserted,
        [this](const QModelIndex&, int first, int last) { inserted.emplace_back(first, last); });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { ++resets; });
    QObject::connect(&model, &QAbstractItemModel::columnsInserted,
                     [this](const QModelIndex&, int first, int last) {
                       columnsInserted.emplace_back(first, last);
                     });
    QObject::connect(&model, &ResultListModel::sortIndicatorChanged, [this] { ++indicators; });
  }
  // One (first, last) pair for each rowsInserted, in the order the model sent them.
  std::vector<std::pair<int, int>> inserted;
  std::vector<std::pair<int, int>> columnsInserted;
  int resets = 0;
  int indicators = 0;
};

// m_list is declared before m_model because the model is built over the list in its member
// initializer, so the order of these two fields matters.
class ResultListModelTest : public ::testing::Test {
 protected:
  // Appends behind the model's back: the row shows only after the next rowsChanged.
  void add(std::vector<std::string> row) { m_list.Append(std::move(row)); }
  // Reads the Name column's display text row by row, so it reports the order the model shows
  // rather than the list's append order.
  std::vector<std::string> shownNames() const {
    std::vector<std::string> out;
    for (int r = 0; r < m_model.rowCount(); ++r) {
      out.push_back(m_model.index(r, 0).data().toString().toStdString());
    }
    return out;
  }
  std::vector<bool> shownChecks() const {
    std::vector<bool> out;
    for (int r = 0; r < m_model.rowCount(); ++r) {
      out.push_back(m_model.index(r, 0).data(Qt::CheckStateRole).value<Qt::CheckState>() ==
                    Qt::Checked);
    }
    return out;
  }

  ResultList m_list{rootCollation()};
  ResultListModel m_model{m_list};
};

// The one-field row is appended second but shows first: under the root collation the accented name
// sorts before Miller.
TEST_F(ResultListModelTest, ShowsCellsAndCaptionsFromTheList) {
  add({"Miller", "Main St 1", "12345", "Springfield", "555", "", "http://miller.example", "m@x"});
  add({"\xC3\x89mile"});  // a row of one field
  m_model.rowsChanged();
  ASSERT_EQ(m_model.rowCount(), 2);
  ASSERT_EQ(m_model.columnCount(), 8);
  const char* captions[] = {"Name", "Address", "ZIP", "City", "Phone", "Fax", "HTTP", "Email"};
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(m_model.headerData(c, Qt::Horizontal).toString(), captions[c]) << c;
  }
  EXPECT_EQ(m_model.index(0, 0).data().toString(), QString::fromUtf8("\xC3\x89mile"));
  // Row 0 is the one-field row, so every column past its Name reads as empty.
  EXPECT_EQ(m_model.index(0, 3).data().toString(), "");  // no such sub-item
  EXPECT_EQ(m_model.index(1, 3).data().toString(), "Springfield");
  // Only the Name column has the check box; nothing is editable in place.
  EXPECT_TRUE(m_model.flags(m_model.index(1, 0)) & Qt::ItemIsUserCheckable);
  EXPECT_FALSE(m_model.flags(m_model.index(1, 1)) & Qt::ItemIsUserCheckable);
  EXPECT_FALSE(m_model.flags(m_model.index(1, 0)) & Qt::ItemIsEditable);
  EXPECT_FALSE(m_model.index(1, 1).data(Qt::CheckStateRole).isValid());
}

// Values the engine joined in one cell (a formula's groups, a multiple field) read as the CSV
// file writes them; a cell without a joiner is shown as it is.
TEST_F(ResultListModelTest, JoinedValuesShowAsTheCsvWritesThem) {
  // kValueJoiner separates the values inside one cell; the expected text puts a quote-comma-quote
  // between them.
  add({"Miller", "Main St 1",
       std::string("Austin") + kValueJoiner + "TX" + kValueJoiner + "78701"});
  m_model.rowsChanged();
  EXPECT_EQ(m_model.index(0, 2).data().toString(), "Austin\",\"TX\",\"78701");
  EXPECT_EQ(m_model.index(0, 1).data().toString(), "Main St 1");
}

// The first rowsChanged reports rows 0–1 for b and c. The second reports one insert of rows 2–3
// for the two new names, even though a then shows at the top, and the duplicate b counts for
// nothing. The shown contents still come out as a, b, c, d.
TEST_F(ResultListModelTest, ACaptureIsOneBatchedInsertNeverAReset) {
  Notifications seen(m_model);
  add({"b"});
  add({"c"});
  m_model.rowsChanged();
  add({"a"});
  add({"d"});
  add({"b"});  // a duplicate adds nothing
  m_model.rowsChanged();
  m_model.rowsChanged();  // nothing new: no insert
  EXPECT_EQ(seen.inserted, (std::vector<std::pair<int, int>>{{0, 1}, {2, 3}}));
  EXPECT_EQ(seen.resets, 0);
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"a", "b", "c", "d"}));
}

// The model starts with 8 columns, so a template of 10 fields adds columns 8–9. The captions
// become the field tags, and the existing row keeps its cells.
TEST_F(ResultListModelTest, ALoadedTemplateAddsColumnsAndKeepsRows) {
  add({"x", "y"});
  m_model.rowsChanged();
  Notifications seen(m_model);
  ExtractionTemplate tmpl;
  for (int i = 0; i < 10; ++i) {
    TemplateField f;
    f.tag = "F" + std::to_string(i);
    tmpl.fields.push_back(f);
  }
  m_list.applyTemplateColumns(tmpl);
  m_model.rowsChanged();
  EXPECT_EQ(seen.columnsInserted, (std::vector<std::pair<int, int>>{{8, 9}}));
  EXPECT_EQ(m_model.columnCount(), 10);
  EXPECT_EQ(m_model.headerData(0, Qt::Horizontal).toString(), "F0");
  EXPECT_EQ(m_model.headerData(9, Qt::Horizontal).toString(), "F9");
  EXPECT_EQ(m_model.rowCount(), 1);
  EXPECT_EQ(m_model.index(0, 1).data().toString(), "y");
}

// setData on the Name column's check state writes into the list itself, which the test reads back
// through m_list.
TEST_F(ResultListModelTest, CheckBoxesWriteThroughToTheList) {
  add({"a"});
  add({"b"});
  m_model.rowsChanged();
  EXPECT_TRUE(m_model.setData(m_model.index(1, 0), Qt::Checked, Qt::CheckStateRole));
  EXPECT_TRUE(m_list.isChecked(1));
  EXPECT_EQ(shownChecks(), (std::vector<bool>{false, true}));
  EXPECT_TRUE(m_model.setData(m_model.index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_FALSE(m_list.isChecked(1));
  // Other columns and roles change nothing.
  EXPECT_FALSE(m_model.setData(m_model.index(0, 1), Qt::Checked, Qt::CheckStateRole));
  EXPECT_FALSE(m_model.setData(m_model.index(0, 0), "z", Qt::EditRole));
  EXPECT_EQ(m_list.checkedCount(), 0u);
}

// Each row's Name is "n" plus the link text, so the empty-text case still gets a distinct name
// "n".
TEST_F(ResultListModelTest, WebAddressesAreShownAsLinks) {
  const struct {
    const char* text;
    const char* link;  // nullptr: shown as plain text
  } cases[] = {
      {"http://a.example/x?y=1", "http://a.example/x?y=1"},
      {"https://b.example", "https://b.example"},
      {"www.c.example", "http://www.c.example"},
      {"info@d.example", nullptr},
      {"Main St 1", nullptr},
      {"", nullptr},
  };
  // The rows come back in sorted order, so the loop below matches each cell to its case by text
  // rather than by position.
  for (const auto& c : cases) add({std::string("n") + c.text, c.text});
  m_model.rowsChanged();
  for (int r = 0; r < m_model.rowCount(); ++r) {
    const QModelIndex cell = m_model.index(r, 1);
    const std::string text = cell.data().toString().toStdString();
    const auto* found = std::find_if(std::begin(cases), std::end(cases),
                                     [&](const auto& c) { return text == c.text; });
    ASSERT_NE(found, std::end(cases)) << text;
    const QVariant link = cell.data(ResultListModel::kLinkRole);
    if (found->link) {
      EXPECT_EQ(link.toUrl(), QUrl(found->link)) << text;
      EXPECT_TRUE(cell.data(Qt::ForegroundRole).isValid()) << text;
    } else {
      EXPECT_FALSE(link.isValid()) << text;
      EXPECT_FALSE(cell.data(Qt::ForegroundRole).isValid()) << text;
    }
  }
}

// Column 1 holds 2, 3, 1 for b, a, c, so an ascending sort shows c, b, a. A second click on that
// header reverses the order. The view's own sort call sets ascending again and also moves the
// indicator, which makes three changes.
TEST_F(ResultListModelTest, HeaderClicksSortAndANamedRowSortsByNameAgain) {
  add({"b", "2"});
  add({"a", "3"});
  add({"c", "1"});
  m_model.rowsChanged();
  Notifications seen(m_model);
  m_model.clickHeader(1);
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(m_model.sortIndicator(), (SortIndicator{1, SortOrder::kAscending}));
  m_model.clickHeader(1);  // the same header again: reversed
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(m_model.sortIndicator(), (SortIndicator{1, SortOrder::kDescending}));
  m_model.sort(1, Qt::AscendingOrder);  // the view's own request
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(seen.indicators, 3);

  // A row with an empty Name stays at the end and keeps the column order.
  add({"", "0"});
  m_model.rowsChanged();
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"c", "b", "a", ""}));
  // The next row with a Name puts the whole list back in ascending Name order.
  add({"B", "9"});
  m_model.rowsChanged();
  // The named row puts the whole list back in Name order: the empty Name now sorts first, and
  // lowercase b sorts before B. The indicator returns to column 0 ascending, its fourth change,
  // and the view is never reset.
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"", "a", "b", "B", "c"}));
  EXPECT_EQ(m_model.sortIndicator(), (SortIndicator{0, SortOrder::kAscending}));
  EXPECT_EQ(seen.indicators, 4);
  EXPECT_EQ(seen.resets, 0);
}

// Each case builds its own list and model, so every case starts from its own check states. A
// command on a non-empty list repaints with exactly one dataChanged; on an empty list it sends
// none.
TEST_F(ResultListModelTest, SelectionCommands) {
  using Checks = std::vector<bool>;
  const struct {
    const char* name;
    void (ResultListModel::*command)();
    Checks before;
    Checks after;
  } cases[] = {
      {"select all", &ResultListModel::selectAll, {false, true, false}, {true, true, true}},
      {"deselect all", &ResultListModel::deselectAll, {true, false, true}, {false, false, false}},
      {"inverse", &ResultListModel::inverseSelection, {true, false, false}, {false, true, true}},
      {"select all, empty", &ResultListModel::selectAll, {}, {}},
      {"deselect all, empty", &ResultListModel::deselectAll, {}, {}},
      {"inverse, empty", &ResultListModel::inverseSelection, {}, {}},
  };
  for (const auto& c : cases) {
    ResultList list(rootCollation());
    ResultListModel model(list);
    // The one-letter names a, b, c sort in append order, so list position i is also row i in the
    // model.
    for (std::size_t i = 0; i < c.before.size(); ++i) list.Append({std::string(1, 'a' + i)});
    model.rowsChanged();
    for (std::size_t i = 0; i < c.before.size(); ++i) list.setChecked(i, c.before[i]);
    int repaints = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++repaints; });
    (model.*c.command)();
    Checks after;
    for (int r = 0; r < model.rowCount(); ++r) {
      after.push_back(model.index(r, 0).data(Qt::CheckStateRole).value<Qt::CheckState>() ==
                      Qt::Checked);
    }
    EXPECT_EQ(after, c.after) << c.name;
    EXPECT_EQ(repaints, c.before.empty() ? 0 : 1) << c.name;
  }
}

// Rows 1 and 3 go through two inversions, which must leave exactly the checks they started with.
TEST_F(ResultListModelTest, InverseTwiceRestoresTheChecks) {
  for (const char* n : {"a", "b", "c", "d"}) add({n});
  m_model.rowsChanged();
  m_list.setChecked(1, true);
  m_list.setChecked(3, true);
  m_model.inverseSelection();
  m_model.inverseSelection();
  EXPECT_EQ(shownChecks(), (std::vector<bool>{false, true, false, true}));
}

TEST_F(ResultListModelTest, DeleteSelectionRemovesTheCheckedRowsOnly) {
  for (const char* n : {"a", "b", "c", "d"}) add({n});
  m_model.rowsChanged();
  // deleteSelection returns how many rows it removed.
  EXPECT_EQ(m_model.deleteSelection(), 0u);  // nothing checked: nothing deleted
  EXPECT_EQ(m_model.rowCount(), 4);
  m_list.setChecked(0, true);
  m_list.setChecked(2, true);
  EXPECT_EQ(m_model.deleteSelection(), 2u);
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"b", "d"}));
  EXPECT_EQ(shownChecks(), (std::vector<bool>{false, false}));
  // A deleted row is no longer a duplicate: the next capture adds it again.
  add({"a"});
  m_model.rowsChanged();
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"a", "b", "d"}));
}

}  // namespace
}  // namespace quor::app
