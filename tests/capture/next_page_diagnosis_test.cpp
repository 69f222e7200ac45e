/*
 * Checks the diagnosis given when a next-page rule finds nothing. patternValueFor turns an
 * element's text into one pattern alternative that reads back as that whole text.
 * nearestNextPageCandidates ranks the link candidates that come close to the rule, with a nearness
 * grade. For each candidate it gives the type and pattern that would match and a sentence saying
 * why. Results are ordered by nearness, then in the order the finder visits the elements; repeated
 * texts are given once, and an optional limit caps the count.
 */
#include "extractor/capture/next_page_diagnosis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quor::testing {
namespace {

// Builds an A candidate, the tag every rule type admits without a link type. The href defaults to
// one shared address.
NextPageCandidate link(std::string text, std::string href = "p2.html") {
  NextPageCandidate c;
  c.tagName = "A";
  c.innerText = std::move(text);
  c.href = std::move(href);
  return c;
}

NextPageRule rule(std::string pattern, std::string type) {
  NextPageRule r;
  r.pattern = std::move(pattern);
  r.type = std::move(type);
  return r;
}

// A pager as result pages have it, numbered in document order.
std::vector<NextPageCandidate> numbered(std::vector<NextPageCandidate> elements) {
  // position is the index in document order, which the ordering test reads back.
  for (std::size_t i = 0; i < elements.size(); ++i) elements[i].position = i;
  return elements;
}

TEST(PatternValueForTest, YieldsOneAlternativeThroughTheFileReader) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // A plain word is returned as it is. Text with a blank, a bar, a quote or a leading blank is
  // wrapped in single quotes around double quotes, with inner double quotes doubled; for example,
  // say "hi" now becomes '"say ""hi"" now"'. Empty text and text with a line break give an empty
  // string.
  const std::vector<Case> cases = {
      {"Next", "Next"},
      {"Next Page", "'\"Next Page\"'"},
      {"a|b", "'\"a|b\"'"},
      {"say \"hi\" now", "'\"say \"\"hi\"\" now\"'"},
      {"\"quoted", "'\"\"\"quoted\"'"},
      {"'single'", "'\"'single'\"'"},
      {" Next", "'\" Next\"'"},
      {"", ""},
      {"two\r\nlines", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(patternValueFor(c.text), c.expected) << c.text;
  }
}

TEST(NearestNextPageCandidatesTest, NamesTheNearestElementAndWhy) {
  struct Case {
    std::string name;
    NextPageRule rule;
    std::vector<NextPageCandidate> elements;
    Nearness nearness;
    std::string text;  // the near element's text
    std::string type;
    std::string pattern;
    std::string whyHolds;
  };
  // An element whose id, not its text, holds the rule's pattern.
  NextPageCandidate byId = link("2");
  byId.id = "next";
  // The accented case shows ASCII-only folding: the suggested pattern is the element's text as it
  // stands, unquoted because it has no blank. In the wrong-property case the suggestion switches
  // the type to NextPagebyID with the id as the pattern.
  const std::vector<Case> cases = {
      {"a blank split the phrase",
       rule("Next Page", "NextPagebyText"),
       {link("1"), link("Next Page"), link("Last")},
       Nearness::kWholePattern,
       "Next Page",
       "NextPagebyText",
       "'\"Next Page\"'",
       "alternatives \"Next\" and \"Page\""},
      {"blanks around the text",
       rule("Next", "NextPagebyText"),
       {link("1"), link(" Next\xC2\xA0")},
       Nearness::kCaseOrBlanks,
       " Next\xC2\xA0",
       "NextPagebyText",
       "'\" Next\xC2\xA0\"'",
       "only in letter case or blanks"},
      {"an accented capital is not folded by the rule",
       rule("\xC3\xA9tape", "NextPagebyText"),
       {link("\xC3\x89TAPE")},
       Nearness::kCaseOrBlanks,
       "\xC3\x89TAPE",
       "NextPagebyText",
       "\xC3\x89TAPE",
       "letter case"},
      {"the word inside a longer text",
       rule("Next", "NextPagebyText"),
       {link("Next \xC2\xBB"), link("Nextdoor Deli")},
       Nearness::kWordInside,
       "Next \xC2\xBB",
       "NextPagebyText",
       "'\"Next \xC2\xBB\"'",
       "as a word of a longer text"},
      {"the rule names the wrong property",
       rule("next", "NextPagebyText"),
       {link("1"), byId},
       Nearness::kOtherType,
       "2",
       "NextPagebyID",
       "next",
       "its id is \"next\", but the rule compares the text"},
      {"an unknown type",
       rule("Next", "Bogus"),
       {link("Next")},
       Nearness::kOtherType,
       "Next",
       "NextPagebyText",
       "Next",
       "the type \"Bogus\" compares nothing"},
  };
  for (const Case& c : cases) {
    // Each case has exactly one near element, so only the first result is checked.
    const std::vector<NearCandidate> near = nearestNextPageCandidates(numbered(c.elements), c.rule);
    ASSERT_EQ(near.size(), 1u) << c.name;
    EXPECT_EQ(near[0].nearness, c.nearness) << c.name;
    EXPECT_EQ(near[0].element.innerText, c.text) << c.name;
    EXPECT_EQ(near[0].type, c.type) << c.name;
    EXPECT_EQ(near[0].pattern, c.pattern) << c.name;
    EXPECT_NE(near[0].why.find(c.whyHolds), std::string::npos) << c.name << ": " << near[0].why;
  }
}

TEST(NearestNextPageCandidatesTest, GivesNothingWhereNothingIsNearOrTheRuleMatches) {
  struct Case {
    std::string name;
    NextPageRule rule;
    std::vector<NextPageCandidate> elements;
  };
  NextPageCandidate span = link("Next Page");
  span.tagName = "SPAN";
  // An element the rule already matches (NEXT folds to Next) needs no diagnosis. A word inside a
  // long sentence is not near, and a SPAN is not a candidate when the rule names no link type.
  const std::vector<Case> cases = {
      {"no pattern", rule("", "NextPagebyText"), {link("Next")}},
      {"an element that matches is not near", rule("Next", "NextPagebyText"), {link("NEXT")}},
      {"an unrelated text", rule("Next", "NextPagebyText"), {link("Previous"), link("3")}},
      {"a long text around the word",
       rule("Next", "NextPagebyText"),
       {link("Next to the station, open every day from nine to five")}},
      {"not a candidate without the link type", rule("Next Page", "NextPagebyText"), {span}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(nearestNextPageCandidates(numbered(c.elements), c.rule).empty()) << c.name;
  }
}

TEST(NearestNextPageCandidatesTest, OrdersByNearnessThenAsTheFinderVisitsAndGivesEachOnce) {
  // A pager at the top and at the bottom of the page: the same links twice.
  std::vector<NextPageCandidate> page;
  for (int copy = 0; copy < 2; ++copy) {
    // Each copy holds one case-or-blanks match, "next  page", and two word-inside matches.
    page.push_back(link("Next \xC2\xBB", "p2.html"));
    page.push_back(link("next  page", "p2.html"));
    page.push_back(link("Page 3", "p3.html"));
  }
  const std::vector<NearCandidate> near =
      nearestNextPageCandidates(numbered(page), rule("Next Page", "NextPagebyText"));
  // Six elements give three results, one per distinct text, with the better grade first. Within
  // the word-inside grade, "Page 3" at position 5 precedes "Next »" at position 3, because the
  // finder visits from the end of the page.
  ASSERT_EQ(near.size(), 3u);
  EXPECT_EQ(near[0].element.innerText, "next  page");
  EXPECT_EQ(near[0].nearness, Nearness::kCaseOrBlanks);
  EXPECT_EQ(near[0].element.position, 4u);  // the bottom pager's, which the finder meets first
  EXPECT_EQ(near[1].element.innerText, "Page 3");
  EXPECT_EQ(near[2].element.innerText, "Next \xC2\xBB");
  EXPECT_EQ(near[1].nearness, Nearness::kWordInside);

  // The optional third argument limits how many results are returned.
  EXPECT_EQ(
      nearestNextPageCandidates(numbered(page), rule("Next Page", "NextPagebyText"), 1).size(), 1u);
}

}  // namespace
}  // namespace quor::testing
