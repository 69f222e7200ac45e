#include "extractor/capture/capture_driver.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "extractor/capture/progress_caption.h"
#include "extractor/engine/page_text.h"
#include "extractor/engine/row_store.h"
#include "tests/capture/fake_host.h"
#include "tests/support/fake_browser.h"

namespace quor::testing {
namespace {

using std::chrono::milliseconds;
using Strings = std::vector<std::string>;

// This is the next-page flash as the host shows it, suffix included, so everShowed can look for
// the full caption.
const std::string kNextFlash = std::string(kNextPageFlash) + kFlashSuffix;

// Each field matches by tag and class, so "SPANname" and "SPANphone" pick the SPAN name and phone
// texts that listingPage adds. Cell 0 of a row is therefore the name and cell 1 is the phone.
ExtractionTemplate listingTemplate() {
  ExtractionTemplate t;
  t.fields.resize(2);
  t.fields[0].tag = "SPANname";
  t.fields[1].tag = "SPANphone";
  t.nextPagePattern = "Next";
  t.nextPageType = "NextPagebyText";
  return t;
}

// A result page: one listing per name (with a phone line), then a Next link when next is set.
FakeDocumentPtr listingPage(const std::string& url, const Strings& names,
                            const std::string& next = {}) {
  // Element order is the H1 first, then a name and a phone per listing, then the Next link. With
  // {"Bo", "Cy"}, index 3 is Cy's name, and elements.back() is the Next link whenever next is set.
  auto doc = std::make_shared<FakeDocument>(url);
  doc->addText("H1", "", "Results");
  for (const std::string& name : names) {
    doc->addText("SPAN", "name", name);
    doc->addText("SPAN", "phone", "555-" + name);
  }
  if (!next.empty()) doc->addLink("Next", next);
  return doc;
}

// The members are declared in the order they are built: browser before host, which receives its
// address.
struct DriverFixture {
  FakeBrowser browser;
  FakeHost host{&browser};
  RowStore rows;
  ExtractionTemplate tmpl = listingTemplate();
  CaptureOptions options;

