// The result list's filter: which rows pass, how captures, sorts and deletions keep the rows shown
// in step without a new pass over the list, and what the selection commands touch while it is set.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "extractor/app/result_list_model.h"
#include "extractor/engine/result_row.h"
#include "tests/app/save_fake_dialogs.h"

namespace quor::app {
namespace {

using testing::rootCollation;
using Names = std::vector<std::string>;

// Counts how often a model sent one of its signals.
template <class Signal>
std::shared_ptr<int> count(ResultListModel& model, Signal signal) {
  auto n = std::make_shared<int>(0);
  QObject::connect(&model, signal, [n] { ++*n; });
  return n;
}

Names shownNames(const ResultListModel& model) {
  Names out;
  for (int r = 0; r < model.rowCount(); ++r) {
    out.push_back(model.index(r, 0).data().toString().toStdString());
  }
  return out;
}

std::vector<bool> shownChecks(const ResultListModel& model) {
  std::vector<bool> out;
  for (int r = 0; r < model.rowCount(); ++r) {
    out.push_back(model.index(r, 0).data(Qt::CheckStateRole).value<Qt::CheckState>() ==
                  Qt::Checked);
  }
  return out;
}

// The names a model over the same list shows with the same filters after one fresh pass.
Names freshlyFiltered(ResultList& list, const std::vector<std::pair<int, QString>>& filters) {
  ResultListModel fresh(list);
  for (const auto& [column, text] : filters) fresh.setFilter(column, text);
  return shownNames(fresh);
}

TEST(ResultFilterTest, ARowShowsWhenEveryFilterIsInItsCell) {
  ResultList list(rootCollation());
  list.Append({"Miller", "Main St 1", "12345", "Springfield"});
  list.Append({"\xC3\x89mile Zola", "Rue 2", "75001", "Paris"});
  list.Append({"muller", "Mainzer Str", "", "Mainz"});
  list.Append({"Smith", std::string("Elm") + kValueJoiner + "Oak", "", "Springfield"});
  list.Append({"Short"});  // a row of one field: its other cells are empty
  const struct {
    const char* name;
    std::vector<std::pair<int, QString>> filters;
    Names shown;
  } cases[] = {
      {"none", {}, {"\xC3\x89mile Zola", "Miller", "muller", "Short", "Smith"}},
      {"case ignored", {{0, "MILLER"}}, {"Miller"}},
      {"substring anywhere", {{0, "ll"}}, {"Miller", "muller"}},
      {"two columns, both must hold", {{1, "main"}, {3, "SPRING"}}, {"Miller"}},
      {"accented text, case ignored", {{0, "\xC3\xA9mile"}}, {"\xC3\x89mile Zola"}},
      {"ASCII filter over an accented cell", {{0, "MILE z"}}, {"\xC3\x89mile Zola"}},
      {"joined values as shown", {{1, "elm\",\"oak"}}, {"Smith"}},
      {"an empty cell never holds a text", {{2, "1"}}, {"\xC3\x89mile Zola", "Miller"}},
      {"a column beyond the row's fields", {{3, "a"}}, {"\xC3\x89mile Zola", "muller"}},
      {"no row passes", {{0, "nobody"}}, {}},
      {"a filter set back to empty",
       {{0, "x"}, {0, ""}},
       {"\xC3\x89mile Zola", "Miller", "muller", "Short", "Smith"}},
  };
  for (const auto& c : cases) {
    ResultListModel model(list);
    for (const auto& [column, text] : c.filters) model.setFilter(column, text);
    EXPECT_EQ(shownNames(model), c.shown) << c.name;
    EXPECT_EQ(model.filter(c.filters.empty() ? 0 : c.filters.back().first),
              c.filters.empty() ? QString() : c.filters.back().second)
        << c.name;
  }
}

// Captures hand their rows to the model's sink; each page extends the rows shown in one insert,
// and the result equals a fresh pass over the whole list, however the new rows fell: between the
// old ones, at the top, at the end with an empty Name, after a sort by column (the list returns
// to Name order) and among duplicates.
TEST(ResultFilterTest, CapturesExtendTheRowsShownAsAFreshPassWould) {
  ResultList list(rootCollation());
  ResultListModel model(list);
  const std::vector<std::pair<int, QString>> filters = {{1, "keep"}};
  model.setFilter(1, "keep");
  const auto resets = count(model, &QAbstractItemModel::modelReset);
  const auto inserts = count(model, &QAbstractItemModel::rowsInserted);
  auto page = [&](std::vector<std::vector<std::string>> rows) {
    for (auto& row : rows) model.sink().addRow(std::move(row));
    model.rowsChanged();
  };
  const std::vector<std::vector<std::vector<std::string>>> pages = {
      {{"m", "keep"}, {"c", "drop"}, {"x", "KEEP"}},
      {{"a", "keep"}, {"n", "drop"}, {"z", "keep 2"}, {"d", "keep"}},
      {{"", "keep empty"}, {"", "drop"}},  // empty Names go to the end
      {{"b", "keep"}, {"m", "keep"}},      // the end moves to the top; one duplicate
      {{"e", "drop"}, {"f", "drop"}},      // nothing new passes
      {{"y", "keep"}, {"a", "keep"}, {"aa", "kept"}},
  };
  for (std::size_t p = 0; p < pages.size(); ++p) {
    page(pages[p]);
    EXPECT_EQ(shownNames(model), freshlyFiltered(list, filters)) << "page " << p;
    if (p == 3) {
      model.clickHeader(1);  // sorted by the filtered column
      EXPECT_EQ(shownNames(model), freshlyFiltered(list, filters)) << "sorted";
    }
  }
  EXPECT_EQ(shownNames(model), (Names{"", "a", "b", "d", "m", "x", "y", "z"}));
  EXPECT_EQ(*resets, 0);
  EXPECT_EQ(*inserts, 5);       // one per page that added a row shown
  EXPECT_EQ(list.size(), 14u);  // the list holds every row, shown or not
}

TEST(ResultFilterTest, RowsAppendedBehindTheModelAreFilteredToo) {
  ResultList list(rootCollation());
  ResultListModel model(list);
  model.setFilter(0, "a");
  list.Append({"ab"});
  list.Append({"cd"});
  model.sink().addRow({"ba"});
  model.rowsChanged();
  EXPECT_EQ(shownNames(model), (Names{"ab", "ba"}));
}

TEST(ResultFilterTest, SelectionCommandsTouchTheRowsShownOnly) {
  using Checks = std::vector<bool>;  // by list position: a1 a2 b1 b2
  const struct {
    const char* name;
    void (ResultListModel::*command)();
    Checks before;
    Checks after;
  } cases[] = {
      {"select all",
       &ResultListModel::selectAll,
       {false, false, true, false},
       {true, true, true, false}},
      {"deselect all",
       &ResultListModel::deselectAll,
       {true, false, true, true},
       {false, false, true, true}},
      {"inverse",
       &ResultListModel::inverseSelection,
       {true, false, false, true},
       {false, true, false, true}},
  };
  for (const auto& c : cases) {
    ResultList list(rootCollation());
    ResultListModel model(list);
    for (const char* n : {"a1", "a2", "b1", "b2"}) list.Append({n});
    model.rowsChanged();
    for (std::size_t i = 0; i < c.before.size(); ++i) list.setChecked(i, c.before[i]);
    model.setFilter(0, "a");
    (model.*c.command)();
    Checks after;
    for (std::size_t i = 0; i < list.size(); ++i) after.push_back(list.isChecked(i));
    EXPECT_EQ(after, c.after) << c.name;
  }
}

// Delete Selection while a filter is set removes the checked rows shown, tells the view of each
// removed range (no reset), and leaves the checked rows the filter hides in the list, checked.
TEST(ResultFilterTest, DeleteSelectionRemovesTheCheckedRowsShownInRanges) {
  ResultList list(rootCollation());
  ResultListModel model(list);
  for (const char* n : {"a1", "a2", "a3", "a4", "a5", "b1", "b2"}) list.Append({n});
  model.rowsChanged();
  for (const char* n : {"a1", "a2", "a4", "b1"}) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list.cellText(i, 0) == n) list.setChecked(i, true);
    }
  }
  model.setFilter(0, "a");
  const auto resets = count(model, &QAbstractItemModel::modelReset);
  std::vector<std::pair<int, int>> removed;
  QObject::connect(
      &model, &QAbstractItemModel::rowsRemoved,
      [&](const QModelIndex&, int first, int last) { removed.emplace_back(first, last); });

  EXPECT_EQ(model.deleteSelection(), 3u);
  EXPECT_EQ(removed, (std::vector<std::pair<int, int>>{{3, 3}, {0, 1}}));  // last range first
  EXPECT_EQ(*resets, 0);
  EXPECT_EQ(shownNames(model), (Names{"a3", "a5"}));
  EXPECT_EQ(shownNames(model), freshlyFiltered(list, {{0, "a"}}));
  EXPECT_EQ(model.rowAfterDeletion(0), 0);  // a1 went: a3 is first now
  EXPECT_EQ(model.rowAfterDeletion(2), 0);  // a3 itself
  EXPECT_EQ(model.rowAfterDeletion(4), 1);  // a5
  model.setFilter(0, "");
  EXPECT_EQ(shownNames(model), (Names{"a3", "a5", "b1", "b2"}));
  EXPECT_EQ(shownChecks(model), (std::vector<bool>{false, false, true, false}));
}

TEST(ResultFilterTest, DeletingVeryManyRangesResetsTheViewOnce) {
  ResultList list(rootCollation());
  ResultListModel model(list);
  for (int i = 0; i < 2000; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "n%04d", i);
    list.Append({name});
  }
  model.rowsChanged();
  for (std::size_t i = 0; i < list.size(); i += 2) list.setChecked(i, true);  // 1000 ranges
  const auto resets = count(model, &QAbstractItemModel::modelReset);
  const auto removals = count(model, &QAbstractItemModel::rowsRemoved);
  EXPECT_EQ(model.deleteSelection(), 1000u);
  EXPECT_EQ(*resets, 1);
  EXPECT_EQ(*removals, 0);
  EXPECT_EQ(model.rowCount(), 1000);
  EXPECT_EQ(model.index(0, 0).data().toString(), "n0001");
  EXPECT_EQ(model.rowAfterDeletion(501), 250);  // n0501 kept, 251 rows above it deleted
}

}  // namespace
}  // namespace quor::app
