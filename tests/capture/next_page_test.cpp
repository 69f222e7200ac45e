/*
 * Checks next-page finding on a fake page. MatchesNextPageRule compares one pattern alternative
 * with one element's property chosen by the rule type. TurnToNextPage lists the shown document's
 * elements and tests them from last to first against the pattern's alternatives. It clicks the
 * chosen element and reports it to the host as a debug line of alternative, title and type. The
 * link's address goes to status panel 4. The delay flag with the link type turns a matched marker
 * into a look-ahead for the following A element. Document failures come back as errors, and no
 * element is clicked.
 */
#include "extractor/capture/next_page.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/capture/fake_host.h"
#include "tests/support/fake_browser.h"

namespace quor::testing {
namespace {

// Elements default to no text and no attributes, so each case sets only the property it tests.
FakeElement element(std::string tag, std::string text = {}) {
  FakeElement e;
  e.tag = std::move(tag);
  e.text = std::move(text);
  return e;
}

// The element as a next-page rule reads it.
NextPageCandidate candidate(const FakeElement& e) {
  // Each property is taken through FakeElement::read, which gives empty values for an element
  // marked vanished, as the vanished cases show.
  return {{},
          0,
          e.read(e.tag),
          e.read(e.idValue),
          e.read(e.classValue),
          e.read(e.titleValue),
          e.read(e.text),
          e.outerHtml(),
          e.read(e.hrefValue)};
}

TEST(MatchesNextPageRuleTest, ComparesEachTypeOnFoldedAsciiLetters) {
  struct Case {
    std::string name;
    std::string alternative;
    std::string type;
    FakeElement element;
    bool expected;
  };
  FakeElement titled = element("A", "1");
  titled.titleValue = "Next Page";
  FakeElement withId = element("A");
  withId.idValue = "PagerNext";
  FakeElement withClass = element("A");
  withClass.classValue = "next";
  FakeElement image = element("A");
  image.outer = "<a href=\"p2.html\"><img src=\"ARROW-right.gif\"></a>";
  FakeElement accented = element("A", "\xC3\x89TAPE");  // ÉTAPE
  FakeElement vanished = element("A", "next");
  vanished.vanished = true;

  // Type names are compared without regard to case, except the link type. Text, title, id and
  // class compare the whole value with only A to Z folded and no trimming. The image type matches
  // a word anywhere in the outer markup, including the href. An empty alternative matches an empty
  // id but never an image.
  const std::vector<Case> cases = {
      {"text equal in other case", "next", "NextPagebyText", element("A", "NEXT"), true},
      {"text with a further word", "next", "NextPagebyText", element("A", "next page"), false},
      {"text is not trimmed", "next", "NextPagebyText", element("A", " next"), false},
      {"only A-Z are folded", "\xC3\xA9tape", "nextpagebytext", accented, false},
      {"accented letters equal as they are", "\xC3\x89tape", "nextpagebytext", accented, true},
      {"title", "next page", "NEXTPAGEBYTITLE", titled, true},
      {"title is not the text", "1", "NextPagebyTitle", titled, false},
      {"id", "pagernext", "NextPagebyID", withId, true},
      {"class", "NEXT", "NextPagebyClass", withClass, true},
      {"image word anywhere in the markup", "arrow", "NextPagebyImage", image, true},
      {"image address", "p2.html", "nextpagebyimage", image, true},
      {"image: empty alternative never matches", "", "NextPagebyImage", image, false},
      {"empty alternative matches an empty id", "", "NextPagebyID", element("A"), true},
      {"empty alternative and a present id", "", "NextPagebyID", withId, false},
      {"unknown type", "next", "NextPagebyName", element("A", "next"), false},
      {"empty type", "next", "", element("A", "next"), false},
      {"link type without the delay rule", "next", "NextPagebyLink", withClass, false},
      {"vanished element reads as empty", "next", "NextPagebyText", vanished, false},
      {"vanished element matches an empty id", "", "NextPagebyID", vanished, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesNextPageRule(c.alternative, candidate(c.element), c.type), c.expected)
        << c.name;
  }
}

TEST(MatchesNextPageRuleTest, LinkRuleComparesTheClassWithTheTypeInItsOwnCase) {
  FakeElement marker = element("SPAN", "2");
  marker.classValue = "Current";
  // The link type matches only when the delay flag is set and the type is spelled NextPagebyLink
  // exactly. It then compares the class with A to Z folded.
  EXPECT_TRUE(MatchesNextPageRule("current", candidate(marker), "NextPagebyLink", true));
  EXPECT_FALSE(MatchesNextPageRule("current", candidate(marker), "nextpagebylink", true));
  EXPECT_FALSE(MatchesNextPageRule("current", candidate(marker), "NextPagebyLink", false));
}

// A page with elements; the browser shows it and every link navigates to its href.
struct PageFixture {
  FakeBrowser browser;
  FakeHost host{&browser};
  FakeDocumentPtr doc = std::make_shared<FakeDocument>("fake://list");

