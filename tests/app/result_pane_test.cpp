#include "extractor/app/result_pane.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "extractor/app/filter_bar.h"
#include "tests/app/save_fake_dialogs.h"
#include "tests/support/slurp.h"

namespace quor::app {
namespace {

namespace fs = std::filesystem;
using testing::FakeDialogs;
using testing::rootCollation;

QStringList captions(const QMenu* menu) {
  QStringList out;
  for (const QAction* action : menu->actions()) out << action->text();
  return out;
}

class ResultPaneTest : public ::testing::Test {
 protected:
  ResultPaneTest() {
    QObject::connect(&m_pane, &ResultPane::countChanged,
                     [this](const QString& text) { m_counts << text; });
  }
  void capture(std::initializer_list<const char*> names) {
    for (const char* n : names) m_list.Append({n, std::string(n) + " St"});
    m_pane.rowsChanged();
  }
  QAction* action(QMenu* menu, const QString& caption) {
    for (QAction* a : menu->actions()) {
      if (a->text() == caption) return a;
    }
    ADD_FAILURE() << "no entry " << caption.toStdString();
    return nullptr;
  }

  ResultList m_list{rootCollation()};
  FakeDialogs m_dialogs;
  ResultPane m_pane{m_list, m_dialogs};
  QStringList m_counts;
};

TEST_F(ResultPaneTest, ButtonsAndMenusCarryTheirCaptions) {
  EXPECT_EQ(m_pane.selectButton()->text(), "   Select...");
  EXPECT_EQ(m_pane.saveButton()->text(), "   Save...");
  EXPECT_EQ(m_pane.selectButton()->menu(), m_pane.selectMenu());
  EXPECT_EQ(m_pane.saveButton()->menu(), m_pane.saveMenu());
  EXPECT_EQ(captions(m_pane.selectMenu()), (QStringList{"Select &All", "&Deselect All",
                                                        "&Inverse Selection", "Delete Selection"}));
  EXPECT_EQ(captions(m_pane.saveMenu()),
            (QStringList{"Save data as CSV {Excel or database}", "Save checked rows only"}));
  EXPECT_EQ(m_pane.view()->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(m_pane.view()->editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST_F(ResultPaneTest, MenuEntriesRunTheirCommands) {
  capture({"c", "a", "b"});
  action(m_pane.selectMenu(), "Select &All")->trigger();
  EXPECT_EQ(m_list.checkedCount(), 3u);
  action(m_pane.selectMenu(), "&Deselect All")->trigger();
  EXPECT_EQ(m_list.checkedCount(), 0u);
  m_list.setChecked(0, true);
  action(m_pane.selectMenu(), "&Inverse Selection")->trigger();
  EXPECT_FALSE(m_list.isChecked(0));
  EXPECT_EQ(m_list.checkedCount(), 2u);
  m_counts.clear();
  action(m_pane.selectMenu(), "Delete Selection")->trigger();
  EXPECT_EQ(m_list.size(), 1u);
  EXPECT_EQ(m_pane.model()->rowCount(), 1);
  EXPECT_EQ(m_counts, QStringList{" 1 entries"});

  m_list.setChecked(0, true);
  m_dialogs.saveReplies.push_back({std::nullopt, -1});
  m_dialogs.saveReplies.push_back({std::nullopt, -1});
  action(m_pane.saveMenu(), "Save data as CSV {Excel or database}")->trigger();
  action(m_pane.saveMenu(), "Save checked rows only")->trigger();
  EXPECT_EQ(m_dialogs.saveRequests.size(), 2u);
}

TEST_F(ResultPaneTest, TheEntryCountFollowsCapturesAndDeletes) {
  capture({"a"});
  capture({"b", "c"});
  m_pane.deleteSelection();  // nothing checked: the count is still shown again
  m_pane.selectAll();
  m_pane.deleteSelection();
  m_pane.deleteSelection();  // on the empty list
  EXPECT_EQ(m_counts,
            (QStringList{" 1 entries", " 3 entries", " 3 entries", " 0 entries", " 0 entries"}));
}

TEST_F(ResultPaneTest, TheHeaderArrowFollowsClicksAndTheNameReSort) {
  QHeaderView* header = m_pane.view()->horizontalHeader();
  EXPECT_FALSE(header->isSortIndicatorShown());  // no arrow before the first sort
  capture({"b", "a"});                           // rows with Names: the list is in Name order
  EXPECT_TRUE(header->isSortIndicatorShown());
  EXPECT_EQ(header->sortIndicatorSection(), 0);
  emit header->sectionClicked(1);
  EXPECT_EQ(header->sortIndicatorSection(), 1);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
  emit header->sectionClicked(1);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  EXPECT_EQ(m_pane.model()->index(0, 0).data().toString(), "b");
  // The header cannot show an arrow the list does not have.
  header->setSortIndicator(3, Qt::AscendingOrder);
  EXPECT_EQ(header->sortIndicatorSection(), 1);
  capture({"0"});
  EXPECT_EQ(header->sortIndicatorSection(), 0);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
  EXPECT_EQ(m_pane.model()->index(0, 0).data().toString(), "0");
}

TEST_F(ResultPaneTest, UnsavedRowsUntilEveryRowIsWritten) {
  const fs::path dir = fs::temp_directory_path() / ("quor_pane_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  EXPECT_FALSE(m_pane.hasUnsavedRows());
  capture({"a", "b"});
  EXPECT_TRUE(m_pane.hasUnsavedRows());
  m_list.setChecked(0, true);
  // Only some rows written: still unsaved.
  m_dialogs.saveReplies.push_back({QString::fromStdString((dir / "part.csv").string()), -1});
  EXPECT_TRUE(m_pane.saveChecked());
  EXPECT_TRUE(m_pane.hasUnsavedRows());
  // A failed save leaves them unsaved.
  m_dialogs.saveReplies.push_back({QString::fromStdString((dir / "part.csv/x").string()), -1});
  EXPECT_FALSE(m_pane.save());
  EXPECT_TRUE(m_pane.hasUnsavedRows());
  m_dialogs.saveReplies.push_back({QString::fromStdString((dir / "all.csv").string()), -1});
  EXPECT_TRUE(m_pane.save());
  EXPECT_FALSE(m_pane.hasUnsavedRows());
  capture({"c"});
  EXPECT_TRUE(m_pane.hasUnsavedRows());
  m_pane.selectAll();
  m_pane.deleteSelection();  // nothing left to lose
  EXPECT_FALSE(m_pane.hasUnsavedRows());
  fs::remove_all(dir);
}

// Rows a filter hides are neither new nor unsaved: only rows the list gained count.
TEST_F(ResultPaneTest, HiddenRowsDoNotCountAsUnsaved) {
  const fs::path dir = fs::temp_directory_path() / ("quor_hidden_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  capture({"a", "b"});
  m_list.setChecked(0, true);
  m_dialogs.saveReplies.push_back({QString::fromStdString((dir / "all.csv").string()), -1});
  ASSERT_TRUE(m_pane.save());
  m_pane.setFilter(0, "a");
  m_pane.rowsChanged();  // as after a template is loaded: no row added
  EXPECT_FALSE(m_pane.hasUnsavedRows());
  capture({"c"});  // a new row, hidden by the filter
  EXPECT_TRUE(m_pane.hasUnsavedRows());
  fs::remove_all(dir);
}

TEST(ResultPaneStartTest, RowsCapturedBeforeThePaneAreShownAndUnsaved) {
  ResultList list(rootCollation());
  list.Append({"b", "x"});
  list.Append({"a", "y"});
  FakeDialogs dialogs;
  ResultPane pane(list, dialogs);
  EXPECT_TRUE(pane.hasUnsavedRows());
  EXPECT_EQ(pane.model()->rowCount(), 2);
  EXPECT_EQ(pane.model()->index(0, 1).data().toString(), "y");
}

TEST_F(ResultPaneTest, ColumnWidthsFollowTheListWidth) {
  m_pane.resize(900, 400);
  m_pane.show();
  const int w = m_pane.view()->viewport()->width();
  ASSERT_GT(w, 0);
  const std::array<int, 8> expected = formResizeColumnWidths(w);
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(m_pane.view()->columnWidth(c), expected[static_cast<std::size_t>(c)]) << c;
  }
  EXPECT_EQ(m_pane.view()->columnWidth(0), w / 4);
}

// The filter bar: one edit per column over its header section; typing filters the list shown,
// while the entry count and Save keep every row.
TEST_F(ResultPaneTest, TheFilterBarFiltersTheRowsShownAndSaveWritesThemAll) {
  m_pane.resize(900, 400);
  m_pane.show();
  capture({"Anna", "Bert", "Hanna"});
  FilterBar* bar = m_pane.filterBar();
  ASSERT_EQ(bar->count(), m_pane.model()->columnCount());
  QHeaderView* header = m_pane.view()->horizontalHeader();
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(bar->edit(c)->width(), header->sectionSize(c)) << c;
    EXPECT_EQ(bar->edit(c)->mapTo(&m_pane, QPoint(0, 0)).x(),
              header->mapTo(&m_pane, QPoint(header->sectionViewportPosition(c), 0)).x())
        << c;
  }
  EXPECT_EQ(bar->edit(1)->placeholderText(), "Address");

  m_counts.clear();
  bar->edit(0)->setText("ANNA");  // a short list filters at once
  EXPECT_EQ(m_pane.model()->rowCount(), 2);
  EXPECT_EQ(m_pane.model()->index(1, 0).data().toString(), "Hanna");
  capture({"Johanna", "Carl"});  // a capture shows its rows that pass
  EXPECT_EQ(m_pane.model()->rowCount(), 3);
  EXPECT_EQ(m_counts.back(), " 5 entries");  // the count is the list's

  const fs::path dir = fs::temp_directory_path() / ("quor_filter_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  m_list.setChecked(1, true);  // Bert, hidden: Save needs some checked row, shown or not
  ASSERT_EQ(m_list.cellText(1, 0), "Bert");
  m_dialogs.saveReplies.push_back({QString::fromStdString((dir / "all.csv").string()), -1});
  ASSERT_TRUE(m_pane.save());
  const std::string saved = quor::testing::slurp((dir / "all.csv").string());
  for (const char* name : {"Anna", "Bert", "Carl", "Hanna", "Johanna"}) {
    EXPECT_NE(saved.find(name), std::string::npos) << name;
  }
  fs::remove_all(dir);

  // Widening a column moves the edits after it along.
  header->resizeSection(0, header->sectionSize(0) + 40);
  EXPECT_EQ(bar->edit(0)->width(), header->sectionSize(0));
  EXPECT_EQ(bar->edit(1)->mapTo(&m_pane, QPoint(0, 0)).x(),
            header->mapTo(&m_pane, QPoint(header->sectionViewportPosition(1), 0)).x());
  // Scrolled sideways, the edits move with their columns.
  header->resizeSection(0, 2000);
  QCoreApplication::processEvents();  // the scroll bar's range follows in the view's next layout
  // The scroll bar the wide column brought up made the list lower, not narrower: the width stays.
  EXPECT_EQ(header->sectionSize(0), 2000);
  QScrollBar* sideways = m_pane.view()->horizontalScrollBar();
  ASSERT_GT(sideways->maximum(), 0);
  sideways->setValue(sideways->maximum());
  EXPECT_LT(header->sectionViewportPosition(0), 0);
  EXPECT_EQ(bar->edit(1)->mapTo(&m_pane, QPoint(0, 0)).x(),
            header->mapTo(&m_pane, QPoint(header->sectionViewportPosition(1), 0)).x());
  m_pane.setFilter(0, "");
  EXPECT_EQ(bar->edit(0)->text(), "");
  EXPECT_EQ(m_pane.model()->rowCount(), 5);
}

// In a long list the filter waits for a pause in typing, so each keystroke costs no pass.
TEST(ResultPaneLongListTest, TheFilterWaitsForAPauseInTyping) {
  ResultList list(rootCollation());
  for (int i = 0; i < 100000; ++i) list.Append({"row " + std::to_string(i)});
  FakeDialogs dialogs;
  ResultPane pane(list, dialogs);
  pane.filterBar()->edit(0)->setText("row 9999");
  EXPECT_EQ(pane.model()->rowCount(), 100000);  // not yet
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (pane.model()->rowCount() == 100000 && std::chrono::steady_clock::now() < giveUp) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  EXPECT_EQ(pane.model()->rowCount(), 11);  // row 9999 and row 99990 to row 99999
}

// Delete Selection leaves the row at the top of the list where it was: the next kept row when it
// was deleted itself; with a few removed ranges and with very many.
TEST(ResultPaneDeleteTest, DeleteSelectionKeepsTheTopRow) {
  const struct {
    const char* name;
    int step;              // every step-th row among the first 600 is checked (1: all of them)
    int top;               // the row at the top before
    const char* topAfter;  // the Name at the top after
  } cases[] = {
      {"one range above the top", 1, 700, "r0700"},
      {"many ranges above the top", 2, 700, "r0700"},
      {"the top row deleted", 1, 300, "r0600"},
      {"some ranges around the top", 3, 300, "r0301"},
      {"many ranges around the top", 2, 300, "r0301"},
  };
  for (const auto& c : cases) {
    ResultList list(rootCollation());
    for (int i = 0; i < 2000; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "r%04d", i);
      list.Append({name});
    }
    for (std::size_t i = 0; i < 600; i += static_cast<std::size_t>(c.step)) {
      list.setChecked(i, true);
    }
    FakeDialogs dialogs;
    ResultPane pane(list, dialogs);
    pane.resize(600, 400);
    pane.show();
    QTableView* view = pane.view();
    view->verticalScrollBar()->setValue(c.top);
    ASSERT_EQ(view->rowAt(0), c.top) << c.name;
    pane.deleteSelection();
    QCoreApplication::processEvents();
    const int top = view->rowAt(0);
    ASSERT_GE(top, 0) << c.name;
    EXPECT_EQ(pane.model()->index(top, 0).data().toString().toStdString(), c.topAfter) << c.name;
  }
}

}  // namespace
}  // namespace quor::app
