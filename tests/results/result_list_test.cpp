#include "extractor/results/result_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace quor {
namespace {

Collation rootCollation() {
  auto c = Collation::open("");
  EXPECT_TRUE(c.isOk()) << c.status().toString();
  return std::move(c).value();
}

std::vector<std::string> names(const ResultList& list) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < list.size(); ++i) out.emplace_back(list.item(i).caption());
  return out;
}

std::vector<std::string> column(const ResultList& list, std::size_t c) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < list.size(); ++i) out.emplace_back(list.cellText(i, c));
  return out;
}

using Names = std::vector<std::string>;

TemplateField field(std::string tag) {
  TemplateField f;
  f.tag = std::move(tag);
  return f;
}

class ResultListTest : public ::testing::Test {
 protected:
  ResultList m_list{rootCollation()};
};

TEST(CollationTest, TertiaryLowerCaseFirstAndLinguistic) {
  const Collation c = rootCollation();
  // Pairs in the order the list must keep them.
  const std::pair<const char*, const char*> ordered[] = {
      {"alpha", "Alpha"},         // lower case first where otherwise equal
      {"Alpha", "beta"},          // case matters only after the letters
      {"apple", "\xC3\x89mile"},  // accented letters sort with their base letter
      {"Emile", "\xC3\x89mile"},  // and after it where otherwise equal
      {"\xC3\x89mile", "zebra"},
      {"", "a"},              // the empty text first
      {"item 10", "item 2"},  // digits compare one by one, not as numbers
      // Hyphens and apostrophes are ignored at first, as in a word sort.
      {"cooa", "co-op Market"},
      {"Oak Tree", "O'Brien"},
      {"O'Brien", "obrien jr"},
      {"coop", "co-op"},      // equal without them: the text without them first
      {"co-op", "Coop"},      // case still counts before them
      {"Obrien", "O'Brien"},  // lower case b before capital B, the apostrophe aside
      {"co-op", "coo-p"},     // both have one: the texts as they are
      {"-", "a"},
      {"", "'"},
  };
  for (const auto& [a, b] : ordered) {
    SCOPED_TRACE(std::string(a) + " < " + b);
    EXPECT_LT(c.compare(a, b), 0);
    EXPECT_LT(c.sortKey(a).compare(c.sortKey(b)), 0) << "sort keys agree with compare";
  }
  EXPECT_EQ(c.sortKey("same"), c.sortKey("same"));
  EXPECT_EQ(c.compare("co-op", "co-op"), 0);
  EXPECT_EQ(c.sortKey("O'Brien"), c.sortKey("O'Brien"));
  // Ill-formed UTF-8 gets a key too (as U+FFFD), it does not stop the list.
  EXPECT_FALSE(c.sortKey("\xFF\xFE").empty());
}

TEST(CollationTest, SortKeysAndCompareGiveOneOrder) {
  // Texts with and without hyphens and apostrophes, in every pairing: the key order and compare
  // agree, so the list (which sorts by key) and a plain sort by compare keep the same order.
  const Collation c = rootCollation();
  const std::vector<std::string> texts = {"co-op",   "coop",
                                          "Coop",    "co-op Market",
                                          "cooa",    "O'Brien",
                                          "OBrien",  "Obrien",
                                          "o'brien", "Oak Tree",
                                          "'",       "-",
                                          "",        "a-b-c",
                                          "abc",     "ab-c",
                                          "it's",    "its",
                                          "Its",     "\xC3\xA9-t\xC3\xA9",
                                          "ete",     "d'\xC3\xA9t\xC3\xA9"};
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      SCOPED_TRACE(a + " vs " + b);
      const int byCompare = c.compare(a, b);
      const int byKey = c.sortKey(a).compare(c.sortKey(b));
      EXPECT_EQ(byCompare < 0, byKey < 0);
      EXPECT_EQ(byCompare == 0, byKey == 0);
      EXPECT_EQ(byCompare, -c.compare(b, a));
    }
  }
}

