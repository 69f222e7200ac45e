#include "extractor/capture/load_wait.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/capture/fake_host.h"
#include "tests/support/fake_browser.h"

namespace quor::testing {
namespace {

using std::chrono::milliseconds;

// On the host's loop: the wait ends as soon as the page is ready, or when the limit has passed on
// the host's clock; a ready page costs no event processing at all.
TEST(WaitForLoadTest, EndsWhenReadyOrAtTheLimit) {
  struct Case {
    const char* name;
    bool loading;  // a load is under way when the wait begins
    bool hangs;    // that load never completes
    milliseconds loadTime;
    std::optional<milliseconds> limit;
    bool ready;         // what the wait returns
    milliseconds took;  // host time that passed
  } cases[] = {
      {"already shown", false, false, milliseconds(0), milliseconds(100), true, milliseconds(0)},
      {"loads within the limit", true, false, milliseconds(30), milliseconds(100), true,
       milliseconds(30)},
      {"loads just at the limit", true, false, milliseconds(30), milliseconds(30), true,
       milliseconds(30)},
      {"hangs", true, true, milliseconds(0), milliseconds(50), false, milliseconds(50)},
      {"no time to wait", true, false, milliseconds(30), milliseconds(0), false, milliseconds(0)},
      {"no limit", true, false, milliseconds(470), std::nullopt, true, milliseconds(470)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBrowser browser;
    browser.addPage(std::make_shared<FakeDocument>("fake://a"));
    FakeHost host(&browser);
    host.eventStep = milliseconds(10);
    browser.loadTime = c.loadTime;
    if (c.hangs) browser.neverLoad("fake://a");
    if (c.loading) {
      ASSERT_TRUE(browser.navigate("fake://a").isOk());
    } else {
      browser.show("fake://a");
    }
    EXPECT_EQ(waitForLoad(browser, EventLoop::of(host), c.limit), c.ready);
    EXPECT_EQ(host.now, c.took);
    if (c.took == milliseconds(0)) {
      EXPECT_EQ(host.processEventsCalls, 0);
    }
  }
}

TEST(WaitForLoadTest, HostHandlersRunDuringTheWait) {
  FakeBrowser browser;
  browser.addPage(std::make_shared<FakeDocument>("fake://a"));
  browser.addPage(std::make_shared<FakeDocument>("fake://b"));
  FakeHost host(&browser);
  host.eventStep = milliseconds(10);
  // A handler starts another load midway: the wait goes on until that one is done.
  int handled = 0;
  host.onEvents = [&] {
    if (++handled == 2) {
      ASSERT_TRUE(browser.navigate("fake://b").isOk());
    }
  };
  browser.loadTime = milliseconds(30);
  ASSERT_TRUE(browser.navigate("fake://a").isOk());
  EXPECT_TRUE(waitForLoad(browser, EventLoop::of(host), milliseconds(1000)));
  EXPECT_EQ(browser.navigations, (std::vector<std::string>{"fake://a", "fake://b"}));
  EXPECT_EQ(host.now, milliseconds(50));
}

// Without a window: the browser's own processing does the loading, timed by the steady clock.
TEST(WaitForLoadTest, BrowserLoopLoadsThroughTheBrowser) {
  FakeBrowser browser;
  browser.addPage(std::make_shared<FakeDocument>("fake://a"));
  browser.addPage(std::make_shared<FakeDocument>("fake://hung"));
  browser.neverLoad("fake://hung");
  browser.loadTime = milliseconds(300);

  ASSERT_TRUE(browser.navigate("fake://a").isOk());
  EXPECT_TRUE(waitForLoad(browser, EventLoop::of(browser), std::nullopt));
  ASSERT_NE(browser.document(), nullptr);
  EXPECT_EQ(browser.document()->url(), "fake://a");

  ASSERT_TRUE(browser.navigate("fake://hung").isOk());
  EXPECT_FALSE(waitForLoad(browser, EventLoop::of(browser), milliseconds(20)));
  EXPECT_EQ(browser.readyState(), FakeBrowser::kReadyStateLoading);
}

}  // namespace
}  // namespace quor::testing