  void show() {
    browser.addPage(doc);
    browser.show("fake://list");
  }
  // Navigations are cleared after showing the page, so only navigations caused by this turn are
  // counted.
  Result<bool> turn(const std::string& pattern, const std::string& type,
                    const std::string& linkType = {}, bool delay = false) {
    show();
    browser.navigations.clear();
    return TurnToNextPage(browser, NextPageRule{pattern, type, linkType, delay}, host);
  }
};

TEST(TurnToNextPageTest, ClicksTheLastMatchingLinkAndReportsIt) {
  PageFixture f;
  f.doc->addLink("Next", "fake://p2-top").titleValue = "go on";
  f.doc->addText("SPAN", "name", "Joe's Bar");
  f.doc->addLink("Next", "fake://p2-bottom").titleValue = "to page 2";
  f.doc->addLink("Previous", "fake://p0");

  // Alternatives are split on the bar; the elements are visited backwards and the first one any
  // alternative matches is clicked.
  Result<bool> turned = f.turn("Previous|NEXT", "NextPagebyText");
  ASSERT_TRUE(turned.isOk());
  EXPECT_TRUE(turned.value());
  // Backwards visit: "Previous" stands last, so it wins over both Next links.
  EXPECT_EQ(f.browser.navigations, std::vector<std::string>{"fake://p0"});
  EXPECT_EQ(f.host.panels[4], "fake://p0");
  ASSERT_EQ(f.host.debugLines.size(), 1u);
  // The middle field is the element's title, which is empty here; the alternative is reported as
  // written in the pattern.
  EXPECT_EQ(f.host.debugLines[0], "Previous =  = NextPagebyText");

  PageFixture g;
  g.doc->addLink("Next", "fake://p2-top");
  g.doc->addLink("Next", "fake://p2-bottom").titleValue = "to page 2";
  // With two equal links the later one in the document wins, and its title fills the debug line.
  ASSERT_TRUE(g.turn("Nothing|next", "nextpagebytext").value());
  EXPECT_EQ(g.browser.navigations, std::vector<std::string>{"fake://p2-bottom"});
  EXPECT_EQ(g.host.debugLines, std::vector<std::string>{"next = to page 2 = nextpagebytext"});
}

TEST(TurnToNextPageTest, FirstAlternativeInPatternOrderNamesTheMatch) {
  PageFixture f;
  f.doc->addLink("next", "fake://p2").idValue = "nav";
  // All three alternatives could match the element, and the first in pattern order is reported.
  ASSERT_TRUE(f.turn("nav|x|\"\"", "NextPagebyID").value());
  EXPECT_EQ(f.host.debugLines, std::vector<std::string>{"nav =  = NextPagebyID"});
}

TEST(TurnToNextPageTest, BlankSeparatesAlternativesUnlessQuoted) {
  struct Case {
    std::string pattern;
    bool clicked;
  };
  // A blank outside quotes splits alternatives, quotes keep one, and blanks next to a bar are
  // dropped.
  const std::vector<Case> cases = {
      {"Next page", false},            // two alternatives, neither is the whole text
      {"\"Next page\"", true},         // one alternative with the blank
      {"x | \"NEXT PAGE\" |y", true},  // blanks around "|" are skipped
  };
  for (const Case& c : cases) {
    PageFixture f;
    f.doc->addLink("Next page", "fake://p2");
    Result<bool> turned = f.turn(c.pattern, "NextPagebyText");
    ASSERT_TRUE(turned.isOk()) << c.pattern;
    EXPECT_EQ(turned.value(), c.clicked) << c.pattern;
    EXPECT_EQ(f.browser.navigations.size(), c.clicked ? 1u : 0u) << c.pattern;
  }
}

TEST(TurnToNextPageTest, TrailingBarAddsAnEmptyAlternative) {
  PageFixture f;
  f.doc->addLink("Next", "fake://p2").idValue = "next";
  f.doc->addLink("Help", "fake://help");  // no id: the empty alternative matches it
  // The empty alternative from the trailing bar matches Help, which has no id; Help is last, so it
  // is clicked before Next.
  ASSERT_TRUE(f.turn("next|", "NextPagebyID").value());
  EXPECT_EQ(f.browser.navigations, std::vector<std::string>{"fake://help"});

  PageFixture image;
  image.doc->addLink("Next", "fake://p2");
  image.doc->addLink("Help", "fake://help");
  // Under the image type the empty alternative never matches, so the p2 link wins through its
  // href.
  ASSERT_TRUE(image.turn("p2|", "NextPagebyImage").value());
  EXPECT_EQ(image.browser.navigations, std::vector<std::string>{"fake://p2"});
}

TEST(TurnToNextPageTest, NothingHappensWithoutRuleDocumentOrMatch) {
  struct Case {
    std::string name;
    std::string pattern;
    std::string type;
  };
  // An empty or blank pattern, or an unknown or empty type, ends the turn with false before any
  // click or report.
  const std::vector<Case> cases = {
      {"empty pattern", "", "NextPagebyText"},    {"blank pattern", " \t ", "NextPagebyText"},
      {"unknown type", "Next", "NextPagebyName"}, {"empty type", "Next", ""},
      {"no match", "Weiter", "NextPagebyText"},
  };
  for (const Case& c : cases) {
    PageFixture f;
    f.doc->addLink("Next", "fake://p2");
    Result<bool> turned = f.turn(c.pattern, c.type);
    ASSERT_TRUE(turned.isOk()) << c.name;
    EXPECT_FALSE(turned.value()) << c.name;
    EXPECT_TRUE(f.browser.navigations.empty()) << c.name;
    EXPECT_TRUE(f.host.debugLines.empty()) << c.name;
    EXPECT_EQ(f.host.panels.count(4), 0u) << c.name;
  }

  // A browser that shows no document also yields false rather than an error.
  FakeBrowser empty;
  FakeHost host(&empty);
  Result<bool> turned =
      TurnToNextPage(empty, NextPageRule{"Next", "NextPagebyText", "", false}, host);
  ASSERT_TRUE(turned.isOk());
  EXPECT_FALSE(turned.value());
}

TEST(TurnToNextPageTest, LinkTypeAdmitsFurtherElementsInCapitalsOnly) {
  auto pageWithButton = [](PageFixture& f) {
    f.doc->addLink("1", "fake://p1");
    FakeElement button = element("input");
    button.classValue = "next";
    f.doc->add(button);
  };
  PageFixture f;
  pageWithButton(f);
  f.host.panels[4] = "author line";
  // The link type adds INPUT elements to the candidates, but only when it is given in capitals, as
  // the lower-case case below shows.
  ASSERT_TRUE(f.turn("next", "NextPagebyClass", "INPUT").value());
  EXPECT_EQ(f.doc->elements.back()->clicks, 1);
  EXPECT_EQ(f.host.panels[4], "author line") << "a non-link click leaves panel 4 alone";

  PageFixture lower;
  pageWithButton(lower);
  ASSERT_FALSE(lower.turn("next", "NextPagebyClass", "Input").value());
  EXPECT_EQ(lower.doc->elements.back()->clicks, 0);
}

TEST(TurnToNextPageTest, DelayWithTheLinkRuleFollowsTheLinkAfterTheMarker) {
  PageFixture f;
  f.doc->addLink("1", "fake://p1");
  f.doc->addText("SPAN", "current", "2").titleValue = "page 2";
  f.doc->addText("SPAN", "", "dots");
  f.doc->addLink("3", "fake://p3");
  f.doc->addLink("4", "fake://p4");
  // The SPAN marker with class current matches, and the first A among the three elements after it
  // is clicked. That link's address goes to panel 4, and the marker's title goes to the debug
  // line.
  ASSERT_TRUE(f.turn("current", "NextPagebyLink", "SPAN", true).value());
  EXPECT_EQ(f.browser.navigations, std::vector<std::string>{"fake://p3"});
  EXPECT_EQ(f.host.panels[4], "fake://p3");
  EXPECT_EQ(f.host.debugLines, std::vector<std::string>{"current = page 2 = NextPagebyLink"});

  // No A element among the three that follow: the marker itself is clicked.
  PageFixture g;
  g.doc->addText("SPAN", "current", "2");
  g.doc->addText("SPAN", "", "a");
  g.doc->addText("SPAN", "", "b");
  g.doc->addText("SPAN", "", "c");
  g.doc->addLink("5", "fake://p5");
  // The link comes fourth after the marker, outside the look-ahead, so the marker itself is
  // clicked and nothing navigates.
  ASSERT_TRUE(g.turn("current", "NextPagebyLink", "SPAN", true).value());
  EXPECT_TRUE(g.browser.navigations.empty());
  EXPECT_EQ(g.doc->elements[0]->clicks, 1);

  // Without the delay flag the link type matches nothing.
  PageFixture h;
  h.doc->addText("SPAN", "current", "2");
  h.doc->addLink("3", "fake://p3");
  EXPECT_FALSE(h.turn("current", "NextPagebyLink", "SPAN", false).value());
}

TEST(TurnToNextPageTest, DocumentErrorsEndTheSearchWithTheError) {
  struct Case {
    std::string name;
    std::function<void(FakeDocument&)> breakIt;
    std::string expectedStart;
  };
  // Failures while listing or clicking elements come back as errors whose messages start with
  // these texts. A page replaced between the read and the click counts as a failed click.
  const std::vector<Case> cases = {
      {"elements cannot be listed", [](FakeDocument& d) { d.failElements = true; },
       "Could not list the elements of the page"},
      {"click fails", [](FakeDocument& d) { d.elements.back()->failClick = true; },
       "Could not click the next-page element"},
      {"page replaced between the read and the click",
       [](FakeDocument& d) { d.replacedAfterRead = true; },
       "Could not click the next-page element: The element belongs to a page that is no longer "
       "shown."},
  };
  for (const Case& c : cases) {
    PageFixture f;
    f.doc->addLink("Next", "fake://p2");
    c.breakIt(*f.doc);
    Result<bool> turned = f.turn("Next", "NextPagebyText");
    ASSERT_FALSE(turned.isOk()) << c.name;
    EXPECT_EQ(turned.status().message().rfind(c.expectedStart, 0), 0u)
        << c.name << ": " << turned.status().message();
    // In every failure case the Next link gets no click.
    EXPECT_EQ(f.doc->elements.back()->clicks, 0) << c.name;
    EXPECT_TRUE(f.browser.navigations.empty()) << c.name;
  }
}

TEST(TurnToNextPageTest, VanishedElementsReadAsEmptyAndAreSkipped) {
  PageFixture f;
  f.doc->addLink("Next", "fake://p2");
  f.doc->addLink("Next", "fake://p3").vanished = true;  // went while the page was read
  // The vanished later link reads as empty text, so the search passes it and clicks the earlier
  // one.
  Result<bool> turned = f.turn("Next", "NextPagebyText");
  ASSERT_TRUE(turned.isOk()) << turned.status().message();
  EXPECT_TRUE(turned.value());
  EXPECT_EQ(f.browser.navigations, std::vector<std::string>{"fake://p2"});

  // A vanished marker ends the delayed link rule's search without a click.
  PageFixture g;
  g.doc->addText("SPAN", "current", "2").vanished = true;
  g.doc->addLink("3", "fake://p3");
  // A vanished marker reads with an empty class, so nothing matches and nothing is clicked.
  ASSERT_FALSE(g.turn("current", "NextPagebyLink", "SPAN", true).value());
  EXPECT_TRUE(g.browser.navigations.empty());
}

TEST(TurnToNextPageTest, DelayLooksAheadOverAllElementsAndMatchesCandidatesOnly) {
  // The DIV is listed only because it follows a candidate: it never matches itself.
  PageFixture f;
  f.doc->addText("SPAN", "current", "2");
  f.doc->addLink("3", "fake://p3");
  f.doc->addText("DIV", "current", "x");
  f.doc->addLink("4", "fake://p4");
  // The DIV with class current lies inside the look-ahead but is never a candidate itself. The
  // elements are listed only once for the whole turn.
  ASSERT_TRUE(f.turn("current", "NextPagebyLink", "SPAN", true).value());
  EXPECT_EQ(f.browser.navigations, std::vector<std::string>{"fake://p3"});
  EXPECT_EQ(f.doc->reads, 1);

  // The look-ahead counts all elements of the page, not only the candidates: the link is the
  // fourth element after the marker.
  PageFixture g;
  g.doc->addText("SPAN", "current", "2");
  g.doc->addText("B", "", "a");
  g.doc->addText("B", "", "b");
  g.doc->addText("B", "", "c");
  g.doc->addLink("3", "fake://p3");
  // The three B elements fill the look-ahead, so the link is out of reach and the marker itself is
  // clicked.
  ASSERT_TRUE(g.turn("current", "NextPagebyLink", "SPAN", true).value());
  EXPECT_TRUE(g.browser.navigations.empty());
  EXPECT_EQ(g.doc->elements[0]->clicks, 1) << "the marker itself";
}

}  // namespace
}  // namespace quor::testing