TEST_F(ResultListTest, NamesWithHyphensAndApostrophesSortAsWords) {
  for (const char* name : {"O'Brien", "co-op Market", "Oak Tree", "cooa", "Coop", "coop"}) {
    m_list.Append({name});
  }
  std::vector<std::string> names;
  m_list.forEachInOrder([&](const StoredRow& row, bool) { names.emplace_back(row.caption()); });
  EXPECT_EQ(names, (std::vector<std::string>{"cooa", "coop", "Coop", "co-op Market", "Oak Tree",
                                             "O'Brien"}));
}

TEST(CollationTest, UserLocaleFromEnvironment) {
  struct Case {
    const char* lcAll;
    const char* lcCollate;
    const char* lang;
    const char* expected;
  };
  const Case cases[] = {
      {"de_DE.UTF-8@euro", "fr_FR", "en_US", "de_DE"},
      {"", "sv_SE.UTF-8", "en_US", "sv_SE"},
      {"", "", "fr_CA.ISO-8859-1", "fr_CA"},
      {"C.UTF-8", "de_DE", "", ""},
      {"POSIX", "", "", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lcAll) + "|" + c.lcCollate + "|" + c.lang);
    ::setenv("LC_ALL", c.lcAll, 1);
    ::setenv("LC_COLLATE", c.lcCollate, 1);
    ::setenv("LANG", c.lang, 1);
    EXPECT_EQ(userCollationLocale(), c.expected);
  }
  ::setenv("LC_ALL", "C.UTF-8", 1);
}

TEST_F(ResultListTest, KeepsNameOrderOnEveryAdd) {
  for (const char* name : {"beta", "Alpha", "alpha"}) m_list.Append({name, "x"});
  EXPECT_EQ(names(m_list), (Names{"alpha", "Alpha", "beta"}));

  // Equal Names keep the order in which they came.
  m_list.Append({"beta", "second"});
  m_list.Append({"beta", "first?"});
  EXPECT_EQ(column(m_list, 1), (Names{"x", "x", "x", "second", "first?"}));
  const AppendResult r = m_list.Append({"Ceta", "y"});
  EXPECT_EQ(r.kind, AppendResult::Kind::kInserted);
  EXPECT_EQ(r.index, 5u);
  EXPECT_EQ(m_list.sortIndicator(), (SortIndicator{0, SortOrder::kAscending}));
}

TEST_F(ResultListTest, EmptyNameStaysAtTheEndUntilTheNextNamedRow) {
  m_list.Append({"b", "1"});
  m_list.Append({"a", "2"});
  const AppendResult empty = m_list.Append({"", "3"});
  EXPECT_EQ(empty.kind, AppendResult::Kind::kInserted);
  EXPECT_EQ(empty.index, 2u);
  m_list.Append({"", "4"});
  EXPECT_EQ(column(m_list, 1), (Names{"2", "1", "3", "4"}));

  const AppendResult named = m_list.Append({"c", "5"});
  EXPECT_EQ(named.kind, AppendResult::Kind::kReordered);
  EXPECT_EQ(named.index, 4u);
  EXPECT_EQ(column(m_list, 1), (Names{"3", "4", "2", "1", "5"}));
  // A duplicate changes nothing.
  EXPECT_EQ(m_list.Append({"", "3"}).kind, AppendResult::Kind::kDuplicate);
  EXPECT_EQ(m_list.Append({"c5"}).kind, AppendResult::Kind::kDuplicate);
  EXPECT_EQ(m_list.size(), 5u);
}

