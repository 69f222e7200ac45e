#include "template/pattern.h"

#include <gtest/gtest.h>

namespace quor {
namespace {

std::optional<Match> firstMatch(const std::string& pattern, std::string_view subject,
                                unsigned options = Pattern::kNone, std::size_t start = 0) {
  auto compiled = Pattern::compile(pattern, options);
  EXPECT_TRUE(compiled.isOk()) << compiled.status().toString();
  auto found = compiled->find(subject, start);
  EXPECT_TRUE(found.isOk()) << found.status().toString();
  return *found;
}

TEST(PatternTest, CompileErrorNamesOffsetAndReason) {
  auto compiled = Pattern::compile("SPAN(name");
  ASSERT_FALSE(compiled.isOk());
  EXPECT_NE(compiled.status().message().find("offset 9"), std::string::npos)
      << compiled.status().message();
  EXPECT_NE(compiled.status().message().find("missing closing parenthesis"), std::string::npos)
      << compiled.status().message();
}

TEST(PatternTest, EmptyMatchesAreNeverAccepted) {
  // "x*" matches the empty string at 0; the non-empty run further on is found instead.
  auto m = firstMatch("x*", "abxxc");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->group(0), "xx");
  EXPECT_EQ(m->begin(), 2u);
  EXPECT_FALSE(firstMatch("x*", "abc").has_value());
}

TEST(PatternTest, NewlineAnyStopsDotAtEveryLineEnd) {
  struct Case {
    const char* subject;
    const char* expected;
  } cases[] = {{"v: one\r\ntwo", "one"},
               {"v: one\ntwo", "one"},
               {"v: one\rtwo", "one"},
               {"v: one\xC2\x85two", "one"},       // NEL
               {"v: one\xE2\x80\xA8two", "one"}};  // LINE SEPARATOR
  for (const Case& c : cases) {
    auto m = firstMatch("v: (.+)", c.subject);
    ASSERT_TRUE(m.has_value()) << c.subject;
    EXPECT_EQ(m->group(1), c.expected) << c.subject;
  }
  auto all = firstMatch("v: (.+)", "v: one\r\ntwo", Pattern::kDotAll);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->group(1), "one\r\ntwo");
}

TEST(PatternTest, CaselessAndUtf8) {
  EXPECT_TRUE(firstMatch("spanname", "SPANname", Pattern::kCaseless).has_value());
  EXPECT_FALSE(firstMatch("spanname", "SPANname").has_value());
  auto m = firstMatch("^.", "\xC3\xA9t\xC3\xA9");  // one character, two bytes
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->group(0), "\xC3\xA9");
}

TEST(PatternTest, GroupCountIsHighestGroupThatTookPart) {
  auto m = firstMatch("(a)|(b)(c)?", "b");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->groupCount(), 2);
  EXPECT_EQ(m->group(1), "");  // did not take part
  EXPECT_EQ(m->lastGroup(), "b");
  auto none = firstMatch("abc", "xabc");
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->groupCount(), 0);
  EXPECT_EQ(none->lastGroup(), "abc");
}

// A match keeps 99 groups: one that used group 100 is an error, not a silent "no match"; a
// pattern that declares more groups but matches without them is searched as any other.
TEST(PatternTest, MatchUsingGroupAbove99IsAnError) {
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "(a)";
  const std::string ninetyNine = hundred.substr(0, 99 * 3);
  struct Case {
    std::string pattern;
    std::string subject;
    bool error;
    int groups;  // groupCount() of the match when there is one
  } cases[] = {
      {hundred, std::string(100, 'a'), true, 0},
      {ninetyNine, std::string(99, 'a'), false, 99},
      {ninetyNine + "|(b)", "b", true, 0},                     // group 100 took part
      {ninetyNine + "|(b)", std::string(99, 'a'), false, 99},  // declared, not used
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern.size());
    auto compiled = Pattern::compile(c.pattern);
    ASSERT_TRUE(compiled.isOk()) << compiled.status().toString();
    auto found = compiled->find(c.subject);
    ASSERT_EQ(found.isOk(), !c.error) << found.status().toString();
    if (c.error) {
      EXPECT_NE(found.status().message().find("group 100, but a match keeps at most 99 groups"),
                std::string::npos)
          << found.status().message();
      continue;
    }
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->groupCount(), c.groups);
  }
}

TEST(PatternTest, NextMatchStartsAtEndOfPrevious) {
  auto p = Pattern::compile("ab|ba");
  ASSERT_TRUE(p.isOk());
  std::vector<std::string> seen;
  for (std::size_t from = 0;;) {
    auto f = p->find("abab", from);
    ASSERT_TRUE(f.isOk());
    if (!f->has_value()) break;
    seen.emplace_back((*f)->group(0));
    from = (*f)->end();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"ab", "ab"}));
}