  DriverFixture() {
    // The lambda captures this, so the fixture is used in place and never copied or moved once
    // built.
    host.rowCount = [this] { return rows.size(); };
    // The caption starts idle, so expectIdle checks that the driver puts it back.
    host.captionText = kIdleCaption;
  }
  // Three pages chained by Next links, with Bo and Cy on two pages each.
  void threePages() {
    // Six listings hold four distinct names, so a full capture stores four rows: Bo and Cy each
    // appear on two pages.
    browser.addPage(listingPage("fake://p1", {"Al", "Bo"}, "fake://p2"));
    browser.addPage(listingPage("fake://p2", {"Bo", "Cy"}, "fake://p3"));
    browser.addPage(listingPage("fake://p3", {"Cy", "Di"}));
  }
  // Each call shows the start page first and builds a new driver on the fixture's current options.
  ChainReport capture(const std::string& startUrl = "fake://p1") {
    browser.show(startUrl);
    CaptureDriver driver(host, browser, rows, options);
    return driver.btnNewCaptureClick(&tmpl);
  }
  Strings names() const {
    Strings out;
    // Ids below idLimit need not all be present, so contains is checked before a row is read. Cell
    // 0 is the name field.
    for (RowId id = 0; id < rows.idLimit(); ++id) {
      if (rows.contains(id)) out.emplace_back(rows.row(id).cell(0));
    }
    return out;
  }
  Strings pageUrls() const {
    Strings out;
    // host.pages holds page number and URL pairs in the order the host was told of them.
    for (const auto& [number, url] : host.pages) out.push_back(url);
    return out;
  }
  // The state after the closing steps.
  void expectIdle() const {
    EXPECT_EQ(host.captionText, kIdleCaption);
    EXPECT_TRUE(host.enabled);
    EXPECT_EQ(host.cursorValue, Cursor::kNormal);
  }
};

TEST(CaptureDriverTest, WithoutATemplateOnlyTheMessageIsShown) {
  DriverFixture f;
  f.threePages();
  f.browser.show("fake://p1");
  f.host.captionText = "Some caption";
  CaptureDriver driver(f.host, f.browser, f.rows);
  // No template is given, so the driver must stop before any UI state changes.
  const ChainReport report = driver.btnNewCaptureClick(nullptr);
  EXPECT_FALSE(report.started);
  EXPECT_EQ(f.host.messages, Strings{kOpenTemplateFirst});
  EXPECT_EQ(f.host.captionText, "Some caption");
  EXPECT_TRUE(f.host.captions.empty());
  EXPECT_TRUE(f.host.enabled);
  // The trace holds only the message, so no disable, enable or caption call happened.
  EXPECT_EQ(f.host.trace, Strings{"message"}) << "the button was never touched";
  EXPECT_EQ(f.host.cursorValue, Cursor::kNormal);
  EXPECT_EQ(f.rows.size(), 0u);
}

TEST(CaptureDriverTest, AutomaticModeFollowsTheChainAndSkipsDuplicates) {
  DriverFixture f;
  f.threePages();
  const ChainReport report = f.capture();
  ASSERT_TRUE(report.status.isOk()) << report.status.toString();
  EXPECT_EQ(report.pages, 3);
  EXPECT_EQ(f.pageUrls(), (Strings{"fake://p1", "fake://p2", "fake://p3"}));
  EXPECT_EQ(f.names(), (Strings{"Al", "Bo", "Cy", "Di"}));
  EXPECT_EQ(f.rows.row(0).cell(1), "555-Al");
  // Each page runs disable, displaycount and its page entry. A "next page" entry sits between
  // pages, and a single enable comes at the end.
  EXPECT_EQ(f.host.trace,
            (Strings{"disable", "displaycount", "page 1", "next page", "disable", "displaycount",
                     "page 2", "next page", "disable", "displaycount", "page 3", "enable"}));
  // There is one debug line per next-page click, so three pages give two lines.
  EXPECT_EQ(f.host.debugLines, (Strings{"Next =  = NextPagebyText", "Next =  = NextPagebyText"}));
  // Panel 1 shows the row count after duplicates were dropped, and panel 4 shows the last page's
  // URL.
  EXPECT_EQ(f.host.panels[1], " 4 entries");
  EXPECT_EQ(f.host.panels[4], "fake://p3");
  EXPECT_TRUE(f.host.everShowed(kNextFlash)) << "the next page flash shows while it loads";
  EXPECT_FALSE(f.host.everShowed(std::string(kWritingFlash) + kFlashSuffix))
      << "a loaded page flashes only a blank caption";
  EXPECT_FALSE(f.host.everShowed(std::string(kTogglingMarquee).substr(1)))
      << "no toggle pattern, no toggling marquee";
  EXPECT_TRUE(f.host.everShowed(std::string(kCollectingMarquee).substr(1)));
  f.expectIdle();
}

TEST(CaptureDriverTest, OneCycleWhenAutomaticModeIsOffOrThereIsNoNextPage) {
  struct Case {
    std::string name;
    bool automatic;
    std::string pattern;
    std::string type;
    ChainEnd end;
    std::string detail;  // the report's detail, in full
  };
  // A pattern of blanks counts as no rule at all. A bad or missing type still counts as a rule,
  // but it ends in kNoMatch with a detail that names the reason.
  const std::vector<Case> cases = {
      {"automatic mode off", false, "Next", "NextPagebyText", ChainEnd::kAutoModeOff, ""},
      {"empty next-page pattern", true, "", "NextPagebyText", ChainEnd::kNoNextPageRule, ""},
      {"a pattern of blanks only", true, " \t ", "NextPagebyText", ChainEnd::kNoNextPageRule, ""},
      {"unknown next-page type", true, "Next", "NextPagebyName", ChainEnd::kNoMatch,
       "no element matched the next-page rule NextPagebyName \"Next\": Type NextPagebyName is "
       "none of NextPagebyText, NextPagebyTitle, NextPagebyID, NextPagebyClass, NextPagebyImage, "
       "so no element can match"},
      {"no next-page type", true, "Next", "", ChainEnd::kNoMatch,
       "no element matched the next-page rule  \"Next\": the template names no Type, so no "
       "element can match"},
      {"no matching element", true, "Weiter", "NextPagebyText", ChainEnd::kNoMatch,
       "no element matched the next-page rule NextPagebyText \"Weiter\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverFixture f;
    f.threePages();
    f.host.automatic = c.automatic;
    f.tmpl.nextPagePattern = c.pattern;
    f.tmpl.nextPageType = c.type;
    const ChainReport report = f.capture();
    EXPECT_TRUE(report.status.isOk());
    EXPECT_EQ(report.pages, 1);
    EXPECT_EQ(report.end, c.end) << chainEndName(report.end);
    EXPECT_EQ(report.detail, c.detail);
    // The only navigation is the fixture's show of p1; the chain made no click.
    EXPECT_EQ(f.browser.navigations, Strings{"fake://p1"});
    EXPECT_TRUE(f.host.debugLines.empty());
    EXPECT_EQ(f.names(), (Strings{"Al", "Bo"}));
    f.expectIdle();
  }
}

// When nothing matches the rule, a host that asks gets the page's candidates nearest to it; one
// that does not ask costs no second look at the page.
TEST(CaptureDriverTest, NoMatchNamesTheNearestCandidatesWhenAsked) {
  struct Case {
    std::string name;
    int nearestCandidates;
    std::string pattern;
    std::vector<std::string> nearestTexts;
    std::string pickingPattern;  // of the first near candidate
    // Two reads are always made: the snapshot and the candidates. A host that asks for near
    // candidates costs exactly one more read, even when nothing comes near.
    int reads;                   // document reads: snapshot and candidates, then one more
    std::string type = "NextPagebyText";
  };
  const std::vector<Case> cases = {
      {"a blank splits the phrase", 3, "Next Page", {"Next Page"}, "'\"Next Page\"'", 3},
      {"not asked", 0, "Next Page", {}, "", 2},
      {"nothing comes near", 3, "Weiter", {}, "", 3},
      {"a word inside a longer text", 2, "Page|Forward", {"Next Page"}, "'\"Next Page\"'", 3},
      {"a type that does not exist", 3, "More", {"More"}, "More", 3, "NextPagebyName"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverFixture f;
    auto page = listingPage("fake://p1", {"Al"});
    page->addLink("Next Page", "fake://p2");
    page->addLink("More", "fake://p2");
    f.browser.addPage(page);
    f.tmpl.nextPagePattern = c.pattern;
    f.tmpl.nextPageType = c.type;
    f.options.nearestCandidates = c.nearestCandidates;
    const ChainReport report = f.capture();
    ASSERT_TRUE(report.status.isOk());
    EXPECT_EQ(report.end, ChainEnd::kNoMatch);
    Strings texts;
    for (const NearCandidate& near : report.nearest) texts.push_back(near.element.innerText);
    EXPECT_EQ(texts, c.nearestTexts) << report.detail;
    EXPECT_EQ(report.nearest.empty() ? "" : report.nearest[0].pattern, c.pickingPattern);
    EXPECT_EQ(page->reads, c.reads);
    EXPECT_EQ(f.browser.navigations, Strings{"fake://p1"}) << "nothing was clicked";
  }
}

TEST(CaptureDriverTest, PhoneTogglingRunsFirstAndRevealsNumbers) {
  DriverFixture f;
  auto doc = listingPage("fake://p1", {});
  doc->addText("SPAN", "name", "Al");
  FakeElement& phone = doc->addText("SPAN", "phone", "hidden");
  FakeElement& show = doc->addLink("Show number", "fake://p1#phone");
  // The element stays owned by doc, which outlives the capture, so the click handler can hold a
  // pointer to the phone text.
  FakeElement* phonePtr = &phone;
  show.onClick = [phonePtr] {
    phonePtr->text = "555-0100";
    return Status::ok();
  };
  f.browser.addPage(doc);
  f.tmpl.phoneTogglePattern = "\"Show number\"";
  // With the next-page pattern cleared, only this page is captured.
  f.tmpl.nextPagePattern.clear();
  const ChainReport report = f.capture();
  ASSERT_TRUE(report.status.isOk());
  EXPECT_EQ(show.clicks, 1);
  ASSERT_EQ(f.rows.size(), 1u);
  // The row holds the text set by the click, so the toggling ran before the fields were read.
  EXPECT_EQ(f.rows.row(0).cell(1), "555-0100");
  const Strings shown = f.host.captionTexts();
  // Both iterators point into one caption history, so comparing them orders the two captions in
  // time.
  const auto toggling =
      std::find(shown.begin(), shown.end(), std::string(kTogglingMarquee).substr(1));
  const auto collecting =
      std::find(shown.begin(), shown.end(), std::string(kCollectingMarquee).substr(1));
  ASSERT_NE(toggling, shown.end());
  EXPECT_LT(toggling, collecting) << "toggling comes before collecting";
  f.expectIdle();
}

TEST(CaptureDriverTest, ReadyStateStillCompleteAfterTheClickCapturesTheSamePageAgain) {
  DriverFixture f;
  f.threePages();
  auto p1 = listingPage("fake://p1", {"Al", "Bo"}, "fake://p2");
  FakeElement& next = *p1->elements.back();
  FakeElement* nextPtr = &next;
  FakeBrowser* browser = &f.browser;
  // The first click starts nothing yet; the second one navigates.
  next.onClick = [nextPtr, browser] {
    // The first click returns ok without navigating, so the page stays loaded and complete. The
    // driver then captures p1 again and clicks a second time, which navigates.
    return nextPtr->clicks == 1 ? Status::ok() : browser->navigate("fake://p2");
  };
  f.browser.addPage(p1);
  f.tmpl.nextPagePattern = "Next";
  const ChainReport report = f.capture();
  ASSERT_TRUE(report.status.isOk());
  // p1 appears twice, as pages 1 and 2. Its second capture finds only names already stored.
  EXPECT_EQ(f.pageUrls(), (Strings{"fake://p1", "fake://p1", "fake://p2", "fake://p3"}));
  EXPECT_EQ(next.clicks, 2);
  EXPECT_EQ(f.names(), (Strings{"Al", "Bo", "Cy", "Di"})) << "the second capture adds nothing";
  f.expectIdle();
}

TEST(CaptureDriverTest, ErrorsEndTheChainAfterTheClosingStepsAndKeepTheRows) {
  struct Case {
    std::string name;
    std::function<void(DriverFixture&)> arrange;
    int pages;  // pages captured before the error
    // This is a prefix of the error message. An empty prefix accepts any message, since
    // rfind(prefix, 0) is 0 only when the message starts with it.
    std::string errorStart;
    ChainEnd end = ChainEnd::kError;
  };
  const std::vector<Case> cases = {
      {"page 2 cannot be read",
       [](DriverFixture& f) {
         // The factory builds page 2's document when it is loaded, replacing the plain page that
         // threePages added.
         f.browser.addPage("fake://p2", [] {
           auto doc = listingPage("fake://p2", {"Cy"});
           doc->failElements = true;
           return doc;
         });
       },
       1, ""},
      {"page 2 fails to load",
       [](DriverFixture& f) { f.browser.failLoad("fake://p2", "connection refused"); }, 1,
       "The next page did not load: connection refused", ChainEnd::kLoadFailed},
      {"page 2 never loads within the timeout",
       [](DriverFixture& f) {
         f.browser.neverLoad("fake://p2");
         // A 3000 ms timeout is the one reported as "3 s" in the expected message.
         f.options.pageLoadTimeout = milliseconds(3000);
       },
       1, "The next page did not finish loading within 3 s.", ChainEnd::kLoadFailed},
      {"the next link of page 2 cannot be clicked",
       [](DriverFixture& f) {
         f.browser.addPage("fake://p2", [] {
           auto doc = listingPage("fake://p2", {"Cy"}, "fake://p3");
           doc->elements.back()->failClick = true;
           return doc;
         });
       },
       2, "Could not click the next-page element"},
      {"the next link of page 2 is replaced between the read and the click",
       [](DriverFixture& f) {
         f.browser.addPage("fake://p2", [] {
           auto doc = listingPage("fake://p2", {"Cy"}, "fake://p3");
           // The document is swapped after the driver reads the link, so the click goes to an
           // element of a page that is gone.
           doc->replacedAfterRead = true;
           return doc;
         });
       },
       2, "Could not click the next-page element: The element belongs to a page that is no longer"},
      {"the template has no fields", [](DriverFixture& f) { f.tmpl.fields.clear(); }, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverFixture f;
    f.threePages();
    c.arrange(f);
    const ChainReport report = f.capture();
    ASSERT_FALSE(report.status.isOk());
    EXPECT_EQ(report.pages, c.pages);
    EXPECT_EQ(report.end, c.end) << chainEndName(report.end);
    EXPECT_EQ(report.detail, report.status.message());
    EXPECT_EQ(f.host.errors, Strings{report.status.message()}) << "shown once";
    EXPECT_EQ(report.status.message().rfind(c.errorStart, 0), 0u) << report.status.message();
    // Rows stored before the error are kept: Al and Bo from page 1 at least.
    if (c.pages >= 1) {
      EXPECT_EQ(f.names().front(), "Al");
      EXPECT_GE(f.rows.size(), 2u) << "rows of earlier pages stay";
    }
    f.expectIdle();
    ASSERT_GE(f.host.trace.size(), 2u);
    // The closing steps run before the error is shown, so "enable" comes right before "error".
    EXPECT_EQ(f.host.trace[f.host.trace.size() - 2], "enable") << "closing steps, then the error";
    EXPECT_EQ(f.host.trace.back(), "error");
  }
}

TEST(CaptureDriverTest, AnElementThatVanishedWhileReadReadsAsEmptyAndTheChainGoesOn) {
  DriverFixture f;
  f.threePages();
  f.browser.addPage("fake://p2", [] {
    auto doc = listingPage("fake://p2", {"Bo", "Cy"}, "fake://p3");
    // Index 3 is Cy's name: the H1, then Bo's name and phone come first.
    doc->elements[3]->vanished = true;  // Cy's name
    return doc;
  });
  const ChainReport report = f.capture();
  ASSERT_TRUE(report.status.isOk()) << report.status.message();
  EXPECT_EQ(report.pages, 3);
  EXPECT_TRUE(f.host.errors.empty());
  // The names hold no empty entry for the vanished element, and Cy still comes in from page 3.
  EXPECT_EQ(f.names(), (Strings{"Al", "Bo", "Cy", "Di"})) << "Cy comes from page 3";
  f.expectIdle();
}

TEST(CaptureDriverTest, AnErrorWhileTogglingStillRunsTheClosingSteps) {
  DriverFixture f;
  auto doc = listingPage("fake://p1", {"Al"});
  // The toggle pattern needs the page's links, and failLinks makes that read fail, so the error
  // comes before any page is captured.
  doc->failLinks = true;
  f.browser.addPage(doc);
  f.tmpl.phoneTogglePattern = "Show";
  f.host.cursorValue = Cursor::kNormal;
  const ChainReport report = f.capture();
  ASSERT_FALSE(report.status.isOk());
  EXPECT_EQ(report.pages, 0);
  EXPECT_EQ(f.host.errors.size(), 1u);
  f.expectIdle();
}

TEST(CaptureDriverTest, SwitchingAutomaticModeOffWhileAPageLoadsCapturesThatPageLast) {
  DriverFixture f;
  f.threePages();
  // This runs while the host handles events. Once the browser is loading p2, automatic mode goes
  // off.
  f.host.onEvents = [&f] {
    if (f.browser.busy()) f.host.automatic = false;
  };
  const ChainReport report = f.capture();
  ASSERT_TRUE(report.status.isOk());
  // p2 was already loading, so it is still captured, and the chain ends there.
  EXPECT_EQ(f.pageUrls(), (Strings{"fake://p1", "fake://p2"}));
  f.expectIdle();
}

TEST(CaptureDriverTest, DelayPausesBeforeEachNextPageClick) {
  DriverFixture f;
  f.threePages();
  f.host.animates = false;
  f.options.delayBetweenPages = milliseconds(700);
  std::vector<milliseconds> loadStarts;
  // The first callback fires when a load starts and records the host clock; the other callbacks
  // stay empty.
  f.browser.setEvents(BrowserEvents{
      [&](const std::string&) { loadStarts.push_back(f.host.now); }, {}, {}, {}, {}, {}, {}});
  const ChainReport report = f.capture();
  ASSERT_TRUE(report.status.isOk());
  EXPECT_EQ(report.pages, 3);
  // There are three load starts: the shown start page, then the two next-page clicks.
  ASSERT_EQ(loadStarts.size(), 3u);  // the start page, then two clicks
  EXPECT_GE(loadStarts[1] - loadStarts[0], milliseconds(700));
  EXPECT_GE(loadStarts[2] - loadStarts[1], milliseconds(700));
  // The upper bound shows that the delay is added once per click, not repeated.
  EXPECT_LT(loadStarts[2] - loadStarts[1], milliseconds(700) + f.browser.loadTime * 2);
}

TEST(CaptureDriverTest, HeadlessHostCostsOnlyTheLoads) {
  DriverFixture f;
  f.threePages();
  f.host.animates = false;
  f.host.eventStep = milliseconds(10);
  const ChainReport report = f.capture();
  ASSERT_TRUE(report.status.isOk());
  EXPECT_EQ(report.pages, 3);
  // The clock moves by two loads, as many as the next-page clicks, with nothing added for
  // captions.
  EXPECT_EQ(f.host.now, 2 * f.browser.loadTime) << "no marquee, no flash pauses";
  // There is one idle caption per page, plus one for the closing steps.
  EXPECT_EQ(f.host.captionTexts(), Strings(4, kIdleCaption)) << "three pages, then closing";
}

TEST(CaptureDriverTest, RepeatedPageEndsTheChainWhenAskedAndNamesThePageItRepeats) {
  DriverFixture f;
  f.browser.addPage(listingPage("fake://p1", {"Al"}, "fake://p2"));
  f.browser.addPage(listingPage("fake://p2", {"Bo"}, "fake://p3"));
  // p3 leads back to p2, so the fourth page repeats page 2.
  f.browser.addPage(listingPage("fake://p3", {"Cy"}, "fake://p2"));
  f.host.animates = false;
  f.options.endOnRepeatedPage = true;
  const ChainReport report = f.capture();
  ASSERT_TRUE(report.status.isOk());
  EXPECT_TRUE(report.endedOnRepeatedPage);
  EXPECT_EQ(report.end, ChainEnd::kRepeatedPage);
  // The repeated page counts as page 4, but it adds no rows.
  EXPECT_EQ(report.pages, 4);
  EXPECT_EQ(report.repeatedPage, 2);
  EXPECT_EQ(f.pageUrls(), (Strings{"fake://p1", "fake://p2", "fake://p3", "fake://p2"}));
  EXPECT_EQ(f.names(), (Strings{"Al", "Bo", "Cy"}));
  f.expectIdle();
}

// A chain of many pages runs in the stack of one cycle: run it on a thread whose stack would not
// hold one frame per page.
TEST(CaptureDriverTest, LongChainRunsAsALoop) {
  // 512 KiB over 10,000 pages leaves about 52 bytes of stack per page, too little if each page
  // added a frame.
  constexpr int kPages = 10000;
  DriverFixture f;
  for (int i = 1; i <= kPages; ++i) {
    const std::string url = "fake://p" + std::to_string(i);
    const std::string next = i < kPages ? "fake://p" + std::to_string(i + 1) : "";
    // The factories build each document only when it is loaded, so the 10,000 pages are not all
    // held at once.
    f.browser.addPage(url,
                      [url, next, i] { return listingPage(url, {"N" + std::to_string(i)}, next); });
  }
  f.host.animates = false;
  f.browser.loadTime = milliseconds(1);
  f.browser.show("fake://p1");

  struct Run {
    DriverFixture* f;
    ChainReport report;
  } run{&f, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 512 * 1024);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer that pthread_create takes.
  // Run carries the fixture in and the report out.
  auto body = [](void* arg) -> void* {
    auto* r = static_cast<Run*>(arg);
    CaptureDriver driver(r->f->host, r->f->browser, r->f->rows, r->f->options);
    r->report = driver.btnNewCaptureClick(&r->f->tmpl);
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, &run), 0);
  // The report is read only after the join, once the thread has finished writing it.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  ASSERT_TRUE(run.report.status.isOk());
  EXPECT_EQ(run.report.pages, kPages);
  EXPECT_EQ(f.rows.size(), static_cast<std::size_t>(kPages));
  f.expectIdle();
}

TEST(CaptureDriverTest, PageDoneSeesEachPageAfterItsRowsAndCanEndTheChain) {
  DriverFixture f;
  f.threePages();
  std::vector<int> numbers;
  std::vector<std::size_t> rowsThen;
  // The callback receives the page number, the URL and the page key. An error returned from it
  // ends the chain with that error as the status.
  f.options.pageDone = [&](int number, const std::string&, std::uint64_t) {
    numbers.push_back(number);
    rowsThen.push_back(f.rows.size());
    return number == 2 ? Status::error("cannot write the journal j: No space left on device")
                       : Status::ok();
  };
  const ChainReport report = f.capture();
  EXPECT_EQ(report.status.toString(), "cannot write the journal j: No space left on device");
  EXPECT_EQ(numbers, (std::vector<int>{1, 2}));
  // p1 adds Al and Bo, making 2 rows. p2 adds only Cy, making 3, since Bo is already stored.
  EXPECT_EQ(rowsThen, (std::vector<std::size_t>{2, 3})) << "the rows are in before it is called";
  EXPECT_EQ(f.browser.navigations, (Strings{"fake://p1", "fake://p2"})) << "p3 is never asked for";
  EXPECT_EQ(f.names(), (Strings{"Al", "Bo", "Cy"}));
  f.expectIdle();
}

// A chain interrupted after page 2 and continued on page 2 captures exactly what the unbroken
// chain captured after it, with the same page numbers and keys.
TEST(CaptureDriverTest, ContinuedChainGoesOnFromTheNextPageOfTheShownOne) {
  struct Seen {
    std::vector<int> numbers;
    Strings urls;
    std::vector<std::uint64_t> keys;
  };
  // Each returned callback keeps a reference to its Seen, which lives until the end of the test.
  auto record = [](Seen& seen) {
    return [&seen](int number, const std::string& url, std::uint64_t key) {
      seen.numbers.push_back(number);
      seen.urls.push_back(url);
      seen.keys.push_back(key);
      return Status::ok();
    };
  };
  Seen unbroken;
  DriverFixture whole;
  whole.threePages();
  whole.options.pageDone = record(unbroken);
  ASSERT_TRUE(whole.capture().status.isOk());
  ASSERT_EQ(unbroken.keys.size(), 3u);

  Seen resumed;
  DriverFixture rest;
  rest.threePages();
  rest.options.pageDone = record(resumed);
  rest.browser.show("fake://p2");
  CaptureDriver driver(rest.host, rest.browser, rest.rows, rest.options);
  // The driver is told that 2 pages are done and given their keys, so numbering goes on at 3. The
  // shown page 2 is not captured again; the chain goes straight to its next page.
  const ChainReport report =
      driver.continueChain(&rest.tmpl, {2, {unbroken.keys[0], unbroken.keys[1]}});
  ASSERT_TRUE(report.status.isOk()) << report.status.toString();
  EXPECT_EQ(report.pages, 3);
  EXPECT_EQ(resumed.numbers, std::vector<int>{3});
  EXPECT_EQ(resumed.urls, Strings{"fake://p3"});
  EXPECT_EQ(resumed.keys, std::vector<std::uint64_t>{unbroken.keys[2]});
  EXPECT_EQ(rest.names(), (Strings{"Cy", "Di"})) << "page 2 is not captured again";
  EXPECT_EQ(rest.host.pages, (std::vector<std::pair<int, std::string>>{{3, "fake://p3"}}));
  rest.expectIdle();
}

TEST(CaptureDriverTest, ContinuedChainKeepsTheRulesThatEndAChain) {
  struct Case {
    std::string name;
    bool automatic;
    bool loop;            // p2 leads back to p1, which the keys hold
    Strings navigations;  // the two shown to set up, then the chain's own
    int pages;
    bool endedOnRepeat;
    ChainEnd end;
  };
  const std::vector<Case> cases = {
      {"automatic mode off: nothing more",
       false,
       false,
       {"fake://p1", "fake://p2"},
       2,
       false,
       ChainEnd::kAutoModeOff},
      {"the next page repeats a journalled one",
       true,
       true,
       {"fake://p1", "fake://p2", "fake://p1"},
       3,
       true,
       ChainEnd::kRepeatedPage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverFixture f;
    f.browser.addPage(listingPage("fake://p1", {"Al"}, "fake://p2"));
    // In the loop case, p2's Next link points back at p1; otherwise p2 has no next page.
    f.browser.addPage(listingPage("fake://p2", {"Bo"}, c.loop ? "fake://p1" : ""));
    f.host.automatic = c.automatic;
    f.options.endOnRepeatedPage = true;
    f.browser.show("fake://p1");
    // This is the key of p1's HTML as shown, so the journal holds p1 as page 1.
    const std::uint64_t firstKey =
        pageKey("fake://p1", GetValidHTML(*f.browser.document()).value());
    f.browser.show("fake://p2");
    CaptureDriver driver(f.host, f.browser, f.rows, f.options);
    // The journal holds two pages: p1's key as page 1, and page 2.
    const ChainReport report = driver.continueChain(&f.tmpl, {2, {firstKey, 42}});
    ASSERT_TRUE(report.status.isOk()) << report.status.toString();
    EXPECT_EQ(report.pages, c.pages);
    EXPECT_EQ(report.endedOnRepeatedPage, c.endedOnRepeat);
    EXPECT_EQ(report.end, c.end) << chainEndName(report.end);
    // The journalled keys count as pages 1 and 2.
    EXPECT_EQ(report.repeatedPage, c.endedOnRepeat ? 1 : 0);
    EXPECT_EQ(f.browser.navigations, c.navigations);
    f.expectIdle();
  }
}

TEST(CaptureDriverTest, WhatThrowsPastTheStepsEndsTheChainWithAPlainMessage) {
  struct Case {
    std::string name;
    std::function<FakeDocumentPtr()> page2;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"out of memory", []() -> FakeDocumentPtr { throw std::bad_alloc(); }, "Out of memory"},
      {"a library fault",
       []() -> FakeDocumentPtr { throw std::runtime_error("renderer went away"); },
       "renderer went away"},
      {"something not an exception", []() -> FakeDocumentPtr { throw 42; },
       "An unexpected error ended the capture."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverFixture f;
    f.browser.addPage(listingPage("fake://p1", {"Al", "Bo"}, "fake://p2"));
    f.browser.addPage("fake://p2", c.page2);
    const ChainReport report = f.capture();
    ASSERT_FALSE(report.status.isOk());
    // The expected text is searched for anywhere in the message, which may carry more words around
    // it.
    EXPECT_NE(report.status.message().find(c.message), std::string::npos)
        << report.status.message();
    EXPECT_EQ(f.host.errors, Strings{report.status.message()});
    // The rows from page 1 were stored before page 2 threw, and they remain.
    EXPECT_EQ(f.names(), (Strings{"Al", "Bo"})) << "the rows of page 1 stay";
    f.expectIdle();
  }
}

}  // namespace
}  // namespace quor::testing
