#include "extractor/engine/phone_toggle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_browser.h"

namespace quor::testing {
namespace {

class RecordingToggleHost : public ToggleHost {
 public:
  int busyCalls = 0;
  std::vector<int> waits;
  Status waitResult;
  // Runs during each wait (the browser loading the page a click started).
  std::function<void()> onWait;
  void setBusyCursor() override { ++busyCalls; }
  Status waitAfterToggle(int linkIndex) override {
    waits.push_back(linkIndex);
    if (onWait) onWait();
    return waitResult;
  }
};

struct ToggleFixture {
  FakeBrowser browser;
  RecordingToggleHost host;
  FakeDocumentPtr doc = std::make_shared<FakeDocument>("fake://list");

  // A link that reveals text in place (no navigation), as the sites' scripts do.
  FakeElement& toggle(const std::string& text) {
    FakeElement& link = doc->addLink(text, "fake://list#show");
    link.onClick = [] { return Status::ok(); };
    return link;
  }
  Status run(const std::string& pattern) {
    browser.addPage(doc);
    browser.show("fake://list");
    return CheckToggleTel(browser, pattern, host);
  }
  std::vector<int> clicks() const {
    std::vector<int> out;
    for (const auto& e : doc->elements) out.push_back(e->clicks);
    return out;
  }
};

TEST(CheckToggleTelTest, ClicksEveryEqualLinkOncePerEqualWordAndWaitsAfterEach) {
  ToggleFixture f;
  f.toggle("Show");
  f.toggle("phone");  // lower case: no match for "Phone"
  f.toggle("Phone");
  f.toggle("Show number");
  ASSERT_TRUE(f.run("Show number|Phone|Show").isOk());
  // "Show" is a word twice, so link 0 is clicked twice; "Show number" is not a word.
  EXPECT_EQ(f.clicks(), (std::vector<int>{2, 0, 1, 0}));
  EXPECT_EQ(f.host.waits, (std::vector<int>{0, 0, 2}));
  EXPECT_EQ(f.host.busyCalls, 1);

  ToggleFixture quoted;
  quoted.toggle("Show number");
  ASSERT_TRUE(quoted.run("\"Show number\"").isOk());
  EXPECT_EQ(quoted.clicks(), std::vector<int>{1});
}

TEST(CheckToggleTelTest, TrailingBarClicksLinksWithoutText) {
  ToggleFixture f;
  f.toggle("");  // an image link
  f.toggle("Show");
  ASSERT_TRUE(f.run("Call|").isOk());
  EXPECT_EQ(f.clicks(), (std::vector<int>{1, 0}));
}

TEST(CheckToggleTelTest, EmptyAndBlankPatternsAndLinklessPagesDoNothing) {
  ToggleFixture empty;
  empty.toggle("");
  ASSERT_TRUE(empty.run("").isOk());
  EXPECT_EQ(empty.host.busyCalls, 0);
  EXPECT_EQ(empty.clicks(), std::vector<int>{0});

  ToggleFixture blank;
  blank.toggle("");
  ASSERT_TRUE(blank.run("   ").isOk());
  EXPECT_EQ(blank.host.busyCalls, 1);
  EXPECT_EQ(blank.clicks(), std::vector<int>{0});

  ToggleFixture linkless;
  linkless.doc->addText("SPAN", "phone", "Show");
  ASSERT_TRUE(linkless.run("Show").isOk());
  EXPECT_TRUE(linkless.host.waits.empty());
}

TEST(CheckToggleTelTest, LinksAddedByClicksAreNotVisited) {
  ToggleFixture f;
  FakeElement& first = f.toggle("Show");
  FakeDocument* doc = f.doc.get();
  first.onClick = [doc] {
    doc->addLink("Show", "fake://list#more");
    return Status::ok();
  };
  ASSERT_TRUE(f.run("Show").isOk());
  EXPECT_EQ(f.clicks(), (std::vector<int>{1, 0}));
}

TEST(CheckToggleTelTest, FailuresPerLinkAreIgnored) {
  ToggleFixture f;
  f.toggle("Show").vanished = true;  // reads as a link without text
  f.toggle("Show").failClick = true;
  f.toggle("Show");
  f.host.waitResult = Status::error("never loaded");
  f.toggle("Show");
  ASSERT_TRUE(f.run("Show").isOk());
  EXPECT_EQ(f.clicks(), (std::vector<int>{0, 0, 1, 1}));
  EXPECT_EQ(f.host.waits, (std::vector<int>{2, 3}));
}

TEST(CheckToggleTelTest, LinksOfAPageThatAClickReplacedAreNotClicked) {
  // The first toggle navigates: the page shown after its wait is another one, so the handles
  // read before refuse, and the second toggle is not clicked on the page that replaced the list.
  ToggleFixture f;
  f.doc->addLink("Show", "fake://other");
  f.toggle("Show");
  auto other = std::make_shared<FakeDocument>("fake://other");
  other->addLink("Show", "fake://elsewhere");
  other->addLink("Show", "fake://elsewhere");
  f.browser.addPage(other);
  f.browser.loadTime = std::chrono::milliseconds(0);
  f.host.onWait = [&f] { f.browser.processEvents(std::chrono::milliseconds(0)); };
  ASSERT_TRUE(f.run("Show").isOk());
  EXPECT_EQ(f.clicks(), (std::vector<int>{1, 0}));
  EXPECT_EQ(other->elements[0]->clicks + other->elements[1]->clicks, 0);
  EXPECT_EQ(f.host.waits, std::vector<int>{0});
  EXPECT_EQ(f.browser.navigations, (std::vector<std::string>{"fake://list", "fake://other"}));

  // The same page shown again is a new page too.
  ToggleFixture again;
  again.doc->addLink("Show", "fake://list");
  again.toggle("Show");
  again.browser.loadTime = std::chrono::milliseconds(0);
  again.host.onWait = [&again] { again.browser.processEvents(std::chrono::milliseconds(0)); };
  ASSERT_TRUE(again.run("Show").isOk());
  EXPECT_EQ(again.clicks(), (std::vector<int>{1, 0}));
}

TEST(CheckToggleTelTest, MissingDocumentOrLinksIsAnError) {
  FakeBrowser nothingShown;
  RecordingToggleHost host;
  EXPECT_FALSE(CheckToggleTel(nothingShown, "Show", host).isOk());

  ToggleFixture f;
  f.toggle("Show");
  f.doc->failLinks = true;
  Status toggled = f.run("Show");
  ASSERT_FALSE(toggled.isOk());
  EXPECT_NE(toggled.message().find("links cannot be read"), std::string::npos);
  EXPECT_EQ(f.clicks(), std::vector<int>{0});
}

}  // namespace
}  // namespace quor::testing