TEST_F(ResultListTest, HeaderSortThenNextNamedRowReturnsToNameOrder) {
  m_list.Append({"Moe", "9 Elm Rd", "Dallas"});
  m_list.Append({"Joe", "123 Main St", "Austin"});
  m_list.Append({"Zed", "1 Oak Ave"});  // a row with fewer cells sorts as empty in column 2
  m_list.Append({"Amy", "5 Pine Ct", "Boston"});

  m_list.clickHeader(2);
  EXPECT_EQ(names(m_list), (Names{"Zed", "Joe", "Amy", "Moe"}));
  EXPECT_EQ(m_list.sortIndicator(), (SortIndicator{2, SortOrder::kAscending}));
  m_list.clickHeader(2);
  EXPECT_EQ(names(m_list), (Names{"Moe", "Amy", "Joe", "Zed"}));
  EXPECT_EQ(m_list.sortIndicator(), (SortIndicator{2, SortOrder::kDescending}));
  m_list.clickHeader(1);  // "1 Oak Ave" < "123 Main St": the blank sorts before digits
  EXPECT_EQ(names(m_list), (Names{"Zed", "Joe", "Amy", "Moe"}));
  m_list.sortByColumn(0, SortOrder::kDescending);
  EXPECT_EQ(names(m_list), (Names{"Zed", "Moe", "Joe", "Amy"}));

  // An empty-Name row keeps the column order and goes to the end.
  m_list.Append({"", "nowhere"});
  EXPECT_EQ(names(m_list), (Names{"Zed", "Moe", "Joe", "Amy", ""}));
  // A named row re-sorts everything by Name, ascending.
  const AppendResult r = m_list.Append({"Kim"});
  EXPECT_EQ(r.kind, AppendResult::Kind::kReordered);
  EXPECT_EQ(names(m_list), (Names{"", "Amy", "Joe", "Kim", "Moe", "Zed"}));
  EXPECT_EQ(r.index, 3u);
  EXPECT_EQ(m_list.sortIndicator(), (SortIndicator{0, SortOrder::kAscending}));
  // The arrow shows Name ascending, so a click on Name reverses it.
  m_list.clickHeader(0);
  EXPECT_EQ(names(m_list), (Names{"Zed", "Moe", "Kim", "Joe", "Amy", ""}));
}

TEST_F(ResultListTest, ColumnsFollowTemplatesAndNeverShrink) {
  EXPECT_EQ(m_list.columns(),
            (Names{"Name", "Address", "ZIP", "City", "Phone", "Fax", "HTTP", "Email"}));
  ExtractionTemplate ten;
  for (int i = 0; i < 10; ++i) ten.fields.push_back(field("T" + std::to_string(i)));
  m_list.applyTemplateColumns(ten);
  ASSERT_EQ(m_list.columns().size(), 10u);
  EXPECT_EQ(m_list.columns()[9], "T9");

  ExtractionTemplate three;
  // A field the file gives no tag reads as "--".
  three.fields = {field("SPANname"), TemplateField(), field("SPANcity")};
  m_list.applyTemplateColumns(three);
  EXPECT_EQ(m_list.columns(),
            (Names{"SPANname", "--", "SPANcity", "--", "--", "--", "--", "--", "--", "--"}));
  ExtractionTemplate none;
  m_list.applyTemplateColumns(none);
  EXPECT_EQ(m_list.columns(), Names(10, "--"));
}