TEST(PatternTest, HostilePatternHitsLimitInsteadOfHanging) {
  auto p = Pattern::compile("(a+)+$");
  ASSERT_TRUE(p.isOk());
  auto found = p->find(std::string(40, 'a') + "b");
  ASSERT_FALSE(found.isOk());
  EXPECT_NE(found.status().message().find("limit"), std::string::npos) << found.status().message();
}

// Many short lines on which "(a+)+$" backtracks a little below the match limit at every
// position: each search position is cheap enough, all of them together take minutes.
std::string catastrophicLines(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += std::string(16, 'a') + "b\r\n";
  return text;
}

TEST(MatchBudgetTest, WindowedSearchFindsWhatOneCallFinds) {
  // A budgeted search tries its start positions window by window; the first window here is one
  // position wide, so window edges fall inside multi-byte characters, before anchors and after
  // the start offset.
  struct Case {
    const char* pattern;
    std::string subject;
    unsigned options;
    std::size_t start;
  } cases[] = {
      {"b+", "aaaaaaaaaaaaaaaaaaaaaaaaabbb", Pattern::kNone, 0},
      {"a$", "aaaa\r\nxa", Pattern::kNone, 0},      // "$" only at the very end
      {"^x", "xaaaaaaaaaaaax", Pattern::kNone, 1},  // "^" never after the start
      {"(?<=\xC3\xA9)t", "\xC3\xA9\xC3\xA9\xC3\xA9t", Pattern::kNone, 0},  // lookbehind
      {"\xC3\xA9", "ab\xC3\xA0\xC3\xA9\xE2\x82\xAC\xC3\xA9", Pattern::kNone, 0},
      {"spanname: (.+)", "Key?\r\nDIV: x\r\nSPANname: A B\r\n", Pattern::kCaseless, 0},
      {"x*", "aaaaaaaaaaaaaaaaaaaaxx", Pattern::kNone, 0},  // no empty match
      {"q", std::string(5000, 'a'), Pattern::kNone, 0},     // no match at all
      {"a", "aaaa", Pattern::kNone, 4},                     // start at the end
      {"na", "caf\xE9 \xE9\xE9na", Pattern::kNone, 0},      // invalid UTF-8 subject
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    auto pattern = Pattern::compile(c.pattern, c.options);
    ASSERT_TRUE(pattern.isOk()) << pattern.status().toString();
    auto whole = pattern->find(c.subject, c.start);
    MatchBudget budget(std::chrono::seconds(60), 1);
    auto windowed = pattern->find(c.subject, c.start, &budget);
    ASSERT_TRUE(whole.isOk() && windowed.isOk()) << windowed.status().toString();
    ASSERT_EQ(whole->has_value(), windowed->has_value());
    if (!whole->has_value()) continue;
    EXPECT_EQ((*whole)->begin(), (*windowed)->begin());
    EXPECT_EQ((*whole)->end(), (*windowed)->end());
    EXPECT_EQ((*whole)->groupCount(), (*windowed)->groupCount());
    EXPECT_FALSE(budget.exhausted());
  }
}

TEST(MatchBudgetTest, SearchesSharingABudgetStopWhenItRunsOut) {
  auto hostile = Pattern::compile("(a+)+$", Pattern::kCaseless | Pattern::kDotAll);
  auto plain = Pattern::compile("b");
  ASSERT_TRUE(hostile.isOk() && plain.isOk());
  MatchBudget budget(std::chrono::milliseconds(20));
  // Unbudgeted, this one search over 2,000 lines would take minutes of CPU.
  auto found = hostile->find(catastrophicLines(2000), 0, &budget);
  ASSERT_FALSE(found.isOk());
  EXPECT_TRUE(budget.exhausted());
  EXPECT_NE(found.status().message().find("the matching time of 0.02 s of CPU ran out"),
            std::string::npos)
      << found.status().message();
  // Every later search charged to the spent budget fails at once, even a trivial one.
  EXPECT_FALSE(plain->find("abc", 0, &budget).isOk());
  EXPECT_TRUE(plain->find("abc").isOk());
}

TEST(PatternTest, InvalidUtf8SubjectDoesNotFail) {
  auto m = firstMatch("name: (.+)", "name: caf\xE9 bar");
  ASSERT_TRUE(m.has_value());
}

TEST(PatternCacheTest, SameSourceAndOptionsShareOneCompile) {
  PatternCache cache;
  auto a = cache.get("x+");
  auto b = cache.get("x+", Pattern::kCaseless);
  ASSERT_TRUE(a.isOk() && b.isOk());
  EXPECT_FALSE(a->find("X")->has_value());
  EXPECT_TRUE(b->find("X")->has_value());
  EXPECT_FALSE(cache.get("(").isOk());
  EXPECT_FALSE(cache.get("(").isOk());
}

}  // namespace
}  // namespace quor