TEST_F(ResultListTest, SelectionCommands) {
  // Empty list: nothing changes, nothing fails.
  m_list.SelectAll();
  m_list.InverseSelection();
  EXPECT_EQ(m_list.DeleteSelection(), 0u);
  EXPECT_TRUE(lvnotchecked(m_list));
  EXPECT_EQ(entryCountText(m_list.size()), " 0 entries");

  for (const char* n : {"d", "c", "b", "a"}) m_list.Append({n});
  auto marks = [&] {
    std::string s;
    for (std::size_t i = 0; i < m_list.size(); ++i) s += m_list.isChecked(i) ? 'x' : '.';
    return s;
  };
  EXPECT_EQ(marks(), "....") << "new rows are unchecked";
  EXPECT_TRUE(lvnotchecked(m_list));
  m_list.setChecked(1, true);
  m_list.setChecked(1, true);
  EXPECT_EQ(m_list.checkedCount(), 1u);
  EXPECT_FALSE(lvnotchecked(m_list));
  m_list.InverseSelection();
  EXPECT_EQ(marks(), "x.xx");
  m_list.InverseSelection();
  EXPECT_EQ(marks(), ".x..") << "inverting twice restores the marks";
  m_list.SelectAll();
  EXPECT_EQ(marks(), "xxxx");
  m_list.DeselectAll();
  EXPECT_EQ(marks(), "....");
  EXPECT_TRUE(lvnotchecked(m_list));

  EXPECT_EQ(m_list.DeleteSelection(), 0u) << "nothing checked, nothing deleted";
  m_list.setChecked(0, true);
  m_list.setChecked(2, true);
  EXPECT_EQ(m_list.DeleteSelection(), 2u);
  EXPECT_EQ(names(m_list), (Names{"b", "d"}));
  EXPECT_EQ(marks(), "..");
  EXPECT_EQ(entryCountText(m_list.size()), " 2 entries");

  // A deleted row is captured again; the others stay duplicates.
  EXPECT_FALSE(m_list.LineIsAlreadyInGrid({"a"}));
  EXPECT_EQ(m_list.Append({"a"}).kind, AppendResult::Kind::kInserted);
  EXPECT_EQ(m_list.Append({"b"}).kind, AppendResult::Kind::kDuplicate);
  EXPECT_EQ(names(m_list), (Names{"a", "b", "d"}));
}

TEST_F(ResultListTest, DeleteSelectionKeepsColumnOrderAndTail) {
  for (const char* n : {"a", "b", "c", "d"}) m_list.Append({n, std::string(1, 'h' - n[0] + 'a')});
  m_list.sortByColumn(1, SortOrder::kAscending);  // d c b a by their second cells e f g h
  m_list.Append({"", "tail1"});
  m_list.Append({"", "tail2"});
  ASSERT_EQ(names(m_list), (Names{"d", "c", "b", "a", "", ""}));
  m_list.setChecked(1, true);  // c
  m_list.setChecked(4, true);  // tail1
  EXPECT_EQ(m_list.DeleteSelection(), 2u);
  EXPECT_EQ(column(m_list, 1), (Names{"e", "g", "h", "tail2"}));
  m_list.Append({"bb"});
  EXPECT_EQ(column(m_list, 1), (Names{"tail2", "h", "g", "", "e"}));
}

TEST_F(ResultListTest, LargeDeletionsKeepNameOrder) {
  // Enough rows for a tree of several levels; deleting most of them rebuilds the Name order.
  const Collation collation = rootCollation();
  std::mt19937 rng(3);
  std::vector<std::string> expected;
  for (int i = 0; i < 6000; ++i) {
    std::string name = std::string(1, "abcAB"[rng() % 5]) + std::to_string(rng() % 100000);
    if (m_list.Append({name, std::to_string(i)}).kind != AppendResult::Kind::kDuplicate) {
      expected.push_back(name);
    }
  }
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < m_list.size(); ++i) m_list.setChecked(i, i % 4 != 0);
    const std::size_t before = m_list.size();
    EXPECT_EQ(m_list.DeleteSelection(), before - (before + 3) / 4);
    // Named rows added after a deletion land in order too.
    m_list.Append({"zz" + std::to_string(round)});
    m_list.Append({"A" + std::to_string(round)});
  }
  std::vector<std::string> shown = names(m_list);
  std::vector<std::string> sorted = shown;
  std::stable_sort(sorted.begin(), sorted.end(), [&](const std::string& a, const std::string& b) {
    return collation.compare(a, b) < 0;
  });
  EXPECT_EQ(shown, sorted);
  EXPECT_EQ(shown.size(), m_list.size());
  for (const std::string& name : {std::string("zz2"), std::string("A2")}) {
    EXPECT_NE(std::find(shown.begin(), shown.end(), name), shown.end()) << name;
  }
}

TEST(EntryCountTest, Texts) {
  const std::pair<std::size_t, const char*> cases[] = {
      {0, " 0 entries"}, {1, " 1 entries"}, {2, " 2 entries"}, {1000000, " 1000000 entries"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(entryCountText(n), text);
}

TEST(FormResizeTest, ColumnWidths) {
  struct Case {
    int width;
    std::array<int, 8> expected;
  };
  const Case cases[] = {
      {800, {200, 200, 50, 100, 50, 40, 100, 50}},
      {1000, {250, 250, 62, 125, 62, 52, 125, 62}},  // divisions truncate
      {160, {40, 40, 10, 20, 10, 0, 20, 10}},        // the last width whose Fax is not negative
      {159, {39, 39, 9, 19, 9, 0, 19, 9}},           // Fax would be -1: it is 0
      {0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {-20, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(formResizeColumnWidths(c.width), c.expected);
  }
}

// A model of the list as the rules state it: a vector that is appended to and re-sorted whole
// by Name, with each row's check mark beside it.
struct ModelRow {
  ResultRow cells;
  int seq = 0;  // append order: rows with equal Names keep it after a re-sort by Name
  bool checked = false;
};

TEST_F(ResultListTest, RandomOperationsMatchAPlainSortedVector) {
  const Collation collation = rootCollation();
  std::vector<ModelRow> model;
  std::mt19937 rng(99);
  const char* words[] = {"", "a", "A", "b", "B", "\xC3\xA9", "ab", "Ab", "ba", "x y"};
  auto pick = [&] { return std::string(words[rng() % 10]); };
  auto key = [](const ModelRow& r) { return rowKey(r.cells); };
  auto nameLess = [&](const ModelRow& a, const ModelRow& b) {
    const int r = collation.compare(a.cells[0], b.cells[0]);
    return r != 0 ? r < 0 : a.seq < b.seq;
  };
  for (int step = 0; step < 3000; ++step) {
    const unsigned op = rng() % 20;
    if (op < 14) {
      ResultRow row = {pick(), pick()};
      if (rng() % 3 == 0) row.push_back(pick());
      const std::string k = rowKey(row);
      const bool present =
          std::any_of(model.begin(), model.end(), [&](const ModelRow& r) { return key(r) == k; });
      const AppendResult result = m_list.Append(row);
      ASSERT_EQ(result.kind == AppendResult::Kind::kDuplicate, present) << "step " << step;
      if (!present) {
        model.push_back({row, step});
        if (!row[0].empty()) std::sort(model.begin(), model.end(), nameLess);
      }
    } else if (op < 16) {
      const std::size_t c = rng() % 3;
      const SortOrder order = rng() % 2 ? SortOrder::kAscending : SortOrder::kDescending;
      m_list.sortByColumn(c, order);
      std::stable_sort(model.begin(), model.end(), [&](const ModelRow& a, const ModelRow& b) {
        const std::string ta = c < a.cells.size() ? a.cells[c] : "";
        const std::string tb = c < b.cells.size() ? b.cells[c] : "";
        const int r = collation.compare(ta, tb);
        return order == SortOrder::kAscending ? r < 0 : r > 0;
      });
    } else if (op < 19 && !model.empty()) {
      const std::size_t i = rng() % model.size();
      model[i].checked = !model[i].checked;
      m_list.setChecked(i, model[i].checked);
    } else {
      m_list.DeleteSelection();
      std::erase_if(model, [](const ModelRow& r) { return r.checked; });
    }
    ASSERT_EQ(m_list.size(), model.size()) << "step " << step;
    for (std::size_t i = 0; i < model.size(); ++i) {
      ASSERT_EQ(m_list.item(i).key(), key(model[i])) << "step " << step << ", row " << i;
      ASSERT_EQ(m_list.isChecked(i), model[i].checked) << "step " << step << ", row " << i;
    }
  }
}

}  // namespace
}  // namespace quor
